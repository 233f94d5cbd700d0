#!/usr/bin/env bash
# Send Mail over a slow network: Postfix's smtp-sink behind
# bench/delay_proxy.py, which holds every chunk 20 ms each way (a 40 ms round
# trip, loopback only). Interleaved run by run: Python's smtplib (one
# connection, the anchor), the program over one connection (PIPELINING: the
# next envelope goes out with each message's data), and the program over 4
# connections (the profile's "Connections at once").
#
#   bench/send_proxy_bench.sh [DATA_DIR] [RUNS] [MESSAGES] [DELAY_MS]
#
# RUNS (default 3) rounds after one warm-up; every figure is median
# [min-max] of messages per whole-process second (start-up, logon and QUIT
# included); the ratios are taken round by round. Goals: one connection at
# least 2 x smtplib, 4 connections at least 3.5 x one connection, and the
# event loop's longest stall under 0.050 s.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-proxybench}"
runs="${2:-3}"
n="${3:-120}"
delay="${4:-20}"
bin="$root/build/bench/rostrel_sendbench"
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"
anchors="$bd/anchors"

mkdir -p "$data"
. "$root/bench/lib.sh"
ensure_built rostrel_sendbench
. "$root/bench/smtp_sink.sh"
sink_with_recipients "$data" "$bd/gen_list.py"

proxy_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 "$root/bench/delay_proxy.py" "$proxy_port" "$port" "$delay" > "$data/proxy.out" &
proxy_pid=$!
trap 'kill "$sink_pid" "$proxy_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q ready "$data/proxy.out" 2>/dev/null && break
  sleep 0.1
done
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"


py="$data/py"; one="$data/one"; four="$data/four"
for f in "$py" "$one" "$four"; do rm -f "$f" "$f".out.*; : > "$f"; done
# The anchor's body is about 300 bytes; the program's is as long.
body=300
anchor=(/usr/bin/python3 "$anchors/smtp_send.py" 127.0.0.1 "$proxy_port" "$data/rcpts40k.txt" "$n" reuse)
prog=("$bin" "$proxy_port" "$data/rcpts40k.txt" "$n" "$body")

echo "smtp-sink 127.0.0.1:$port behind a ${delay} ms each-way proxy on :$proxy_port, $n messages, $runs rounds, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
"${anchor[@]}" > /dev/null; "${prog[@]}" 1 > /dev/null; "${prog[@]}" 4 > /dev/null   # warm-up
for ((i = 0; i < runs; i++)); do
  timed "$py" "${anchor[@]}"
  timed "$one" "${prog[@]}" 1
  timed "$four" "${prog[@]}" 4
done
rate() { awk -v n="$n" '{ print n / $1 }' "$1" | summary 1; }
printf '%-52s %s\n' "what" "msgs/s, median [min-max]"
printf '%-52s %s\n' "smtplib, one connection (anchor)" "$(rate "$py")"
printf '%-52s %s\n' "rostrel_sendbench, 1 connection" "$(rate "$one")"
printf '%-52s %s\n' "rostrel_sendbench, 4 connections" "$(rate "$four")"
printf '%-52s %s\n' "  own send time, 1 connection" "$(cat "$one".out.* | field msgs_per_s | summary 1)"
printf '%-52s %s\n' "  own send time, 4 connections" "$(cat "$four".out.* | field msgs_per_s | summary 1)"
echo "1 connection vs smtplib, round by round: $(paste -d' ' "$one" "$py" | awk '{ print $3 / $1 }' | summary 2) x (goal 2)"
echo "4 connections vs 1, round by round: $(paste -d' ' "$four" "$one" | awk '{ print $3 / $1 }' | summary 2) x (goal 3.5)"
echo "longest stall of the event loop: $(cat "$one".out.* "$four".out.* | field longest_stall | summary 3) s (goal 0.050)"
bad=$(cat "$one".out.* "$four".out.* | grep -c -v "queued=0 boxes=0" || true)
echo "runs with a message box or a queued message: $bad"
