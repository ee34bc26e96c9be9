#!/usr/bin/env bash
# Fails when a file of the client includes one from a layer above its own. The
# layers, lowest first, and what each may include besides itself:
#   base         (nothing)
#   stores       base
#   backend      base stores
#   desktop      base
#   screenshots  base
#   trades       base stores backend desktop
#   screens      base stores backend desktop screenshots trades
#   client/ itself (main.cpp, app_engine.*): everything
# An include is the client's own when it names one of these folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/client"

declare -A allowed=(
  [base]=""
  [stores]="base"
  [backend]="base stores"
  [desktop]="base"
  [screenshots]="base"
  [trades]="base stores backend desktop"
  [screens]="base stores backend desktop screenshots trades"
)
layers=" ${!allowed[*]} "

status=0
while IFS= read -r file; do
  layer=${file%%/*}
  [ "$layer" = "$file" ] && continue # the top: main.cpp, app_engine.*
  if [[ "$layers" != *" $layer "* ]]; then
    echo "check-layers: $file is in client/$layer/, which is not a layer (add it to scripts/check-layers.sh)"
    status=1
    continue
  fi
  while IFS=: read -r line target; do
    used=${target%%/*}
    if [ "$used" = "$target" ]; then
      # Even a file's own header is named with its folder, so that every
      # include says which layer it uses.
      echo "check-layers: client/$file:$line includes \"$target\" without its folder"
      status=1
      continue
    fi
    [[ "$layers" != *" $used "* ]] && continue # not the client's (e.g. "qcoro/…")
    [ "$used" = "$layer" ] && continue
    if [[ " ${allowed[$layer]} " != *" $used "* ]]; then
      echo "check-layers: client/$file:$line: $layer/ includes \"$target\" from $used/, a layer above or beside it"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):.*"\([^"]*\)".*/\1:\2/')
done < <(find . -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) -not -path './qml/*' | sed 's|^\./||' | sort)

# The top is only ever included by main.cpp and the top itself.
if grep -rln --include='*.h' --include='*.cpp' '#include "app_engine.h"' . | grep -v '^\./[^/]*$' >/dev/null; then
  grep -rn --include='*.h' --include='*.cpp' '#include "app_engine.h"' . | grep -v '^\./[^/]*:' |
    sed 's/^/check-layers: a layer includes the top: /'
  status=1
fi
[ $status -eq 0 ] && echo "check-layers: every include of client/ points down its layers"
exit $status
