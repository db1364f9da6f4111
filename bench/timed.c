/* Runs a command and appends its wall time and its processor time (user and system, its
 * children's included) in microseconds, "WALL CPU", as one line to the file named by TIMED_LOG.
 * The processor time is the steadier figure on a busy machine: time spent waiting for a
 * processor is no part of it. With -o FILE, the command's standard output goes to FILE (created
 * or emptied), otherwise to /dev/null.
 * Usage: timed [-o FILE] COMMAND [ARGUMENT...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long microseconds(struct timeval t) {
    return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

int main(int argc, char** argv) {
    const char* out = "/dev/null";
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "-o") == 0) {
        out = argv[2];
        first = 3;
    }
    const char* log = getenv("TIMED_LOG");
    if (first >= argc || log == NULL) {
        fputs("usage: TIMED_LOG=FILE timed [-o FILE] COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, 1) < 0) {
            perror(out);
            _exit(127);
        }
        close(fd);
        execvp(argv[first], argv + first);
        perror(argv[first]);
        _exit(127);
    }
    int status;
    struct rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        perror("timed");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long wall = (end.tv_sec - start.tv_sec) * 1000000LL + (end.tv_nsec - start.tv_nsec) / 1000;
    long long cpu = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    FILE* f = fopen(log, "a");
    if (f == NULL || fprintf(f, "%lld %lld\n", wall, cpu) < 0 || fclose(f) != 0) {
        perror(log);
        return 2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
