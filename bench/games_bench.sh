#!/usr/bin/env bash
# The cost of each game: 5,000 tiny disc images (768 bytes, three sectors) with no key entries,
# kxappend against its C floor (keys_floor.c given an empty key file: it opens, reads and writes
# each game and prints the same "Appending" lines), compared with cmp first. With callgrind at
# hand, also the instructions a game of each, from the difference between 5,000 games and one.
# Usage: bench/games_bench.sh [path/to/kxappend]   (default build/bin/kxappend)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
kxappend=$(realpath "${1:-build/bin/kxappend}")
enter_workdir
cc -O2 -o keys_floor "$here/keys_floor.c"
rom_file 4096 rom.gba
mkdir games
args=()
for ((i = 0; i < 5000; i++)); do
    args+=("$(printf 'games/game%07d.ssd' "$i")")
done
disc_file 768 disc.ssd
printf '%s\n' "${args[@]}" | xargs -n 500 sh -c 'tee "$@" < disc.ssd > /dev/null' sh

"$kxappend" -i rom.gba -k none.cfg -o out.gba "${args[@]}" > kxappend.txt
./keys_floor rom.gba none.cfg floor.out "${args[@]}" > floor.txt
cmp out.gba floor.out
cmp kxappend.txt floor.txt

run_kxappend() { "$timed" "$kxappend" -i rom.gba -k none.cfg -o out.gba "${args[@]}"; }
run_floor() { "$timed" ./keys_floor rom.gba none.cfg floor.out "${args[@]}"; }
bench_reset() { rm -f out.gba floor.out; }
read -r w_k w_f c_k c_f < <(best_of_each run_kxappend run_floor)
unset -f bench_reset
printf '%d games, best of %d runs each\n' "${#args[@]}" "${BENCH_RUNS:-11}"
printf 'wall time: kxappend %.4f s, C floor %.4f s: ratio %s (target 1.10)\n' \
    "$w_k" "$w_f" "$(ratio "$w_k" "$w_f")"
printf 'processor time: kxappend %.4f s, C floor %.4f s: ratio %s (target 1.10)\n' \
    "$c_k" "$c_f" "$(ratio "$c_k" "$c_f")"

if command -v valgrind > /dev/null; then
    instructions() {  # CMD...: the instructions it runs
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
            awk '/refs:/ { gsub(/,/, "", $NF); print $NF }'
    }
    k_all=$(instructions "$kxappend" -i rom.gba -k none.cfg -o out.gba "${args[@]}")
    k_one=$(instructions "$kxappend" -i rom.gba -k none.cfg -o out.gba "${args[0]}")
    f_all=$(instructions ./keys_floor rom.gba none.cfg floor.out "${args[@]}")
    f_one=$(instructions ./keys_floor rom.gba none.cfg floor.out "${args[0]}")
    printf 'instructions a game: kxappend %d, C floor %d\n' \
        $(((k_all - k_one) / (${#args[@]} - 1))) $(((f_all - f_one) / (${#args[@]} - 1)))
fi
