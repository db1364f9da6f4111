/* The least a program can do to write the image the key-file benchmark builds: read the key
 * file once in 1 MiB blocks, keep the entries whose names are the games' lookup names (a hash
 * table of those names), and write the ROM but its last four bytes, the counts and one record per
 * game with the entry's keys and settings; the same messages on standard output. Only for the
 * benchmark's inputs: well-formed entry lines of ten key tokens and four settings, lines shorter
 * than the block, disc images named "*.ssd" with at most 11 characters before the extension.
 * Usage: keys_floor ROM KEYFILE OUT GAME... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { block = 1 << 20, slots = 1 << 14 };

struct slot {
    const char* name; /* the lookup name, in argv; NULL for a free slot */
    size_t size;
    int found;
    uint8_t keys[10];
    int32_t settings[4];
};
static struct slot table[slots];
static uint32_t tags[slots]; /* each slot's hash, never 0 for a used slot: 64 KiB to probe */

static void fail(const char* what) {
    perror(what);
    exit(1);
}

static uint32_t hash(const char* p, size_t n) {
    uint32_t h = 2166136261u;
    while (n-- > 0) {
        h = (h ^ (uint8_t)*p++) * 16777619u;
    }
    h ^= h >> 16; /* FNV's low bits alone cluster names that differ only in digits */
    h *= 0x85ebca6bu;
    return h ^ (h >> 13);
}

/* The slot holding `name`, or a free slot (its name NULL). */
static struct slot* find(const char* name, size_t size) {
    uint32_t h = hash(name, size) | 1;
    for (uint32_t i = h & (slots - 1);; i = (i + 1) & (slots - 1)) {
        if (tags[i] == 0) {
            return &table[i];
        }
        struct slot* s = &table[i];
        if (tags[i] == h && s->size == size && memcmp(s->name, name, size) == 0) {
            return s;
        }
    }
}

static void add(const char* name, size_t size) {
    uint32_t h = hash(name, size) | 1;
    for (uint32_t i = h & (slots - 1);; i = (i + 1) & (slots - 1)) {
        if (tags[i] == 0) {
            tags[i] = h;
            table[i].name = name;
            table[i].size = size;
            return;
        }
        if (tags[i] == h && table[i].size == size && memcmp(table[i].name, name, size) == 0) {
            return;
        }
    }
}

static int is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static void parse_fields(const char* p, struct slot* s) {
    for (int k = 0; k < 10; ++k) {
        while (is_white(*p)) {
            ++p;
        }
        const char* start = p;
        while (!is_white(*p)) {
            ++p;
        }
        if (p - start == 1) {
            s->keys[k] = (uint8_t)(*start >= 'a' && *start <= 'z' ? *start - 32 : *start);
        } else {
            s->keys[k] = (uint8_t)strtol(start, NULL, 0);
        }
    }
    for (int k = 0; k < 4; ++k) {
        char* end;
        s->settings[k] = (int32_t)strtol(p, &end, 0);
        p = end;
    }
}

static void read_keys(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        fail(path);
    }
    char* buffer = malloc(block + 1);
    size_t have = 0;
    for (;;) {
        ssize_t got = read(fd, buffer + have, block - have);
        if (got < 0) {
            fail("read");
        }
        have += (size_t)got;
        char* end = buffer + have;
        if (got == 0) {
            if (have == 0) {
                break;
            }
            *end++ = '\n'; /* ends a last line that has no line feed */
        }
        char* line = buffer;
        for (char* feed; (feed = memchr(line, '\n', (size_t)(end - line))) != NULL;
             line = feed + 1) {
            if (*line == '#') {
                continue;
            }
            char* p = line;
            while (p < feed && is_white(*p)) {
                ++p;
            }
            char* token = p;
            while (p < feed && !is_white(*p)) {
                ++p;
            }
            struct slot* s = find(token, (size_t)(p - token));
            if (p > token && s->name != NULL) {
                s->found = 1;
                parse_fields(p, s);
            }
        }
        if (got == 0) {
            break;
        }
        have = (size_t)(end - line);
        memmove(buffer, line, have);
    }
    free(buffer);
    close(fd);
}

static uint8_t out_buffer[64 * 1024];
static size_t out_used;
static int out_fd;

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

static void put(const void* bytes, size_t size) {
    if (size > sizeof out_buffer - out_used) {
        flush();
    }
    memcpy(out_buffer + out_used, bytes, size);
    out_used += size;
}

static void put_le16(uint8_t* p, unsigned v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fputs("usage: keys_floor ROM KEYFILE OUT GAME...\n", stderr);
        return 1;
    }
    out_fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int rom = open(argv[1], O_RDONLY);
    struct stat st;
    if (out_fd < 0 || rom < 0 || fstat(rom, &st) != 0) {
        fail("open");
    }
    for (uint64_t left = (uint64_t)st.st_size - 4; left > 0;) {
        ssize_t n = copy_file_range(rom, NULL, out_fd, NULL, left, 0);
        if (n <= 0) {
            fail("copy_file_range");
        }
        left -= (uint64_t)n;
    }
    close(rom);
    uint8_t counts[4] = {0};
    put_le16(counts + 2, (unsigned)(argc - 4));
    put(counts, 4);

    for (int i = 4; i < argc; ++i) {
        const char* base = strrchr(argv[i], '/');
        base = base ? base + 1 : argv[i];
        add(base, strlen(base));
    }
    read_keys(argv[2]);

    static const uint8_t default_keys[10] = {0x0c, 0x2e, 0x20, 0x0d, 0x5a,
                                             0x58, 0x3a, 0x2f, 0x04, 0x03};
    uint64_t total = 0;
    for (int i = 4; i < argc; ++i) {
        const char* base = strrchr(argv[i], '/');
        base = base ? base + 1 : argv[i];
        struct slot* s = find(base, strlen(base));
        uint8_t header[36] = {0};
        memset(header + 4, ' ', 11);
        memcpy(header + 4, base, strlen(base) - 4);
        if (s->found) {
            printf("Found key entry for %s\n", base);
            memcpy(header + 16, s->keys, 10);
            for (int k = 0; k < 4; ++k) {
                put_le16(header + 28 + 2 * k, (unsigned)s->settings[k] & 0xffff);
            }
        } else {
            memcpy(header + 16, default_keys, 10);
            put_le16(header + 28, 128);
            put_le16(header + 30, 256);
        }
        header[27] = 1;
        int game = open(argv[i], O_RDONLY);
        if (game < 0 || fstat(game, &st) != 0) {
            fail(argv[i]);
        }
        uint8_t data[4096];
        uint32_t length = (uint32_t)st.st_size;
        if (length > sizeof data || read(game, data, length) != (ssize_t)length) {
            fail(argv[i]);
        }
        close(game);
        header[0] = (uint8_t)length;
        header[1] = (uint8_t)(length >> 8);
        header[2] = (uint8_t)(length >> 16);
        header[3] = (uint8_t)(length >> 24);
        put(header, sizeof header);
        put(data, length);
        total += 36 + length;
        static const uint8_t zeros[3] = {0};
        put(zeros, (4 - total % 4) % 4);
        total += (4 - total % 4) % 4;
        printf("Appending %u bytes of %.11s (%s)\n", length, (const char*)header + 4, argv[i]);
    }
    flush();
    if (close(out_fd) != 0 || fclose(stdout) != 0) {
        fail("close");
    }
    return 0;
}
