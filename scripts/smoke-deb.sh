#!/usr/bin/env bash
# Builds the .deb from the given build folder, unpacks it into a temporary root
# (dpkg -x, no installation) and starts the unpacked client offscreen against
# the demo backend, until it shows its configuration line for that backend,
# i.e. the login form is on its way. Run it inside tests/with_keyring.sh.
# Usage: smoke-deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/varn-deb.XXXXXX")
backend_pid=
client_pid=
cleanup() {
  for pid in $client_pid $backend_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/varn-client_*.deb)
echo "smoke: built $(basename "$deb")"
dpkg-deb -f "$deb" Depends
dpkg -x "$deb" "$work/root"

# The demo backend on a free port, with a fresh data folder.
"$build/demo_backend/varn-demo-backend" --data "$work/backend" --host 127.0.0.1 --port 0 >"$work/backend.log" 2>&1 &
backend_pid=$!
url=
for _ in $(seq 1 150); do
  url=$(sed -n 's/^varn-demo-backend ready on \(http:[^ ]*\).*/\1/p' "$work/backend.log")
  [ -n "$url" ] && break
  kill -0 "$backend_pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$url" ] || { cat "$work/backend.log" >&2; echo "smoke: the demo backend did not start" >&2; exit 1; }

app="$work/root/usr/lib/varn-client"
cat >"$app/assets/config.json" <<JSON
{"apiUrl": "$url", "webSocketUrl": "${url/http:/ws:}/ws", "imageBaseUrl": "$url/uploads/"}
JSON

runtime="$work/run"
mkdir -m 700 "$runtime"
(cd / && XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen exec "$work/root/usr/bin/varn-client" \
  >"$work/client.out" 2>&1) &
client_pid=$!
line="Konfiguracja została pomyślnie załadowana: API URL - $url,"
for _ in $(seq 1 150); do
  if grep -qF "$line" "$work/client.out"; then
    # Still running a moment later: the window was made, not refused.
    sleep 1
    if kill -0 "$client_pid" 2>/dev/null; then
      echo "smoke: the unpacked client runs against $url"
      exit 0
    fi
    break
  fi
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.2
done
cat "$work/client.out" >&2
echo "smoke: the unpacked client did not start against $url" >&2
exit 1
