#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs each installed program once on the samples,
# and renders each installed manual page, which must give no warnings.
# Usage: install_check.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

cmake --install "$build" --prefix "$root/usr" > /dev/null
bin=$root/usr/bin
samples=$source/samples

"$bin/kxappend" -i "$samples/bbc.gba" -k "$samples/kxkeys.cfg" -o "$root/menu.gba" \
    "$samples/ROCKS.ssd" "$samples/Galaxy.ssd" "$samples/maze.uef" > "$root/append.out"
grep -q '^Appending 32917 bytes of maze ' "$root/append.out"
"$bin/kxlist" -i "$samples/bbc.gba" "$root/menu.gba" > "$root/list.out"
grep -q '^counts in the header: 1 uef, 2 ssd; records found: 1 uef, 2 ssd' "$root/list.out"
"$bin/kxconvert" "$samples/keys.db" "$root/keys.cfg"
grep -q '^ROCKS.ssd  ' "$root/keys.cfg"

pages=("$root"/usr/share/man/man1/kxappend.1.gz "$root"/usr/share/man/man1/kxconvert.1.gz
       "$root"/usr/share/man/man1/kxlist.1.gz "$root"/usr/share/man/man5/kxkeys.cfg.5.gz)
for page in "${pages[@]}"; do
    [ -f "$page" ] || { echo "missing $page"; exit 1; }
done
for doc in copyright changelog.gz; do
    [ -f "$root/usr/share/doc/kxtools/$doc" ] || { echo "missing doc/kxtools/$doc"; exit 1; }
done
"$bin/kxappend" --version | grep -qx "kxappend (kxtools) $version"
"$bin/kxconvert" --version | grep -qx "kxconvert (kxtools) $version"
"$bin/kxlist" --version | grep -qx "kxlist (kxtools) $version"
if ! command -v man > /dev/null; then
    echo "man is not installed: pages installed but not rendered"
    exit 0
fi
for page in "${pages[@]}"; do
    # man's own warnings (undefined macros and the like), then every warning troff knows.
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null;
               zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
    zcat "$page" | grep -q "^\.TH .*\"kxtools $version\"" || { echo "$page: not $version"; exit 1; }
    if [ -n "$warnings" ]; then
        echo "$page: $warnings"
        exit 1
    fi
done
echo "installed programs ran and ${#pages[@]} manual pages rendered cleanly"
