#!/usr/bin/env bash
# Runs a Windows test program under wine64 on a private X display (Xvfb), in
# a private wine prefix of its own: real windows, real screen pixels.
#   run-desktop.sh <program.exe> <wine prefix> <artefact folder> [arguments...]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$1 prefix=$2 artefacts=$(realpath -m "$3")
mkdir -p "$artefacts"
run() {
  out=$(mktemp)
  KELVANE_ARTEFACT_DIR=$(winepath -w "$artefacts" 2>/dev/null) wine "$exe" "$@" >"$out" 2>&1 </dev/null
  rc=$?
  cat "$out"
  rm -f "$out"
  return $rc
}
export -f run
export exe artefacts
exec "$here/desktop-session.sh" "$prefix" bash -c 'run "$@"' run "${@:4}"
