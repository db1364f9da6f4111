# Sourced by the benchmarks. Times are wall times read from the shell's own clock, so no
# process started to read the clock is counted; standard output of what is timed is discarded.
# BENCH_RUNS sets how many times each thing is run (default 11); the best is kept, since on a
# shared machine the best run is the one least disturbed by others.

# seconds MICROSECONDS: as seconds, to the microsecond.
seconds() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }

# best_of_each CMD...: runs the commands (each one word: a program or a shell function) in turn,
# round after round, so that a slow spell of the machine falls on all of them alike; prints the
# best time of each in seconds, one line, in the order given. A shell function bench_reset, when
# the benchmark defines one, runs untimed before each command (to remove its last output, say).
best_of_each() {
    local -a best=()
    local round i start end t
    for ((round = 0; round < ${BENCH_RUNS:-11}; round++)); do
        for ((i = 1; i <= $#; i++)); do
            if declare -F bench_reset > /dev/null; then bench_reset; fi
            start=${EPOCHREALTIME/./}
            "${!i}" > /dev/null
            end=${EPOCHREALTIME/./}
            t=$((end - start))
            if [ -z "${best[i]:-}" ] || [ "$t" -lt "${best[i]}" ]; then best[i]=$t; fi
        done
    done
    local out=()
    for ((i = 1; i <= $#; i++)); do
        out+=("$(seconds "${best[i]}")")
    done
    echo "${out[*]}"
}

# best_of CMD...: the best time in seconds of BENCH_RUNS runs of one command with its arguments.
best_of() {
    local best="" round start end t
    for ((round = 0; round < ${BENCH_RUNS:-11}; round++)); do
        start=${EPOCHREALTIME/./}
        "$@" > /dev/null
        end=${EPOCHREALTIME/./}
        t=$((end - start))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    seconds "$best"
}

# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# peak_kib CMD...: the peak resident memory of CMD in KiB, whatever its exit status.
peak_kib() {
    { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}
