/* The least a program can do to write the key file the converter benchmark writes: read the
 * database in 1 MiB blocks and format one line per named record into a 1 MiB output buffer (the
 * name padded to 32 bytes, ten " 0x.." key fields). Only for the benchmark's inputs: records
 * shorter than the block, names with no white space and no leading "#".
 * Usage: convert_floor DATABASE KEYFILE */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 1 << 20 };

static char out_buffer[block];
static size_t out_used;
static int out_fd;

static void fail(const char* what) {
    perror(what);
    exit(1);
}

static void flush(void) {
    for (size_t done = 0; done < out_used;) {
        ssize_t n = write(out_fd, out_buffer + done, out_used - done);
        if (n <= 0) {
            fail("write");
        }
        done += (size_t)n;
    }
    out_used = 0;
}

/* Formats the line of one record that holds all of its bytes from `p`; returns the byte after
 * the record, or NULL when the record runs past `end`. */
static const uint8_t* convert(const uint8_t* p, const uint8_t* end) {
    if (end - p < 28) {
        return NULL;
    }
    const uint8_t* title_end = memchr(p + 28, 0, (size_t)(end - p - 28));
    if (title_end == NULL) {
        return NULL;
    }
    const uint8_t* name = title_end + 1;
    const uint8_t* name_end = memchr(name, 0, (size_t)(end - name));
    if (name_end == NULL) {
        return NULL;
    }
    size_t size = (size_t)(name_end - name);
    if (size == 0) {
        return name_end + 1;
    }
    if (sizeof out_buffer - out_used < size + 32 + 71) {
        flush();
    }
    char* out = out_buffer + out_used;
    memcpy(out, name, size);
    out += size;
    if (size < 32) {
        memset(out, ' ', 32 - size);
        out += 32 - size;
    }
    static const char hex[] = "0123456789abcdef";
    for (int k = 0; k < 10; ++k) {
        unsigned key = p[2 * k] | (unsigned)p[2 * k + 1] << 8;
        *out++ = ' ';
        *out++ = '0';
        *out++ = 'x';
        int digits = key < 0x100 ? 2 : (key < 0x1000 ? 3 : 4);
        for (int d = digits - 1; d >= 0; --d) {
            *out++ = hex[(key >> (4 * d)) & 0xf];
        }
    }
    *out++ = '\n';
    out_used = (size_t)(out - out_buffer);
    return name_end + 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: convert_floor DATABASE KEYFILE\n", stderr);
        return 1;
    }
    int in = open(argv[1], O_RDONLY);
    out_fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out_fd < 0) {
        fail("open");
    }
    static uint8_t buffer[block];
    size_t have = 0;
    for (;;) {
        ssize_t got = read(in, buffer + have, block - have);
        if (got < 0) {
            fail("read");
        }
        have += (size_t)got;
        const uint8_t* p = buffer;
        for (const uint8_t* next; (next = convert(p, buffer + have)) != NULL;) {
            p = next;
        }
        have = (size_t)(buffer + have - p);
        if (got == 0) {
            break;
        }
        memmove(buffer, p, have);
    }
    flush();
    if (have != 0 || close(out_fd) != 0) {
        fail("the database ends inside a record, or close");
    }
    return 0;
}
