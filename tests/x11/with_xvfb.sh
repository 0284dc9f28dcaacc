#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb, started for it and stopped after:
#   with_xvfb.sh [--screen WxHxD] COMMAND [ARGS...]
# QOR_TEST_DISPLAY names a server to use instead. The caller's own $DISPLAY is never used.
set -euo pipefail
screen=1280x800x24
if [[ "${1:-}" == "--screen" ]]; then screen="$2"; shift 2; fi
if [[ -n "${QOR_TEST_DISPLAY:-}" ]]; then
  DISPLAY="$QOR_TEST_DISPLAY" exec "$@"
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp +extension RANDR -noreset 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
read -r -t 10 number <&3 || { echo "with_xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
"$@"
