#!/usr/bin/env bash
# The Windows programs, run under wine, against the Linux build: the image from the samples and
# from random games, the key file from the sample database, and extracted games must be the
# same bytes.
# Usage: tests/compare_windows.sh LINUX_BIN WINDOWS_BIN SAMPLES
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
samples=$(realpath "$3")
wine=$(command -v wine64 || command -v wine)
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$samples"/bbc.gba "$samples"/kxkeys.cfg "$samples"/*.ssd "$samples"/maze.uef "$samples"/keys.db .

same() {  # NAME FILE_A FILE_B
    if cmp -s "$2" "$3"; then echo "same: $1"; else echo "DIFFERENT: $1"; exit 1; fi
}

"$linux/kxappend" -i bbc.gba -o linux.gba ROCKS.ssd Galaxy.ssd maze.uef > /dev/null
"$wine" "$windows/kxappend.exe" -i bbc.gba -o windows.gba ROCKS.ssd Galaxy.ssd maze.uef > /dev/null
same "image from the samples" linux.gba windows.gba

mkdir random
for i in $(seq 1 20); do
    head -c $((RANDOM * 7 % 70000)) /dev/urandom > "random/game$i.ssd"
done
head -c 70000 /dev/urandom > random/big.gba
printf 'game3.ssd 1 2 3 4 5 6 7 8 9 10 -1 65536 7\r\ngame7.ssd a b\n' > random.cfg
"$linux/kxappend" -i random/big.gba -k random.cfg -o linux-random.gba random/*.ssd > /dev/null
"$wine" "$windows/kxappend.exe" -i random/big.gba -k random.cfg -o windows-random.gba \
    random/*.ssd > /dev/null
same "image from random games" linux-random.gba windows-random.gba

# Zip archives as zip -r writes them, deflated and stored, with games in folders inside.
mkdir -p set/disks
cp random/game1.ssd random/game2.ssd set/
cp random/game3.ssd maze.uef set/disks/
(cd set && zip -q -r ../set.zip . && zip -q -0 -r ../set0.zip .)
"$linux/kxappend" -i bbc.gba -o linux-zip.gba set.zip set0.zip > /dev/null
"$wine" "$windows/kxappend.exe" -i bbc.gba -o windows-zip.gba set.zip set0.zip > /dev/null
same "image from zip archives" linux-zip.gba windows-zip.gba

"$linux/kxconvert" keys.db linux.cfg
"$wine" "$windows/kxconvert.exe" keys.db windows.cfg
same "key file" linux.cfg windows.cfg

"$linux/kxlist" -i random/big.gba -x linux-out linux-random.gba > /dev/null
"$wine" "$windows/kxlist.exe" -i random/big.gba -x windows-out linux-random.gba > /dev/null
for f in linux-out/*; do
    same "extracted $(basename "$f")" "$f" "windows-out/$(basename "$f")"
done
