/* The least a program can do to write the image the image benchmark builds: the ROM but its
 * last four bytes, the two counts, and for each disc image a 36-byte header with the default
 * keys and settings, the data, and the alignment bytes; the same messages on standard output.
 * The data is copied in the kernel (copy_file_range), or with -r by plain reads and writes
 * through a 128 KiB buffer. Only for the benchmark's inputs: names of at most 11 characters
 * before ".ssd", games that are regular files.
 * Usage: image_floor [-r] ROM OUT GAME... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void fail(const char* what) {
    perror(what);
    exit(1);
}

static void write_all(int fd, const void* bytes, size_t size) {
    const char* p = bytes;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) {
            fail("write");
        }
        p += n;
        size -= (size_t)n;
    }
}

static int plain_copy = 0;

static void copy(int in, int out, uint64_t size) {
    static char buffer[128 * 1024];
    while (plain_copy && size > 0) {
        ssize_t n = read(in, buffer, size < sizeof buffer ? size : sizeof buffer);
        if (n <= 0) {
            fail("read");
        }
        write_all(out, buffer, (size_t)n);
        size -= (uint64_t)n;
    }
    while (size > 0) {
        ssize_t n = copy_file_range(in, NULL, out, NULL, size, 0);
        if (n <= 0) {
            fail("copy_file_range");
        }
        size -= (uint64_t)n;
    }
}

static void put_le16(uint8_t* p, unsigned v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "-r") == 0) {
        plain_copy = 1;
        --argc;
        ++argv;
    }
    if (argc < 4) {
        fputs("usage: image_floor [-r] ROM OUT GAME...\n", stderr);
        return 1;
    }
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int rom = open(argv[1], O_RDONLY);
    struct stat st;
    if (out < 0 || rom < 0 || fstat(rom, &st) != 0) {
        fail("open");
    }
    copy(rom, out, (uint64_t)st.st_size - 4);
    close(rom);
    uint8_t counts[4] = {0};
    put_le16(counts + 2, (unsigned)(argc - 3));
    write_all(out, counts, 4);

    static const uint8_t keys[10] = {0x0c, 0x2e, 0x20, 0x0d, 0x5a, 0x58, 0x3a, 0x2f, 0x04, 0x03};
    uint64_t total = 0;
    for (int i = 3; i < argc; ++i) {
        int game = open(argv[i], O_RDONLY);
        if (game < 0 || fstat(game, &st) != 0) {
            fail(argv[i]);
        }
        uint32_t length = (uint32_t)st.st_size;
        const char* base = strrchr(argv[i], '/');
        base = base ? base + 1 : argv[i];
        size_t name_size = strlen(base) - 4;
        uint8_t header[36] = {0};
        header[0] = (uint8_t)length;
        header[1] = (uint8_t)(length >> 8);
        header[2] = (uint8_t)(length >> 16);
        header[3] = (uint8_t)(length >> 24);
        memset(header + 4, ' ', 11);
        memcpy(header + 4, base, name_size);
        memcpy(header + 16, keys, 10);
        header[27] = 1;
        put_le16(header + 28, 128);
        put_le16(header + 30, 256);
        write_all(out, header, sizeof header);
        copy(game, out, length);
        close(game);
        total += 36 + length;
        static const uint8_t zeros[3] = {0};
        write_all(out, zeros, (4 - total % 4) % 4);
        total += (4 - total % 4) % 4;
        printf("Appending %u bytes of %.11s (%s)\n", length, (const char*)header + 4, argv[i]);
    }
    if (close(out) != 0 || fclose(stdout) != 0) {
        fail("close");
    }
    return 0;
}
