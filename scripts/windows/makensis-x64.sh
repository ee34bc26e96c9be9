#!/bin/sh
# makensis with NSIS's 64-bit installer stub (amd64-unicode), for `cpack -G NSIS` of the
# cross build: the installer then runs on Windows x64 and under 64-bit Wine alike.
exec makensis "-XTarget amd64-unicode" "$@"
