#!/usr/bin/env bash
# Builds the page into DIR: the WebAssembly module of the three programs (with Debian's
# emscripten) and the page's own files, and beside them kxtools.html, the whole page in one file
# (script, style and WebAssembly inside) that works opened from disk. Serve DIR from any static
# web host, or locally:
#   web/build.sh site && python3 -m http.server -d site -b 127.0.0.1 8000
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: web/build.sh DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# emscripten's JavaScript optimiser needs acorn, from Debian's node-acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
build=${KX_WEB_BUILD:-$here/../build-web}  # beside the sources, not inside the site
emcmake cmake -S "$here/.." -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target kxweb kxweb_single --parallel "$(nproc)"
cp "$build/bin/kxweb.js" "$build/bin/kxweb.wasm" "$here/index.html" "$here/style.css" "$out/"
# The page's script, from its modules in js/, as one script for the site and the single file;
# the module's thread's script likewise (the site's loads kxweb.js beside it, the single file's
# has the module in front of it).
python3 "$here/single_file.py" bundle "$here/js/page.js" "$out/app.js"
python3 "$here/single_file.py" bundle "$here/js/module_worker.js" "$out/kxworker.js"
python3 "$here/single_file.py" worker "$build/bin/kxweb_single.js" "$out/kxworker.js" \
    "$build/single_worker.js"
python3 "$here/single_file.py" page "$here/index.html" "$here/style.css" \
    "$build/single_worker.js" "$out/app.js" "$out/kxtools.html"
echo "site written to $out"
