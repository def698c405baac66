#!/bin/sh
# The browser build's tests (test.sh runs them after the native builds):
# the site built against the native build's data files, the same scripts
# run natively and in WebAssembly under Node.js, then the page in headless
# Chromium. Figures go to build-web/figures_*.json.
#   tests/web/run.sh [NATIVE_BUILD]      (default build/)
top=$(cd "$(dirname "$0")/../.." && pwd)
native=$(cd "${1:-$top/build}" && pwd) || exit 1
"$top/platform/hosts/web/build.sh" "$native/game" "$top/build-web" || exit 1
cd "$top/tests/web" || exit 1
if [ ! -d node_modules/playwright-core ]; then
    npm ci --no-audit --no-fund || exit 1
fi
status=0
echo "-- the same run natively and in WebAssembly"
node same_run.mjs "$native/game/blip" "$top/build-web/blip_node.js" "$native/game" "$top/build-web/figures_same_run.json" || status=1
echo "-- the page in Chromium"
node page.mjs "$top/build-web/site" "$native/game/blip" "$native/game" "$top/build-web/figures_page.json" || status=1
exit $status
