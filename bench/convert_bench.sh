#!/usr/bin/env bash
# Converting a key database of 1,000,000 records against its floor (a minimal C program that
# writes the same key file, compared with cmp) and against cat of the database into a file, and
# the converter's peak memory (flat: one record at a time).
# Usage: bench/convert_bench.sh [path/to/kxconvert]   (default build/bin/kxconvert)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
kxconvert=$(realpath "${1:-build/bin/kxconvert}")
enter_workdir
c++ -O2 -std=c++20 -o make_key_db "$here/make_key_db.cpp"
cc -O2 -o convert_floor "$here/convert_floor.c"
./make_key_db 1000000 > keys.db

run_conv() { "$timed" "$kxconvert" keys.db keys.cfg; }
run_floor() { "$timed" ./convert_floor keys.db floor.cfg; }
run_cat() { "$timed" -o cat.out cat keys.db; }
"$kxconvert" keys.db keys.cfg
./convert_floor keys.db floor.cfg
cmp keys.cfg floor.cfg
printf 'database %d bytes, %d lines written; best of %d runs each\n' "$(stat -c %s keys.db)" \
    "$(wc -l < keys.cfg)" "${BENCH_RUNS:-11}"
# Each run writes a new file, so freeing the last one's blocks is no part of any figure.
bench_reset() { rm -f keys.cfg floor.cfg cat.out; }
read -r w_conv w_floor w_cat c_conv c_floor c_cat < <(best_of_each run_conv run_floor run_cat)
unset -f bench_reset
for t in wall:"$w_conv $w_floor $w_cat" processor:"$c_conv $c_floor $c_cat"; do
    read -r co fl ca <<< "${t#*:}"
    printf '%s time: kxconvert %.4f s, C floor %.4f s, cat %.4f s: ratio %s to the floor (target 1.10), %s to cat\n' \
        "${t%%:*}" "$co" "$fl" "$ca" "$(ratio "$co" "$fl")" "$(ratio "$co" "$ca")"
done
peak=$(peak_kib "$kxconvert" keys.db keys.cfg)
./make_key_db 1000 > small.db
small=$(peak_kib "$kxconvert" small.db small.cfg)
./make_key_db 1 100000000 > title.db
titled=$(peak_kib "$kxconvert" title.db title.cfg)
printf 'peak memory: 1,000,000 records %d KiB, 1,000 records %d KiB, one 100 MB title %d KiB\n' \
    "$peak" "$small" "$titled"
