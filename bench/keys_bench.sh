#!/usr/bin/env bash
# The cost of the key table: an image of 5,000 games that all have entries in a key file of
# 200,000 entries, against the same run with no key file.
# Usage: bench/keys_bench.sh [path/to/kxappend]   (default build/bin/kxappend)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
kxappend=$(realpath "${1:-build/bin/kxappend}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c 4096 /dev/zero > rom.gba
awk 'BEGIN { for (i = 0; i < 200000; i++)
    printf "game%06d.ssd Z X : / 0x0d 32 . 0x0c 4 3 %d 256 0 0\n", (199999 - i) * 7 % 200000, i }' \
    > keys.cfg
mkdir games
args=()
for ((i = 0; i < 200000; i += 40)); do
    name=$(printf 'games/game%06d.ssd' "$i")
    printf 'disc' > "$name"
    args+=("$name")
done

t_keys=$(best_of "$kxappend" -i rom.gba -k keys.cfg -o out.gba "${args[@]}")
found=$("$kxappend" -i rom.gba -k keys.cfg -o out.gba "${args[@]}" | grep -c '^Found key entry')
t_none=$(best_of "$kxappend" -i rom.gba -k none.cfg -o out.gba "${args[@]}")
printf '%d games, %d with a key entry found\n' "${#args[@]}" "$found"
printf 'with 200,000 entries %.3f s, without a key file %.3f s, ratio %.2f, table cost %.3f s\n' \
    "$t_keys" "$t_none" "$(echo "$t_keys / $t_none" | bc -l)" "$(echo "$t_keys - $t_none" | bc -l)"
