# Sourced by the benchmarks. best_of CMD...: the best wall time in seconds of 5 runs of CMD,
# its standard output discarded.
best_of() {
    local best=""
    for _ in 1 2 3 4 5; do
        local start end t
        start=$(date +%s.%N)
        "$@" > /dev/null
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

# peak_kib CMD...: the peak resident memory of CMD in KiB, whatever its exit status.
peak_kib() {
    { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}
