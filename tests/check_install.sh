#!/usr/bin/env bash
# Installs the build into a temporary root and checks the layout the packages
# ship: the executable with assets/ beside it, the bin/ link, the desktop files.
# Then starts the installed client through the link (offscreen) and sees that
# it read the assets/config.json beside the real executable.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/varn-install.XXXXXX")
client_pid=
cleanup() {
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; wait "$client_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "install layout: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$root/usr" >/dev/null

expected=$(cat <<'LIST'
usr/bin/varn-client
usr/lib/varn-client/assets/config.json
usr/lib/varn-client/varn-client
usr/share/applications/org.varn.client.desktop
usr/share/icons/hicolor/128x128/apps/varn-client.png
usr/share/icons/hicolor/16x16/apps/varn-client.png
usr/share/icons/hicolor/24x24/apps/varn-client.png
usr/share/icons/hicolor/256x256/apps/varn-client.png
usr/share/icons/hicolor/32x32/apps/varn-client.png
usr/share/icons/hicolor/48x48/apps/varn-client.png
usr/share/icons/hicolor/512x512/apps/varn-client.png
usr/share/icons/hicolor/64x64/apps/varn-client.png
usr/share/icons/hicolor/scalable/apps/varn-client.svg
usr/share/metainfo/org.varn.client.metainfo.xml
LIST
)
actual=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "installed files differ:
$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || true)"

[ -L "$root/usr/bin/varn-client" ] || fail "bin/varn-client is not a link"
[ "$(readlink "$root/usr/bin/varn-client")" = ../lib/varn-client/varn-client ] || fail "bin/varn-client points elsewhere"
[ -x "$root/usr/lib/varn-client/varn-client" ] || fail "the executable is not executable"
for size in 16 24 32 48 64 128 256 512; do
  dims=$(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/varn-client.png")
  [[ "$dims" == *"$size x $size"* ]] || fail "the ${size}x${size} icon is $dims"
done

desktop-file-validate "$root/usr/share/applications/org.varn.client.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.varn.client.metainfo.xml" >/dev/null

# The installed client, started through the link, reads the assets beside the
# real executable. Its own runtime folder keeps it apart from any other client.
cat >"$root/usr/lib/varn-client/assets/config.json" <<'JSON'
{"apiUrl": "http://127.0.0.1:9/installed", "webSocketUrl": "ws://127.0.0.1:9/ws", "imageBaseUrl": "http://127.0.0.1:9/u/"}
JSON
runtime="$root/run"
mkdir -m 700 "$runtime"
out="$root/client.out"
(cd / && XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen exec "$root/usr/bin/varn-client" >"$out" 2>&1) &
client_pid=$!
line="Konfiguracja została pomyślnie załadowana: API URL - http://127.0.0.1:9/installed,"
for _ in $(seq 1 100); do
  grep -qF "$line" "$out" && exit 0
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.2
done
cat "$out" >&2
fail "the installed client did not read its assets/config.json"
