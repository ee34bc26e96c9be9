#!/usr/bin/env bash
# CI's Windows stage: the cross build with warnings as errors, every Windows-built suite
# under Wine, the deployed folder and the NSIS installer, then the installer's smoke test.
#   VARN_WINDOWS_TOOLCHAIN=... scripts/windows/ci.sh WINDOWS-BUILD LINUX-BUILD [READY-FILE]
# The smoke test needs the Linux build's demo backend: with READY-FILE it waits until that
# file exists (the caller makes it once LINUX-BUILD is built), so the rest runs alongside
# the Linux build. VARN_WINE_JOBS sets the suites run at once (default 4).
# A suite that fails while the others run beside it (and the Linux stages load the machine) is run
# once more alone: it fails the stage only if it fails again, and is named either way.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
winbuild=$1
linbuild=$2
ready=${3:-}
start=$SECONDS
stage() { printf '=== Windows x64: %s (%ss)\n' "$1" "$((SECONDS - start))"; }

stage "cross build (MinGW-w64, warnings as errors)"
VARN_WERROR=ON "$root/scripts/windows/build.sh" "$winbuild"
stage "the suites under Wine"
suites_status=0
(cd "$winbuild" && ctest --output-on-failure --timeout 300 -j"${VARN_WINE_JOBS:-4}") || suites_status=$?
if [ "$suites_status" != 0 ]; then
  failed=$(sed -n 's/^[0-9]*://p' "$winbuild/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  echo "=== Windows x64: FAILED UNDER WINE BESIDE THE OTHERS: ${failed:-see above}; once more, alone"
  (cd "$winbuild" && ctest --rerun-failed --output-on-failure --timeout 300) || {
    echo "=== Windows x64: SUITES FAILING UNDER WINE: ${failed:-see above}"
    exit 1
  }
  echo "=== Windows x64: PASSED ONLY WHEN RUN ALONE (flaky under load): ${failed}"
fi
stage "deployment and the NSIS installer"
"$root/scripts/windows/package.sh" "$winbuild"
if [ -n "$ready" ]; then
  stage "waiting for the Linux build's demo backend"
  while [ ! -e "$ready" ]; do sleep 2; done
fi
stage "the installer under Wine: install, upgrades, login, hand-over, quitting, tray, uninstall"
"$root/scripts/windows/smoke.sh" "$winbuild" "$linbuild"
stage "done"
