#!/usr/bin/env bash
# Building a 32 MiB image: kxappend against cat of the same input bytes into one file, and
# kxappend's peak memory for a 16 MiB and a 256 MiB ROM (it must not grow with the ROM).
# Usage: bench/image_bench.sh [path/to/kxappend]   (default build/bin/kxappend)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
kxappend=$(realpath "${1:-build/bin/kxappend}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((16 * 1024 * 1024)) /dev/urandom > rom16.gba
mkdir games
for i in $(seq -w 1 80); do head -c $((200 * 1024)) /dev/urandom > "games/game$i.ssd"; done

run_kxappend() { "$kxappend" -i rom16.gba -k none.cfg -o out.gba games/*.ssd; }
run_cat() { cat rom16.gba games/*.ssd > cat.out; }

t_kx=$(best_of run_kxappend)
t_cat=$(best_of run_cat)
printf 'image of %d bytes\n' "$(stat -c %s out.gba)"
printf 'kxappend %.3f s, cat %.3f s, ratio %.2f\n' "$t_kx" "$t_cat" "$(echo "$t_kx / $t_cat" | bc -l)"

head -c $((256 * 1024 * 1024)) /dev/zero > rom256.gba
m16=$(peak_kib "$kxappend" -i rom16.gba -k none.cfg -o out.gba games/*.ssd)
m256=$(peak_kib "$kxappend" -i rom256.gba -k none.cfg -o out.gba games/*.ssd)
printf 'peak memory: 16 MiB ROM %d KiB, 256 MiB ROM %d KiB, difference %d KiB\n' \
    "$m16" "$m256" $((m256 - m16))
