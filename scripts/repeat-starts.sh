#!/usr/bin/env bash
# Starts the program many times under one Xvfb, each time with an empty home,
# and ends it in turn through File > Exit once the window shows, through
# File > Exit as early as the window takes keys, or with SIGTERM at a random
# moment of start-up. Every run that ends otherwise (a signal, a non-zero
# exit, a hang) is reported with its standard error output, which is kept.
#
#   scripts/repeat-starts.sh PROGRAM [COUNT] [OUTDIR]
#
# Xvfb runs with -noreset: without it the server resets whenever its last
# client leaves (here: each xdotool call made before the program has
# connected), and a program connecting during the reset cannot reach the
# display and is aborted by Qt.
set -u
program="$(realpath "$1")"
count="${2:-300}"
out="${3:-$(mktemp -d)}"
mkdir -p "$out"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
  echo "needs Xvfb and xdotool" >&2
  exit 2
}

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp -noreset >"$out/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
read -r -t 30 -u "$fd" display || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$display" LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM

failed=0
for i in $(seq 1 "$count"); do
  home="$(mktemp -d)"
  case $((i % 3)) in 0) how=exit ;; 1) how=early ;; 2) how=term ;; esac
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" "$program" 2>"$out/stderr.$i" &
  pid=$!
  if [ "$how" = term ]; then
    sleep "0.$(printf '%03d' $((RANDOM % 400)))"
    kill -TERM "$pid" 2>/dev/null
  else
    win=""
    for _ in $(seq 1 200); do
      win="$(xdotool search --pid "$pid" --name '^Rostrel 2.1' 2>/dev/null | head -1)"
      [ -n "$win" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    [ -n "$win" ] && [ "$how" = exit ] && sleep 0.5
    # The window takes keys once start-up has enabled it: try until it ends.
    for _ in $(seq 1 40); do
      [ -n "$win" ] && kill -0 "$pid" 2>/dev/null || break
      xdotool windowfocus "$win" 2>/dev/null
      xdotool key --window "$win" alt+f 2>/dev/null
      sleep 0.1
      xdotool key --window "$win" x 2>/dev/null
      sleep 0.15
    done
  fi
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid"
  rc=$?
  if [ "$rc" -ne 0 ] && ! { [ "$how" = term ] && [ "$rc" -eq 143 ]; }; then
    failed=$((failed + 1))
    echo "run $i ($how) ended with status $rc; stderr:" >&2
    sed 's/^/  /' "$out/stderr.$i" >&2
  else
    rm -f "$out/stderr.$i"
  fi
  rm -rf "$home"
done
echo "$count starts, $failed ended abnormally (kept in $out)"
[ "$failed" -eq 0 ]
