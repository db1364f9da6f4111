#!/usr/bin/env bash
# The cost of the key file: an image of 5,000 games that all have entries in a key file of
# 200,000 entries, and in one of 1,000,000, against the same run with no key file; and the peak
# memory for those files and for a key file that is one 256 MB line.
# Usage: bench/keys_bench.sh [path/to/kxappend]   (default build/bin/kxappend)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
kxappend=$(realpath "${1:-build/bin/kxappend}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c 4096 /dev/zero > rom.gba
key_file() {  # ENTRIES FILE
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
        printf "game%07d.ssd Z X : / 0x0d 32 . 0x0c 4 3 %d 256 0 0\n", (n - 1 - i) * 7 % n, i }' > "$2"
}
key_file 200000 keys200k.cfg
key_file 1000000 keys1m.cfg
mkdir games
args=()
for ((i = 0; i < 200000; i += 40)); do
    name=$(printf 'games/game%07d.ssd' "$i")
    printf 'disc' > "$name"
    args+=("$name")
done
{ printf 'x.ssd '; head -c $((256 * 1024 * 1024)) /dev/zero | tr '\0' ' '; echo; } > oneline.cfg

run() { "$kxappend" -i rom.gba -k "$1" -o out.gba "${args[@]}"; }
found=$(run keys200k.cfg | grep -c '^Found key entry')
found_m=$(run keys1m.cfg | grep -c '^Found key entry')
t_200k=$(best_of run keys200k.cfg)
t_1m=$(best_of run keys1m.cfg)
t_none=$(best_of run none.cfg)
m_none=$(peak_kib "$kxappend" -i rom.gba -k none.cfg -o out.gba "${args[@]}")
m_1m=$(peak_kib "$kxappend" -i rom.gba -k keys1m.cfg -o out.gba "${args[@]}")
m_line=$(peak_kib "$kxappend" -i rom.gba -k oneline.cfg -o out.gba "${args[@]}")
printf '%d games; entries found: %d of 200,000, %d of 1,000,000\n' "${#args[@]}" "$found" "$found_m"
printf '200,000 entries %.3f s, no key file %.3f s: ratio %.2f (target 1.4)\n' \
    "$t_200k" "$t_none" "$(echo "$t_200k / $t_none" | bc -l)"
printf '1,000,000 entries %.3f s: %+.0f ms (target +150 ms), %+d KiB (target +4096 KiB)\n' \
    "$t_1m" "$(echo "($t_1m - $t_none) * 1000" | bc -l)" $((m_1m - m_none))
printf 'one 256 MB line: peak %d KiB (target 16384 KiB); no key file: %d KiB\n' "$m_line" "$m_none"
