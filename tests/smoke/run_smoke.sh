#!/usr/bin/env bash
# Starts the real program under Xvfb with an empty home, takes a screenshot,
# then closes it through File > Exit and checks that it ended cleanly.
set -euo pipefail
program="$1"
out="$2"

inner() {
  "$program" &
  pid=$!
  for _ in $(seq 1 100); do
    if xdotool search --name "^Rostrel 2.1" >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  win="$(xdotool search --name "^Rostrel 2.1" | head -1)"
  [ -n "$win" ] || { echo "window did not appear"; kill "$pid"; exit 1; }
  sleep 1
  import -window root "$SHOT"
  # File > Exit through the keyboard.
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --window "$win" alt+f
  sleep 0.5
  xdotool key x
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then echo "program did not close"; kill "$pid"; exit 1; fi
  wait "$pid"
}

# Second stage: inside the X server that xvfb-run started.
if [ "${3:-}" = "--inner" ]; then
  inner
  exit 0
fi

mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
export SHOT="$out/main-window.png"
xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$program" "$out" --inner
[ -s "$out/main-window.png" ] || { echo "no screenshot"; exit 1; }
[ -s "$home/.config/Rostrel/Rostrel.ini" ] || { echo "placement not recorded"; exit 1; }
grep -q "MainW=" "$home/.config/Rostrel/Rostrel.ini"
echo "screenshot: $out/main-window.png"
