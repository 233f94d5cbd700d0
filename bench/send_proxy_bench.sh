#!/usr/bin/env bash
# Send Mail over a slow network: Postfix's smtp-sink behind
# bench/delay_proxy.py, which holds every chunk DELAY_MS (default 20) each
# way (a 40 ms round trip, loopback only). In rounds: bench/smtplib_send.py
# (one connection, the anchor), the program over one connection
# (PIPELINING: one round trip per message) and over 4 connections (the
# profile's "Connections at once"), all with the same ~2 KB message.
# MESSAGES (default 1,000) is what the program sends; smtplib, at four
# round trips a message, sends at most 200 of the same, for its rate. At
# 200 messages four connections carry 50 each, and what every run pays
# once (start-up, connecting, the first message alone, QUIT: about six
# round trips) is a tenth of their time; 1,000 show the connections' rate.
#
#   bench/send_proxy_bench.sh [DATA_DIR] [RUNS] [MESSAGES] [DELAY_MS]
#
# The program is $ROSTREL_SENDBENCH, else this tree's build/bench one.
# RUNS (default 7) rounds after one warm-up; every figure is median
# [min-max] of messages per whole-process second (start-up, logon and QUIT
# included); the ratios are taken round by round. Goals: one connection at
# least 90% of 22.5 messages a second, 4 connections at least 3.7 x one.
# The event loop's longest stall and smtplib's rate are reported beside.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-proxybench}"
runs="${2:-7}"
n="${3:-1000}"
npy=$((n < 200 ? n : 200))
delay="${4:-20}"
size=2048
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"

mkdir -p "$data"
. "$root/bench/lib.sh"
sendbench_program
. "$root/bench/smtp_sink.sh"
find_smtp_sink
[ -n "$sink" ] || { echo "smtp-sink not found (package postfix)" >&2; exit 1; }
distinct_recipients "$data" "$bd/gen_list.py" 1000
rcpts="$data/rcpts_1000.txt"
start_smtp_sink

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
for f in "$py" "$one" "$four"; do rm -f "$f" "$f".*; : > "$f"; done
: > "$data/load"
anchor=(/usr/bin/python3 "$root/bench/smtplib_send.py" 127.0.0.1 "$proxy_port" "$rcpts" "$npy" --size "$size")
prog=("$bin" "$proxy_port" "$rcpts" "$n" "$size")

echo "Send Mail to smtp-sink 127.0.0.1:$port behind a ${delay} ms each-way proxy on :$proxy_port: $bin"
echo "$n messages, $runs rounds after a warm-up, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; figures: median [min-max]"
warm_up "${anchor[@]}"; warm_up "${prog[@]}" 1; warm_up "${prog[@]}" 4
for ((i = 0; i < runs; i++)); do
  timed_cpu "$py" "${anchor[@]}"
  timed_cpu "$one" "${prog[@]}" 1
  timed_cpu "$four" "${prog[@]}" 4
  load1 >> "$data/load"
done
rate() { awk -v n="${2:-$n}" '{ print n / $1 }' "$1" | summary 1; }
median() { stats | cut -d' ' -f1; }
printf '%-52s %s\n' "what" "msgs/s (whole process)"
printf '%-52s %s\n' "smtplib_send.py, one connection ($npy messages)" "$(rate "$py" "$npy")"
printf '%-52s %s\n' "rostrel_sendbench, 1 connection" "$(rate "$one")"
printf '%-52s %s\n' "rostrel_sendbench, 4 connections" "$(rate "$four")"
printf '%-52s %s\n' "  own send time, 1 connection" "$(cat "$one".out.* | field msgs_per_s | summary 1)"
printf '%-52s %s\n' "  own send time, 4 connections" "$(cat "$four".out.* | field msgs_per_s | summary 1)"
echo "load (1 min) at the end of each round: $(summary 2 < "$data/load")"
echo "1 connection vs smtplib (rates), round by round: $(paste -d' ' "$one" "$py" | awk -v n="$n" -v m="$npy" '{ print (n / $1) / (m / $5) }' | summary 2) x"
goal "GOAL 1 connection (msgs/s; 90% of 22.5)" "$(awk -v n="$n" '{ print n / $1 }' "$one" | median)" ">=" 20.25
r4=$(paste -d' ' "$four" "$one" | awk '{ print $5 / $1 }')
echo "4 connections vs 1, round by round: $(summary 2 <<< "$r4") x"
goal "GOAL 4 connections vs 1 (x)" "$(median <<< "$r4")" ">=" 3.7
echo "4 connections vs 1, own send time (rates), round by round: $(paste -d' ' <(cat "$four".out.* | field msgs_per_s) <(cat "$one".out.* | field msgs_per_s) | awk '{ print $1 / $2 }' | summary 2) x"
echo "longest stall of the event loop: $(cat "$one".out.* "$four".out.* | field longest_stall | summary 3) s"
bad=$(cat "$one".out.* "$four".out.* | grep -c -v "queued=0 boxes=0" || true)
echo "program runs with a message box or a queued message: $bad"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
