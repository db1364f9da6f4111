#!/usr/bin/env bash
# The cost of the key file: an image of 5,000 games that all have entries in a key file of
# 200,000 entries, against its floor (a minimal C program that reads the same key file and writes
# the same image and messages, compared with cmp), against the same run with no key file, and with
# a key file of 1,000,000 entries; and the peak memory for those files and for a key file that is
# one 256 MB line. Then names that differ only in case: 16,000 spellings of one game name against
# a key file of 200,000 other spellings of it, and against the 200,000 unrelated entries, each
# beside the same games with no key file (lookup must stay near-linear for any names).
# Usage: bench/keys_bench.sh [path/to/kxappend]   (default build/bin/kxappend)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
kxappend=$(realpath "${1:-build/bin/kxappend}")
enter_workdir
cc -O2 -o keys_floor "$here/keys_floor.c"
rom_file 4096 rom.gba
key_file() {  # ENTRIES FILE
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
        printf "game%07d.ssd Z X : / 0x0d 32 . 0x0c 4 3 %d 256 0 0\n", (n - 1 - i) * 7 % n, i }' > "$2"
}
key_file 200000 keys200k.cfg
key_file 1000000 keys1m.cfg
mkdir games
args=()
for ((i = 0; i < 200000; i += 40)); do
    args+=("$(printf 'games/game%07d.ssd' "$i")")
done
# Every game is a copy of one small disc of three sectors.
disc_file 768 disc.ssd
printf '%s\n' "${args[@]}" | xargs -n 500 sh -c 'tee "$@" < disc.ssd > /dev/null' sh
# spellings FIRST COUNT: the case spellings FIRST.. of abcdefghijklmnopqr, bit j of the number
# making letter j upper case.
spellings() {
    awk -v first="$1" -v n="$2" 'BEGIN { for (i = first; i < first + n; i++) {
        s = ""; for (j = 0; j < 18; j++) { c = substr("abcdefghijklmnopqr", j + 1, 1)
            s = s (int(i / 2 ^ j) % 2 ? toupper(c) : c) }
        print s } }'
}
mkdir twins
spellings 0 16000 | sed 's|^|twins/|; s|$|.ssd|' > twin_games.txt
xargs -n 500 sh -c 'tee "$@" < disc.ssd > /dev/null' sh < twin_games.txt
mapfile -t twin_args < twin_games.txt
spellings 16000 200000 | sed 's/$/.ssd Z X : \/ 0x0d 32 . 0x0c 4 3 1 256 0 0/' > twins.cfg
{ printf 'x.ssd '; head -c $((256 * 1024 * 1024)) /dev/zero | tr '\0' ' '; echo; } > oneline.cfg

run() { "$kxappend" -i rom.gba -k "$1" -o out.gba "${args[@]}"; }
run_200k() { "$timed" "$kxappend" -i rom.gba -k keys200k.cfg -o out.gba "${args[@]}"; }
run_1m() { "$timed" "$kxappend" -i rom.gba -k keys1m.cfg -o out.gba "${args[@]}"; }
run_none() { "$timed" "$kxappend" -i rom.gba -k none.cfg -o out.gba "${args[@]}"; }
run_floor() { "$timed" ./keys_floor rom.gba keys200k.cfg floor.out "${args[@]}"; }
found=$(run keys200k.cfg | tee kxappend.txt | grep -c '^Found key entry')
found_m=$(run keys1m.cfg | grep -c '^Found key entry')
run keys200k.cfg > /dev/null
./keys_floor rom.gba keys200k.cfg floor.out "${args[@]}" > floor.txt
cmp out.gba floor.out
cmp kxappend.txt floor.txt

bench_reset() { rm -f out.gba floor.out; }
read -r w_200k w_floor w_none w_1m c_200k c_floor c_none c_1m < \
    <(best_of_each run_200k run_floor run_none run_1m)
unset -f bench_reset
m_none=$(peak_kib "$kxappend" -i rom.gba -k none.cfg -o out.gba "${args[@]}")
m_1m=$(peak_kib "$kxappend" -i rom.gba -k keys1m.cfg -o out.gba "${args[@]}")
m_line=$(peak_kib "$kxappend" -i rom.gba -k oneline.cfg -o out.gba "${args[@]}")
printf '%d games; entries found: %d of 200,000, %d of 1,000,000; best of %d runs each\n' \
    "${#args[@]}" "$found" "$found_m" "${BENCH_RUNS:-11}"
for t in wall:"$w_200k $w_floor $w_none $w_1m" processor:"$c_200k $c_floor $c_none $c_1m"; do
    read -r k fl no m <<< "${t#*:}"
    printf '%s time: 200,000 entries %.4f s, C floor %.4f s: ratio %s (target 1.10); no key file %.4f s: ratio %s\n' \
        "${t%%:*}" "$k" "$fl" "$(ratio "$k" "$fl")" "$no" "$(ratio "$k" "$no")"
    printf '%s time: 1,000,000 entries %.4f s: %+.0f ms (target +150 ms)\n' "${t%%:*}" "$m" \
        "$(echo "($m - $no) * 1000" | bc -l)"
done
run_twins() { "$timed" "$kxappend" -i rom.gba -k twins.cfg -o out.gba "${twin_args[@]}" 2> /dev/null; }
run_twins_unrelated() { "$timed" "$kxappend" -i rom.gba -k keys200k.cfg -o out.gba "${twin_args[@]}" 2> /dev/null; }
run_twins_none() { "$timed" "$kxappend" -i rom.gba -k none.cfg -o out.gba "${twin_args[@]}" 2> /dev/null; }
twins_found=$("$kxappend" -i rom.gba -k twins.cfg -o out.gba "${twin_args[@]}" 2> /dev/null |
    grep -c '^Found key entry')
bench_reset() { rm -f out.gba; }
read -r w_tw w_tu w_tn c_tw c_tu c_tn < \
    <(best_of_each run_twins run_twins_unrelated run_twins_none)
unset -f bench_reset
printf '16,000 case spellings of one name, %d found among 200,000 other spellings\n' "$twins_found"
for t in wall:"$w_tw $w_tu $w_tn" processor:"$c_tw $c_tu $c_tn"; do
    read -r tw tu tn <<< "${t#*:}"
    printf '%s time: 200,000 spellings %.4f s, 200,000 unrelated %.4f s, no key file %.4f s: ratios %s and %s\n' \
        "${t%%:*}" "$tw" "$tu" "$tn" "$(ratio "$tw" "$tn")" "$(ratio "$tu" "$tn")"
done
printf '1,000,000 entries: %+d KiB (target +4096 KiB)\n' $((m_1m - m_none))
printf 'one 256 MB line: peak %d KiB (target 16384 KiB); no key file: %d KiB\n' "$m_line" "$m_none"
