#!/bin/sh
# Checks the Windows zip: what it holds, with no folder of its own around it (so that the paths
# README-Windows.txt gives are the unzipped ones), that the texts a Windows user opens are CRLF
# .txt files, and that README-Windows.txt names only files the zip holds.
# Usage: windows_zip_check.sh ZIP
set -eu
zip=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
unzip -q "$zip" -d "$root"
cd "$root"
status=0
for file in kxappend.exe kxconvert.exe kxlist.exe kxtools.html README-Windows.txt README.txt \
            LICENSE.txt CHANGELOG.txt example/kxkeys.cfg manual/kxappend.1.txt \
            manual/kxconvert.1.txt manual/kxlist.1.txt manual/kxkeys.cfg.5.txt; do
    if [ ! -s "$file" ]; then
        echo "missing from the top of the zip: $file"
        status=1
    fi
done
for file in README.md CHANGELOG.md LICENSE; do
    if [ -e "$file" ]; then
        echo "in the zip under its Linux name: $file (Windows opens .txt)"
        status=1
    fi
done
for file in README-Windows.txt README.txt LICENSE.txt CHANGELOG.txt example/kxkeys.cfg \
            manual/*.txt; do
    # Every line ends in CR LF: no LF without its CR.
    if [ -f "$file" ] && [ "$(tr -d '\r' < "$file" | wc -c)" -ne "$(($(wc -c < "$file") - $(wc -l < "$file")))" ]; then
        echo "not CRLF text: $file"
        status=1
    fi
done
if ! grep -q '\.\\kxappend' README-Windows.txt; then
    echo "README-Windows.txt does not say .\\kxappend for PowerShell"
    status=1
fi
# Every file of this package that README-Windows.txt names is where it says.
for file in $(grep -o '[A-Za-z][A-Za-z.-]*\.\(txt\|exe\|html\|cfg\)' README-Windows.txt | sort -u); do
    case $file in
        games.txt | kxkeys.cfg) ;;  # the user's own files in the examples
        *) [ -e "$file" ] || [ -e "manual/$file" ] || { echo "README-Windows.txt names $file, which the zip does not hold"; status=1; } ;;
    esac
done
[ $status -eq 0 ] && echo "the Windows zip holds what it should"
exit $status
