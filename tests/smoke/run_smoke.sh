#!/usr/bin/env bash
# Starts the real program under its own Xvfb (a free display chosen by the
# server) with an empty home, takes a screenshot, checks that the program
# ignores SIGXFSZ (a save past the file size limit must fail, not kill it),
# then closes it through File > Exit and checks that it ended cleanly.
set -euo pipefail
program="$1"
out="$2"

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds, at most SECONDS.
wait_for() {
  local tries=$(($1 * 10)); shift
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

mkdir -p "$out"
work="$(mktemp -d)"
xvfb_pid=
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the given descriptor;
# -noreset keeps it from resetting when its last client (an xdotool poll)
# disconnects, which made a program connecting at that moment abort.
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 grep -q . "$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

home="$work/home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM

"$program" 2>"$out/program.err" &
pid=$!
wait_for 60 xdotool search --onlyvisible --name "^Rostrel 2.1" || { echo "window did not appear"; exit 1; }
win="$(xdotool search --onlyvisible --name "^Rostrel 2.1" | head -1)"

# SIGXFSZ is signal 25: bit 24 of the ignored-signals mask.
mask="$(awk '/^SigIgn:/ { print $2 }' "/proc/$pid/status")"
(( (0x$mask >> 24) & 1 )) || { echo "SIGXFSZ is not ignored (SigIgn $mask)"; exit 1; }

import -window root "$out/main-window.png"

# File > Exit through the keyboard, once the menu is open.
windows_before="$(xdotool search --onlyvisible --pid "$pid" | wc -l)"
menu_open() { [ "$(xdotool search --onlyvisible --pid "$pid" | wc -l)" -gt "$windows_before" ]; }
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" alt+f
wait_for 30 menu_open || { echo "File menu did not open"; exit 1; }
xdotool key x
gone() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 60 gone || { echo "program did not close"; exit 1; }
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || { echo "program exited with status $status"; cat "$out/program.err"; exit 1; }

[ -s "$out/main-window.png" ] || { echo "no screenshot"; exit 1; }
[ -s "$home/.config/Rostrel/Rostrel.ini" ] || { echo "placement not recorded"; exit 1; }
grep -q "MainW=" "$home/.config/Rostrel/Rostrel.ini"
echo "screenshot: $out/main-window.png"
