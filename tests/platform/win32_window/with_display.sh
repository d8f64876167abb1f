#!/usr/bin/env bash
# Runs a Windows test program under wine on a private Xvfb with GLX, so that
# wine's OpenGL has a display; without Xvfb the program runs displayless and
# its window tests skip.
# usage: with_display.sh WINE PROGRAM [ARGUMENTS...]
set -uo pipefail
wine=$1
shift
if ! command -v Xvfb >/dev/null; then
  unset DISPLAY
  exec "$wine" "$@"
fi

numbers=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 +extension GLX 3>"$numbers" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$numbers"' EXIT
for _ in $(seq 100); do  # Xvfb writes its number once it listens
  [[ -s $numbers ]] && break
  sleep 0.1
done
[[ -s $numbers ]] || { echo "with_display.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$numbers")"

# A prefix of its own beside the usual one: wine's desktop process binds to
# the display of the first program that starts it, and must not outlive this
# Xvfb in a prefix that other test programs share. One run at a time holds it;
# its wine server goes with the run.
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}-display"
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9
"$wine" "$@"
status=$?
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
exit $status
