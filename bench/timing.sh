# Sourced by the benchmarks. Each timed command runs under bench/timed, which gives its wall time
# and its processor time (user and system) to the microsecond; BENCH_RUNS sets how many times
# each is run (default 11) and the best of each is kept, since on a shared machine the best run
# is the one least disturbed by others. Processor time leaves out the time spent waiting for a
# processor, so it is the steadier of the two on a busy machine.

timing_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# build_timer DIR: builds bench/timed into DIR; "$timed" then runs a command timed.
build_timer() {
    cc -O2 -o "$1/timed" "$timing_dir/timed.c"
    timed="$1/timed"
    export TIMED_LOG="$1/timed.log"
}

# enter_workdir: a temporary folder, removed when the benchmark ends, to work in: the timer is
# built there, and none.cfg is an empty key file (default keys, and no warning about a missing
# one). Paths given to the benchmark are made absolute before it is called.
enter_workdir() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    : > none.cfg
    build_timer "$work"
}

# seconds MICROSECONDS: as seconds, to the microsecond.
seconds() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }

# best_of_each FUNCTION...: runs the functions (each runs one command under "$timed") in turn,
# round after round, so that a slow spell of the machine falls on all of them alike; prints on
# one line the best wall time of each, then the best processor time of each, in seconds, in the
# order given. A shell function bench_reset, when the benchmark defines one, runs untimed before
# each command (to remove its last output, say).
best_of_each() {
    local -a wall=() cpu=()
    local round i w c
    for ((round = 0; round < ${BENCH_RUNS:-11}; round++)); do
        for ((i = 1; i <= $#; i++)); do
            if declare -F bench_reset > /dev/null; then bench_reset; fi
            : > "$TIMED_LOG"
            "${!i}"
            read -r w c < "$TIMED_LOG"
            if [ -z "${wall[i]:-}" ] || [ "$w" -lt "${wall[i]}" ]; then wall[i]=$w; fi
            if [ -z "${cpu[i]:-}" ] || [ "$c" -lt "${cpu[i]}" ]; then cpu[i]=$c; fi
        done
    done
    local out=()
    for ((i = 1; i <= $#; i++)); do out+=("$(seconds "${wall[i]}")"); done
    for ((i = 1; i <= $#; i++)); do out+=("$(seconds "${cpu[i]}")"); done
    echo "${out[*]}"
}

# Inputs that kxappend's checks take as they are, so that no warning is part of a figure.
# rom_file SIZE FILE: random bytes with a cartridge header's fixed byte and complement check.
rom_file() {
    head -c "$1" /dev/urandom > "$2"
    printf '\226' | dd of="$2" bs=1 seek=$((0xb2)) conv=notrunc status=none
    local sum
    sum=$(od -An -tu1 -j $((0xa0)) -N 29 "$2" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s }')
    printf "\\$(printf %03o $(((0 - sum - 0x19) & 0xff)))" |
        dd of="$2" bs=1 seek=$((0xbd)) conv=notrunc status=none
}
# disc_file SIZE FILE: a DFS disc of SIZE bytes (a whole number of sectors, at least 3) whose
# catalogue holds one file, $.!BOOT of one sector, started by *EXEC; the rest random.
disc_file() {
    local sectors=$(($1 / 256))
    {
        printf 'GAME\0\0\0\0!BOOT  $'
        head -c 240 /dev/zero
        printf "\\0\\0\\0\\0\\0\\010\\$(printf %03o $((0x30 | sectors >> 8)))\\$(printf %03o $((sectors & 0xff)))"
        printf '\0\0\0\0\0\001\0\002'
        head -c 240 /dev/zero
        head -c $(($1 - 512)) /dev/urandom
    } > "$2"
}

# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# peak_kib CMD...: the peak resident memory of CMD in KiB, whatever its exit status.
peak_kib() {
    { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}
