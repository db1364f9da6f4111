#!/bin/sh
# Checks the Windows zip: what it holds, and that the texts a Windows user opens are CRLF.
# Usage: windows_zip_check.sh ZIP
set -eu
zip=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
unzip -q "$zip" -d "$root"
top=$(ls "$root")
cd "$root/$top"
status=0
for file in kxappend.exe kxconvert.exe kxlist.exe README-Windows.txt README.md LICENSE \
            CHANGELOG.md example/kxkeys.cfg manual/kxappend.1.txt manual/kxconvert.1.txt \
            manual/kxlist.1.txt manual/kxkeys.cfg.5.txt; do
    if [ ! -s "$file" ]; then
        echo "missing from the zip: $file"
        status=1
    fi
done
for file in README-Windows.txt example/kxkeys.cfg manual/*.txt; do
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
[ $status -eq 0 ] && echo "the Windows zip holds what it should"
exit $status
