#!/bin/sh
# Install what is missing, build the game for the browser into
# build-web/site/, and serve that folder on localhost (Ctrl-C stops).
#   ./web.sh [PORT]      (default 8080; 0 picks a free port)
BLIP_TOP=$(cd "$(dirname "$0")" && pwd)
. "$BLIP_TOP/tools/setup.sh"
# shellcheck disable=SC2086
blip_install $BLIP_GAME_PACKAGES $BLIP_WEB_PACKAGES || exit 1
# The pictures and sounds are made by the native tools.
mkdir -p "$BLIP_TOP/build-web/native"
BLIP_TARGETS=game_data blip_build "$BLIP_TOP/build-web/native" -DBLIP_TESTS=OFF || exit 1
"$BLIP_TOP/platform/hosts/web/build.sh" "$BLIP_TOP/build-web/native/game" "$BLIP_TOP/build-web" || exit 1
echo "The site is in build-web/site/; serving it at:"
exec node "$BLIP_TOP/platform/hosts/web/serve.js" "$BLIP_TOP/build-web/site" "${1:-8080}"
