#!/usr/bin/env bash
# Converting a key database of 1,000,000 records, against cat of the same database into a file,
# and the converter's peak memory (flat: one record at a time).
# Usage: bench/convert_bench.sh [path/to/kxconvert]   (default build/bin/kxconvert)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
kxconvert=$(realpath "${1:-build/bin/kxconvert}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

c++ -O2 -std=c++20 -o make_key_db "$here/make_key_db.cpp"
./make_key_db 1000000 > keys.db

run_cat() { cat keys.db > cat.out; }
t_conv=$(best_of "$kxconvert" keys.db keys.cfg)
t_cat=$(best_of run_cat)
printf 'database %d bytes, %d lines written\n' "$(stat -c %s keys.db)" "$(wc -l < keys.cfg)"
printf 'kxconvert %.3f s, cat %.3f s, ratio %.2f (target 2.5)\n' "$t_conv" "$t_cat" \
    "$(echo "$t_conv / $t_cat" | bc -l)"
peak=$(peak_kib "$kxconvert" keys.db keys.cfg)
./make_key_db 1000 > small.db
small=$(peak_kib "$kxconvert" small.db small.cfg)
./make_key_db 1 100000000 > title.db
titled=$(peak_kib "$kxconvert" title.db title.cfg)
printf 'peak memory: 1,000,000 records %d KiB, 1,000 records %d KiB, one 100 MB title %d KiB\n' \
    "$peak" "$small" "$titled"
