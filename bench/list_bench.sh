#!/usr/bin/env bash
# Listing an image of 65,535 records of a small disc against `cat` of the same image and against
# one of a single record, kxlist's peak memory for a 256 MB image against a 1 MB one and for an
# image of 100,000 warnings, and extracting 20,000 records of one name.
# Usage: bench/list_bench.sh [build/bin]   (default build/bin)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
bin=$(realpath "${1:-build/bin}")
enter_workdir
rom_file 4096 rom.gba
mkdir games
# A disc of three sectors whose catalogue the checks take as it is; each record is then listed
# as its line and its catalogue's line.
disc_file 768 games/G.ssd
# 65,535 arguments naming one small disc image: an image of 65,535 records.
mapfile -t many < <(yes games/G.ssd | head -n 65535)
"$bin/kxappend" -i rom.gba -k none.cfg -o many.gba "${many[@]}" > /dev/null 2>&1
"$bin/kxappend" -i rom.gba -k none.cfg -o one.gba games/G.ssd > /dev/null 2>&1
# 65,535 such records are more than a cartridge holds: kxlist lists and checks them all and
# ends with that one problem (status 1).
list_many() { "$timed" "$bin/kxlist" -i rom.gba many.gba || [ $? = 1 ]; }
list_one() { "$timed" "$bin/kxlist" -i rom.gba one.gba; }
# The reference: reading the image of 65,535 records and nothing more, which kxlist must do too
# (its records lie closer together than a seek pays for).
read_many() { "$timed" cat many.gba; }
read -r w_many w_one w_read c_many c_one c_read < <(best_of_each list_many list_one read_many)
printf 'best of %d runs each\n' "${BENCH_RUNS:-11}"
printf 'wall time: list 65,535 records %.4f s, cat of the image %.4f s: ratio %s (target 1.5)\n' \
    "$w_many" "$w_read" "$(ratio "$w_many" "$w_read")"
printf 'processor time: list 65,535 records %.4f s, cat of the image %.4f s: ratio %s (target 1.5)\n' \
    "$c_many" "$c_read" "$(ratio "$c_many" "$c_read")"
printf 'wall time: list 65,535 records %.4f s, one record %.4f s: ratio %s (target 4)\n' \
    "$w_many" "$w_one" "$(ratio "$w_many" "$w_one")"
printf 'processor time: list 65,535 records %.4f s, one record %.4f s: ratio %s (target 4)\n' \
    "$c_many" "$c_one" "$(ratio "$c_many" "$c_one")"
printf 'reference, cat of the 65,535-record image alone: wall %.4f s (ratio %s to one record),' \
    "$w_read" "$(ratio "$w_read" "$w_one")"
printf ' processor %.4f s (ratio %s)\n' "$c_read" "$(ratio "$c_read" "$c_one")"

head -c $((1024 * 1024)) /dev/urandom > games/small.ssd
head -c $((256 * 1024 * 1024)) /dev/zero > games/large.ssd
"$bin/kxappend" -i rom.gba -k none.cfg -o small.gba games/small.ssd > /dev/null 2>&1
"$bin/kxappend" -i rom.gba -k none.cfg -o large.gba games/large.ssd > /dev/null 2>&1
m_small=$(peak_kib "$bin/kxlist" -i rom.gba small.gba)
m_large=$(peak_kib "$bin/kxlist" -i rom.gba large.gba)
printf 'peak memory: 1 MB image %d KiB, 256 MB image %d KiB\n' "$m_small" "$m_large"

# 50,000 discs cut after their catalogue, both of whose files are missing: two warnings each,
# listed at the end, after the summary line.
{
    printf 'GAME\0\0\0\0!BOOT  $GAME   $'
    head -c 232 /dev/zero
    printf '\0\0\0\0\0\020\063\040'  # two files, boot option 3, 800 sectors
    printf '\0\0\0\0\0\001\0\002\0\0\0\0\0\001\0\003'
    head -c 232 /dev/zero
} > games/C.ssd
mapfile -t cut < <(yes games/C.ssd | head -n 50000)
"$bin/kxappend" -i rom.gba -k none.cfg -o cut.gba "${cut[@]}" > /dev/null 2>&1
warnings=$("$bin/kxlist" -i rom.gba cut.gba | grep -c '^warning: ' || true)
m_cut=$(peak_kib "$bin/kxlist" -i rom.gba cut.gba)
printf 'peak memory: 50,000 cut discs, %d warnings: %d KiB\n' "$warnings" "$m_cut"

mapfile -t same < <(yes games/G.ssd | head -n 20000)
"$bin/kxappend" -i rom.gba -k none.cfg -o same.gba "${same[@]}" > /dev/null 2>&1
start=${EPOCHREALTIME/./}
"$bin/kxlist" -i rom.gba -x out same.gba > /dev/null 2>&1
end=${EPOCHREALTIME/./}
printf 'extract 20,000 records of one name: %s s, %d files\n' "$(seconds $((end - start)))" \
    "$(ls out | wc -l)"
