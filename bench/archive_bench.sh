#!/usr/bin/env bash
# Building an image from a zip archive of 80 discs of 200 KiB (made by zip -r, stored and
# deflated) against building it from the same discs in a folder, the image compared with cmp;
# and the deflated archive against unzip -p of it (the archiver's own inflate and CRC check,
# written to /dev/null). Then kxappend's peak memory for each.
# Usage: bench/archive_bench.sh [path/to/kxappend]   (default build/bin/kxappend)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
kxappend=$(realpath "${1:-build/bin/kxappend}")
enter_workdir
rom_file $((16 * 1024 * 1024)) rom.gba
mkdir discs
for i in $(seq -w 1 80); do
    # Half of each disc random, half empty sectors, as real discs are partly empty.
    disc_file $((100 * 1024)) "discs/disc$i.ssd"
    head -c $((100 * 1024)) /dev/zero >> "discs/disc$i.ssd"
done
(cd discs && zip -q -r ../deflated.zip . && zip -q -0 -r ../stored.zip .)

run_folder() { "$timed" "$kxappend" -i rom.gba -k none.cfg -o folder.gba discs > /dev/null; }
run_stored() { "$timed" "$kxappend" -i rom.gba -k none.cfg -o stored.gba stored.zip > /dev/null; }
run_deflated() {
    "$timed" "$kxappend" -i rom.gba -k none.cfg -o deflated.gba deflated.zip > /dev/null
}
run_unzip() { "$timed" -o /dev/null unzip -p deflated.zip; }
run_folder
run_stored
run_deflated
cmp folder.gba stored.gba
cmp folder.gba deflated.gba

read -r w_f w_s w_d w_u c_f c_s c_d c_u < <(best_of_each run_folder run_stored run_deflated run_unzip)
printf '80 discs of 200 KiB: folder, stored.zip (%d bytes), deflated.zip (%d bytes); best of %d runs each\n' \
    "$(stat -c %s stored.zip)" "$(stat -c %s deflated.zip)" "${BENCH_RUNS:-11}"
for t in wall:"$w_f $w_s $w_d $w_u" processor:"$c_f $c_s $c_d $c_u"; do
    read -r f s d u <<< "${t#*:}"
    printf '%-9s folder %ss, stored %ss (%s), deflated %ss (%s), unzip -p %ss: deflated / unzip %s\n' \
        "${t%%:*}" "$f" "$s" "$(ratio "$s" "$f")" "$d" "$(ratio "$d" "$f")" "$u" "$(ratio "$d" "$u")"
done
printf 'peak memory: folder %s KiB, stored %s KiB, deflated %s KiB\n' \
    "$(peak_kib "$kxappend" -i rom.gba -k none.cfg -o folder.gba discs)" \
    "$(peak_kib "$kxappend" -i rom.gba -k none.cfg -o stored.gba stored.zip)" \
    "$(peak_kib "$kxappend" -i rom.gba -k none.cfg -o deflated.gba deflated.zip)"
