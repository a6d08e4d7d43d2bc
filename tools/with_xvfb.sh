#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server of its own: Xvfb picks a free display
# number itself (-displayfd), so runs side by side never race for one, and it is stopped when the
# command ends, however the command ends. Exits with the command's status.
#   tools/with_xvfb.sh ./window_host --engine-data DIR
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with_xvfb.sh COMMAND [ARGS...]" >&2; exit 2; }
dir=$(mktemp -d)
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" \
  >"$dir/xvfb.log" 2>&1 &
xvfb=$!
stop() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT TERM
number=""
read -r -t 30 number <"$dir/display" || true
if [ -z "$number" ]; then
  echo "with_xvfb.sh: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
