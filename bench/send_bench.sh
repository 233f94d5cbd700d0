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
# RUNS (default 3) pairs after one warm-up each: smtplib and the program run
# in turn, both timed as whole processes (start-up, logon and QUIT
# included), and every figure is median [min-max]; the ratio is taken pair
# by pair. The program's own send time is printed beside it, and its memory
# (after a tenth of the run, at the end, peak) comes from its median run.
# The msmtp loop runs MSMTP_MESSAGES messages (default 300) and its rate is
# compared per message.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-sendbench}"
runs="${2:-3}"
msmtp_n="${3:-300}"
bin="$root/build/bench/rostrel_sendbench"
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"
anchors="$bd/anchors"

mkdir -p "$data"
. "$root/bench/lib.sh"
ensure_built rostrel_sendbench
. "$root/bench/smtp_sink.sh"
sink_with_recipients "$data" "$bd/gen_list.py"
sed "s/^port .*/port $port/" "$anchors/msmtprc" > "$data/msmtprc"
chmod 600 "$data/msmtprc"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"


# pair N: the program and smtplib, N messages each, interleaved run by run
# (smtplib, program, smtplib, program, ...) after one warm-up each. Rates
# are messages per whole-process second; the program's memory figures come
# from its median run.
pair() {
  local n="$1" i p="$data/prog$1" y="$data/py$1" mid
  rm -f "$p" "$p".out.* "$y" "$y".out.*
  : > "$p"; : > "$y"
  /usr/bin/python3 "$anchors/smtp_send.py" 127.0.0.1 "$port" "$data/rcpts40k.txt" "$n" reuse > /dev/null
  "$bin" "$port" "$data/rcpts40k.txt" "$n" > /dev/null
  for ((i = 0; i < runs; i++)); do
    timed "$y" /usr/bin/python3 "$anchors/smtp_send.py" 127.0.0.1 "$port" "$data/rcpts40k.txt" "$n" reuse
    timed "$p" "$bin" "$port" "$data/rcpts40k.txt" "$n"
  done
  prog_rate=$(awk -v n="$n" '{ print n / $1 }' "$p" | summary 1)
  py_rate=$(awk -v n="$n" '{ print n / $1 }' "$y" | summary 1)
  ratio=$(paste -d' ' "$p" "$y" | awk '{ print $3 / $1 }' | summary 1)
  own_rate=$(cat "$p".out.* | field msgs_per_s | summary 1)
  stall=$(cat "$p".out.* | field longest_stall | summary 3)
  mid=$(awk '{ print NR - 1, $1 }' "$p" | sort -k2 -g | awk -v m=$(((runs + 1) / 2)) 'NR == m { print $1 }')
  rss_early=$(field rss_early_kib < "$p.out.$mid")
  rss_end=$(field rss_end_kib < "$p.out.$mid")
  peak=$(awk -v r=$((mid + 1)) 'NR == r { print $2 }' "$p")
}

n=10000
echo "smtp-sink 127.0.0.1:$port, runs: $runs pairs, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo "figures: median [min-max]; whole processes, interleaved with smtplib"

pair $n
rate10=$prog_rate; py10=$py_rate; ratio10=$ratio; own10=$own_rate; stall10=$stall; early10=$rss_early; end10=$rss_end; peak10=$peak
pair 40000
rate40=$prog_rate; py40=$py_rate; ratio40=$ratio; own40=$own_rate; early40=$rss_early; end40=$rss_end; peak40=$peak

msmtp_rate=""
if command -v msmtp > /dev/null; then
  head -n "$msmtp_n" "$data/rcpts40k.txt" > "$data/rcpts_msmtp.txt"
  : > "$data/msmtp"
  for ((i = 0; i < runs; i++)); do
    timed "$data/msmtp" sh -c "while read -r a; do msmtp -C '$data/msmtprc' -- \"\$a\" < '$anchors/msg.eml' || exit 1; done < '$data/rcpts_msmtp.txt'"
  done
  msmtp_rate=$(awk -v n="$msmtp_n" '{ print n / $1 }' "$data/msmtp" | summary 1)
fi

printf '%-58s %s\n' "what" "msgs/s"
printf '%-58s %s\n' "rostrel_sendbench, $n messages, 2 KB body (whole process)" "$rate10"
printf '%-58s %s\n' "smtp_send.py reuse, $n messages (whole process)" "$py10"
printf '%-58s %s\n' "  rostrel_sendbench's own send time only" "$own10"
printf '%-58s %s\n' "rostrel_sendbench, 40000 messages (whole process)" "$rate40"
printf '%-58s %s\n' "smtp_send.py reuse, 40000 messages (whole process)" "$py40"
[ -n "$msmtp_rate" ] && printf '%-58s %s\n' "msmtp per message, $msmtp_n messages (whole loop)" "$msmtp_rate"
echo "vs smtplib, pair by pair: $ratio10 x at $n, $ratio40 x at 40000 (goal 1.2)"
[ -n "$msmtp_rate" ] && awk -v a="${rate10%% *}" -v b="${msmtp_rate%% *}" 'BEGIN { r = a / b; printf "vs msmtp loop: %.0f x (goal 200) %s\n", r, (r >= 200) ? "ok" : "MISSED" }'
echo "longest stall of the event loop while sending $n messages: $stall10 s (goal 0.050)"
echo "memory of the median run, $n: RSS after 1000 messages $early10 KiB, at the end $end10 KiB, peak $peak10 KiB"
echo "memory of the median run, 40000: RSS after 4000 messages $early40 KiB, at the end $end40 KiB, peak $peak40 KiB"
