#!/usr/bin/env bash
# Building a 32 MiB image (a 16 MiB ROM and 80 disc images of 200 KiB) against its floor: cat of
# the image's own pieces (the ROM with its counts, and a 36-byte header before each game), and a
# minimal C program that writes the same bytes, copying them in the kernel (copy_file_range) or
# by plain reads and writes; all four outputs are compared with cmp. The target is against the
# faster of the two C copies. Then
# kxappend's peak memory for a 16 MiB and a 256 MiB ROM (it must not grow with the ROM).
# Usage: bench/image_bench.sh [path/to/kxappend]   (default build/bin/kxappend)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
kxappend=$(realpath "${1:-build/bin/kxappend}")
enter_workdir
cc -O2 -o image_floor "$here/image_floor.c"
rom_size=$((16 * 1024 * 1024))
game_size=$((200 * 1024))
rom_file $rom_size rom16.gba
mkdir games pieces
for i in $(seq -w 1 80); do disc_file $game_size "games/game$i.ssd"; done

run_kxappend() { "$timed" "$kxappend" -i rom16.gba -k none.cfg -o out.gba games/*.ssd; }
run_floor() { "$timed" ./image_floor rom16.gba floor.out games/*.ssd; }
run_floor_rw() { "$timed" ./image_floor -r rom16.gba floor_rw.out games/*.ssd; }

# The pieces, cut from kxappend's own image: cat of them in order is the image.
"$kxappend" -i rom16.gba -k none.cfg -o out.gba games/*.ssd > kxappend.txt
head -c $rom_size out.gba > pieces/rom
parts=(pieces/rom)
for ((i = 0; i < 80; i++)); do
    n=$(printf '%02d' $((i + 1)))
    dd if=out.gba of="pieces/header$n" iflag=skip_bytes,count_bytes \
        skip=$((rom_size + i * (36 + game_size))) count=36 status=none
    parts+=("pieces/header$n" "games/game$n.ssd")
done
run_cat() { "$timed" -o cat.out cat "${parts[@]}"; }
run_cat
./image_floor rom16.gba floor.out games/*.ssd > floor.txt
./image_floor -r rom16.gba floor_rw.out games/*.ssd > floor_rw.txt
cmp out.gba cat.out
cmp out.gba floor.out
cmp out.gba floor_rw.out
cmp kxappend.txt floor.txt
cmp kxappend.txt floor_rw.txt
image_size=$(stat -c %s out.gba)

# Each run writes a new file, so freeing the last one's blocks is no part of any figure.
bench_reset() { rm -f out.gba cat.out floor.out floor_rw.out; }
read -r w_kx w_cat w_floor w_rw c_kx c_cat c_floor c_rw < \
    <(best_of_each run_kxappend run_cat run_floor run_floor_rw)
unset -f bench_reset
printf 'image of %d bytes, best of %d runs each\n' "$image_size" "${BENCH_RUNS:-11}"
for t in wall:"$w_kx $w_cat $w_floor $w_rw" processor:"$c_kx $c_cat $c_floor $c_rw"; do
    read -r kx ca fl rw <<< "${t#*:}"
    faster=$(awk -v a="$fl" -v b="$rw" 'BEGIN { print (a < b ? a : b) }')
    printf '%s time: kxappend %.4f s, cat of the pieces %.4f s, C floor copy_file_range %.4f s, read/write %.4f s: ratio %s to the faster C floor (target 1.05), %s to cat\n' \
        "${t%%:*}" "$kx" "$ca" "$fl" "$rw" "$(ratio "$kx" "$faster")" "$(ratio "$kx" "$ca")"
done

head -c $((256 * 1024 * 1024)) /dev/zero > rom256.gba
m16=$(peak_kib "$kxappend" -i rom16.gba -k none.cfg -o out.gba games/*.ssd)
m256=$(peak_kib "$kxappend" -i rom256.gba -k none.cfg -o out.gba games/*.ssd)
printf 'peak memory: 16 MiB ROM %d KiB, 256 MiB ROM %d KiB, difference %d KiB\n' \
    "$m16" "$m256" $((m256 - m16))
