#!/usr/bin/env bash
# Times Send Mail (rostrel_sendbench: the send run of SendListMail with the
# message building and the SMTP transport, without a window) against
# Postfix's smtp-sink on loopback, side by side in one run with the anchors:
# Python's smtplib over one connection, and one msmtp call per message.
#
#   bench/send_bench.sh [DATA_DIR] [RUNS] [MSMTP_MESSAGES]
#
# The generator and the anchors come from ../shared/benchdata beside the
# project folder, or from $ROSTREL_BENCHDATA.
# RUNS (default 3) timed runs after one warm-up; medians are quoted. The
# program reports its own send time (start-up excluded) and its memory after
# a tenth of the run and at the end; the anchors are timed as whole
# processes. The msmtp loop runs MSMTP_MESSAGES messages (default 300) and
# its rate is compared per message.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-sendbench}"
runs="${2:-3}"
msmtp_n="${3:-300}"
bin="$root/build/bench/rostrel_sendbench"
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"
anchors="$bd/anchors"

mkdir -p "$data"
if [ ! -x "$bin" ]; then
  cmake -S "$root" -B "$root/build" >/dev/null
  cmake --build "$root/build" --target rostrel_sendbench -j2 >/dev/null
fi
sink=$(command -v smtp-sink || true)
for c in /usr/sbin/smtp-sink /usr/lib/postfix/sbin/smtp-sink; do
  if [ -z "$sink" ] && [ -x "$c" ]; then sink=$c; fi
done
[ -n "$sink" ] || { echo "smtp-sink not found (package postfix)" >&2; exit 1; }

[ -s "$data/list100k.txt" ] || /usr/bin/python3 "$bd/gen_list.py" 100000 "$data/list100k.txt"
# Recipients as the list rules give them (README.md of the bench data).
tr -d '\r' < "$data/list100k.txt" | sed 's/^[[:blank:]]*//; s/[[:blank:]]*$//' | tr 'A-Z' 'a-z' \
  | grep '@' | grep -F '.' | head -n 40000 > "$data/rcpts40k.txt" || true

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$sink" -u nobody "127.0.0.1:$port" 128 &
sink_pid=$!
trap 'kill "$sink_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done
sed "s/^port .*/port $port/" "$anchors/msmtprc" > "$data/msmtprc"
chmod 600 "$data/msmtprc"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { grep -o "$1=[0-9.]*" | cut -d= -f2; }

# program N: median msgs/s, and the memory figures of the median run
program() {
  local n="$1" i out rates=()
  "$bin" "$port" "$data/rcpts40k.txt" "$n" > /dev/null
  for ((i = 0; i < runs; i++)); do
    out=$("$bin" "$port" "$data/rcpts40k.txt" "$n")
    rates+=("$(echo "$out" | field msgs_per_s)")
    echo "$out" > "$data/program$n.$i"
  done
  prog_rate=$(printf '%s\n' "${rates[@]}" | median)
  local last="$data/program$n.$((runs - 1))"
  rss_early=$(field rss_early_kib < "$last")
  rss_end=$(field rss_end_kib < "$last")
  peak=$(field peak_kib < "$last")
}

# wall CMD...: median wall seconds of the whole command
wall() {
  local i s e walls=()
  "$@" > /dev/null
  for ((i = 0; i < runs; i++)); do
    s=$(date +%s%N)
    "$@" > /dev/null
    e=$(date +%s%N)
    walls+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", (e - s) / 1e9 }')")
  done
  printf '%s\n' "${walls[@]}" | median
}

n=10000
echo "smtp-sink 127.0.0.1:$port, runs: $runs (median), $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

program $n
rate10=$prog_rate; early10=$rss_early; end10=$rss_end; peak10=$peak
program 40000
rate40=$prog_rate; early40=$rss_early; end40=$rss_end; peak40=$peak

py_s=$(wall /usr/bin/python3 "$anchors/smtp_send.py" 127.0.0.1 "$port" "$data/rcpts40k.txt" $n reuse)
py_rate=$(awk -v n=$n -v s="$py_s" 'BEGIN { printf "%.1f", n / s }')

msmtp_rate=""
if command -v msmtp > /dev/null; then
  head -n "$msmtp_n" "$data/rcpts40k.txt" > "$data/rcpts_msmtp.txt"
  ms_s=$(wall sh -c "while read -r a; do msmtp -C '$data/msmtprc' -- \"\$a\" < '$anchors/msg.eml' || exit 1; done < '$data/rcpts_msmtp.txt'")
  msmtp_rate=$(awk -v n="$msmtp_n" -v s="$ms_s" 'BEGIN { printf "%.2f", n / s }')
fi

printf '%-58s %12s\n' "what" "msgs/s"
printf '%-58s %12s\n' "rostrel_sendbench, $n messages, 2 KB body" "$rate10"
printf '%-58s %12s\n' "rostrel_sendbench, 40000 messages, 2 KB body" "$rate40"
printf '%-58s %12s\n' "smtp_send.py reuse, $n messages (whole process)" "$py_rate"
[ -n "$msmtp_rate" ] && printf '%-58s %12s\n' "msmtp per message, $msmtp_n messages (whole loop)" "$msmtp_rate"
awk -v a="$rate10" -v b="$py_rate" 'BEGIN { r = a / b; printf "vs smtplib: %.2f x (goal 1.2) %s\n", r, (r >= 1.2) ? "ok" : "MISSED" }'
[ -n "$msmtp_rate" ] && awk -v a="$rate10" -v b="$msmtp_rate" 'BEGIN { r = a / b; printf "vs msmtp loop: %.0f x (goal 200) %s\n", r, (r >= 200) ? "ok" : "MISSED" }'
echo "memory, 10000: RSS after 1000 messages $early10 KiB, at the end $end10 KiB, peak $peak10 KiB"
echo "memory, 40000: RSS after 4000 messages $early40 KiB, at the end $end40 KiB, peak $peak40 KiB"
