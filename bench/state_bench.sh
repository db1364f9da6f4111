#!/usr/bin/env bash
# Building an image of 200 save states of about 100 KiB each (one in four gzip-compressed, their
# sizes varied so that no two in a row are alike) against its floor: cat of the image's own
# pieces (the ROM with its counts, then each record as kxappend wrote it: header, trimmed state
# and alignment bytes), compared with cmp. Then kxappend's peak memory for the run.
# Usage: bench/state_bench.sh [path/to/kxappend]   (default build/bin/kxappend)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
kxappend=$(realpath "${1:-build/bin/kxappend}")
enter_workdir
rom_size=$((256 * 1024))
rom_file $rom_size rom.gba

# le32 N: N as four bytes, low byte first, in printf's octal escapes.
le32() { printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# chunk ID_LOW ID_HIGH LENGTH [SOURCE]: one chunk, its data LENGTH bytes of SOURCE (random).
chunk() {
    printf "\\$(printf %03o "$1")\\$(printf %03o "$2")$(le32 "$3")"
    head -c "$3" "${4:-/dev/urandom}"
}
# state_file N FILE: a Model B state with the four kept kinds and dropped chunks around them.
state_file() {
    local memory=$((48 * 1024 + ($1 * 7919) % (40 * 1024)))
    {
        printf 'UEF File!\0\012\0'
        chunk 0x6c 0x04 2048
        chunk 0x6a 0x04 8 /dev/zero
        chunk 0x60 0x04 16
        chunk 0x61 0x04 1024
        chunk 0x62 0x04 "$memory"
        chunk 0x63 0x04 $((32 * 1024))
        chunk 0x67 0x04 64
        chunk 0x68 0x04 256
    } > "$2"
}
mkdir states
for i in $(seq -w 1 200); do
    state_file $((10#$i)) "states/state$i.uef"
    if [ $((10#$i % 4)) -eq 0 ]; then
        gzip -n "states/state$i.uef" && mv "states/state$i.uef.gz" "states/state$i.uef"
    fi
done
input_size=$(cat states/*.uef | wc -c)

run_kxappend() { "$timed" "$kxappend" -i rom.gba -k none.cfg -o out.gba states/*.uef; }

# The pieces, cut from kxappend's own image by the lengths it reports: cat of them in order is
# the image.
"$kxappend" -i rom.gba -k none.cfg -o out.gba states/*.uef > kxappend.txt
if grep -qv '^Appending ' kxappend.txt; then
    echo "state_bench: kxappend skipped a state" >&2
    exit 1
fi
mkdir pieces
head -c $rom_size out.gba > pieces/rom
parts=(pieces/rom)
offset=$rom_size
total=0
n=0
while read -r _ length _; do
    n=$((n + 1))
    record=$((36 + length + (4 - (total + 36 + length) % 4) % 4))
    dd if=out.gba of="pieces/record$n" iflag=skip_bytes,count_bytes skip=$offset count=$record \
        status=none
    parts+=("pieces/record$n")
    offset=$((offset + record))
    total=$((total + record))
done < kxappend.txt
run_cat() { "$timed" -o cat.out cat "${parts[@]}"; }
run_cat
cmp out.gba cat.out
image_size=$(stat -c %s out.gba)

bench_reset() { rm -f out.gba cat.out; }
read -r w_kx w_cat c_kx c_cat < <(best_of_each run_kxappend run_cat)
unset -f bench_reset
printf '%d save states (%d bytes, one in four gzip-compressed) into an image of %d bytes, best of %d runs each\n' \
    "$n" "$input_size" "$image_size" "${BENCH_RUNS:-11}"
for t in wall:"$w_kx $w_cat" processor:"$c_kx $c_cat"; do
    read -r kx ca <<< "${t#*:}"
    printf '%s time: kxappend %.4f s, cat of the pieces %.4f s: ratio %s\n' \
        "${t%%:*}" "$kx" "$ca" "$(ratio "$kx" "$ca")"
done
printf 'peak memory: %d KiB\n' "$(peak_kib "$kxappend" -i rom.gba -k none.cfg -o out.gba states/*.uef)"
