#!/usr/bin/env bash
# Times Send Mail (rostrel_sendbench: the send run of SendListMail with the
# message building and the SMTP transport, without a window) against
# Postfix's smtp-sink on loopback, in rounds with the anchors:
#
#   bench/send_bench.sh [DATA_DIR] [RUNS] [MESSAGES] [SCALE_MAX]
#
# The program is $ROSTREL_SENDBENCH, else this tree's build/bench one. The
# list generator comes from ../shared/benchdata beside the project folder,
# or from $ROSTREL_BENCHDATA.
#
# Each round (RUNS, default 7, after one warm-up of each) runs in turn
# bench/smtplib_send.py (one connection, the same ~2 KB message),
# the program and `smtp-source -s 1 -m MESSAGES -l 2048`, MESSAGES (default
# 10,000) each, timed as whole processes (start-up, logon and QUIT
# included); every figure is median [min-max], ratios are taken round by
# round. `smtp-source -s 1 -d` (all messages over one connection, as the
# program and smtplib send them; without -d smtp-source opens a connection
# per message) runs in each round too, reported without a goal. Goals:
# - the program at least 2 x smtplib and at least 1.0 x smtp-source -s 1;
# - CPU time per message (user+sys of the whole process / messages) at most
#   60 us;
# - scale: its own send rate (SendListMail's call alone) at 1,000, MESSAGES
#   and SCALE_MAX (default 100,000) messages within 15% of each other (spread = highest median /
#   lowest median - 1);
# - memory beyond the list: the peak RSS while the send runs minus the RSS
#   right before it (the list loaded), per message, at most 100 bytes at
#   SCALE_MAX messages (the fixed cost of the run, a few MB of threads and
#   buffers, is spread over the most messages there).
# The 1-minute load average is printed with every result. With
# $ROSTREL_SENDBENCH_BEFORE (an earlier build's bench program) that one
# runs in every round too, and its figures follow.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-sendbench}"
runs="${2:-7}"
n="${3:-10000}"
big="${4:-100000}"
small=1000
size=2048
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"

mkdir -p "$data"
. "$root/bench/lib.sh"
sendbench_program
. "$root/bench/smtp_sink.sh"
find_smtp_sink
[ -n "$sink" ] || { echo "smtp-sink not found (package postfix)" >&2; exit 1; }
source_bin="$(dirname "$sink")/smtp-source"
[ -x "$source_bin" ] || { echo "smtp-source not found (package postfix)" >&2; exit 1; }
distinct_recipients "$data" "$bd/gen_list.py" "$big"
rcpts="$data/rcpts_$big.txt"
start_smtp_sink
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"

py=(/usr/bin/python3 "$root/bench/smtplib_send.py" 127.0.0.1 "$port" "$rcpts")
src=("$source_bin" -s 1 -l "$size" -f news@bench.example -t bench@example.com)
prog=("$bin" "$port" "$rcpts")
# $ROSTREL_SENDBENCH_BEFORE: an earlier build's bench program, run in each
# round beside this one (the before and after of one run).
old=()
[ -n "${ROSTREL_SENDBENCH_BEFORE:-}" ] && old=("$ROSTREL_SENDBENCH_BEFORE" "$port" "$rcpts")

for f in py prog src srcd prog_small prog_big old old_small old_big; do
  rm -f "$data/$f" "$data/$f".*
  : > "$data/$f"
done
: > "$data/load"; : > "$data/load.scale"

echo "Send Mail to smtp-sink 127.0.0.1:$port: $bin"
echo "$runs rounds after a warm-up, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; figures: median [min-max]"
warm_up "${py[@]}" "$n" --size "$size"
warm_up "${prog[@]}" "$n" "$size"
warm_up "${src[@]}" -m "$n" "127.0.0.1:$port"
warm_up "${src[@]}" -d -m "$n" "127.0.0.1:$port"
for ((i = 0; i < runs; i++)); do
  timed_cpu "$data/py" "${py[@]}" "$n" --size "$size"
  timed_cpu "$data/prog" "${prog[@]}" "$n" "$size"
  [ ${#old[@]} -eq 0 ] || timed_cpu "$data/old" "${old[@]}" "$n" "$size"
  timed_cpu "$data/src" "${src[@]}" -m "$n" "127.0.0.1:$port"
  timed_cpu "$data/srcd" "${src[@]}" -d -m "$n" "127.0.0.1:$port"
  load1 >> "$data/load"
done
# The scale check: the same program with 1,000 and 100,000 messages.
for ((i = 0; i < runs; i++)); do
  timed_cpu "$data/prog_small" "${prog[@]}" "$small" "$size"
  timed_cpu "$data/prog_big" "${prog[@]}" "$big" "$size"
  if [ ${#old[@]} -gt 0 ]; then
    timed_cpu "$data/old_small" "${old[@]}" "$small" "$size"
    timed_cpu "$data/old_big" "${old[@]}" "$big" "$size"
  fi
  load1 >> "$data/load.scale"
done

rate() { awk -v n="$2" '{ print n / $1 }' "$data/$1" | summary 1; }
median() { stats | cut -d' ' -f1; }
printf '%-60s %s\n' "what ($n messages, ${size}-byte body)" "msgs/s (whole process)"
printf '%-60s %s\n' "smtplib_send.py, one connection" "$(rate py "$n")"
printf '%-60s %s\n' "smtp-source -s 1 -m $n -l $size" "$(rate src "$n")"
printf '%-60s %s\n' "smtp-source -s 1 -d -m $n -l $size (one connection)" "$(rate srcd "$n")"
printf '%-60s %s\n' "rostrel_sendbench, 1 connection" "$(rate prog "$n")"
printf '%-60s %s\n' "  its own send time only" "$(cat "$data"/prog.out.* | field msgs_per_s | summary 1)"
echo "load (1 min) at the end of each round: $(summary 2 < "$data/load")"
r_py=$(paste -d' ' "$data/prog" "$data/py" | awk '{ print $5 / $1 }')
r_src=$(paste -d' ' "$data/prog" "$data/src" | awk '{ print $5 / $1 }')
echo "program / smtplib, round by round: $(summary 2 <<< "$r_py")"
echo "program / smtp-source -s 1, round by round: $(summary 2 <<< "$r_src")"
echo "program / smtp-source -s 1 -d (no goal), round by round: $(paste -d' ' "$data/prog" "$data/srcd" | awk '{ print $5 / $1 }' | summary 2)"
goal "GOAL program vs smtplib (x)" "$(median <<< "$r_py")" ">=" 2
goal "GOAL program vs smtp-source -s 1 (x)" "$(median <<< "$r_src")" ">=" 1.0
cpu=$(awk -v n="$n" '{ printf "%.2f\n", ($3 + $4) / n * 1e6 }' "$data/prog")
echo "program CPU (user+sys of the whole process) per message, us: $(summary 2 <<< "$cpu")"
goal "GOAL CPU per message (us)" "$(median <<< "$cpu")" "<=" 60
echo "longest stall of the event loop: $(cat "$data"/prog.out.* | field longest_stall | summary 3) s"

echo
echo "scale check (load (1 min) at the end of each round: $(summary 2 < "$data/load.scale"))"
printf '%-10s %-24s %-24s %-22s %s\n' messages "own send rate, msgs/s" "whole process, msgs/s" "beyond the list, B/msg" "RSS before send / send peak, KiB (median run)"
declare -A own
for row in "prog_small $small" "prog $n" "prog_big $big"; do
  read -r f m <<< "$row"
  own[$m]=$(cat "$data/$f".out.* | field msgs_per_s | median)
  per=$(cat "$data/$f".out.* | awk -v m="$m" '{
    s = p = ""
    for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "rss_start_kib") s = kv[2]; if (kv[1] == "send_peak_kib") p = kv[2] }
    if (s != "" && p != "" && p >= 0) printf "%.1f\n", (p - s) * 1024 / m }')
  mid=$(cat "$data/$f".out.* | field rss_start_kib | median)
  peak=$(cat "$data/$f".out.* | field send_peak_kib | median)
  printf '%-10s %-24s %-24s %-22s %s\n' "$m" "$(cat "$data/$f".out.* | field msgs_per_s | summary 1)" \
    "$(rate "$f" "$m")" "$(summary 1 <<< "$per")" "$mid / $peak"
  [ "$m" = "$big" ] && big_per=$(median <<< "$per")
done
spread=$(printf '%s\n' "${own[@]}" | awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 } END { printf "%.1f", (hi / lo - 1) * 100 }')
goal "GOAL spread of the own send rate over $small/$n/$big messages (%)" "$spread" "<=" 15
goal "GOAL memory beyond the list at $big messages (bytes per message)" "${big_per:--}" "<=" 100
if [ ${#old[@]} -gt 0 ]; then
  echo
  echo "before: $ROSTREL_SENDBENCH_BEFORE"
  printf '%-60s %s\n' "before, 1 connection ($n messages)" "$(rate old "$n")"
  echo "program / before, round by round: $(paste -d' ' "$data/prog" "$data/old" | awk '{ print $5 / $1 }' | summary 2)"
  echo "before / smtplib, round by round: $(paste -d' ' "$data/old" "$data/py" | awk '{ print $5 / $1 }' | summary 2)"
  echo "before / smtp-source -s 1, round by round: $(paste -d' ' "$data/old" "$data/src" | awk '{ print $5 / $1 }' | summary 2)"
  echo "before CPU per message, us: $(awk -v n="$n" '{ printf "%.2f\n", ($3 + $4) / n * 1e6 }' "$data/old" | summary 2)"
  declare -A own_old
  for row in "old_small $small" "old $n" "old_big $big"; do
    read -r f m <<< "$row"
    own_old[$m]=$(cat "$data/$f".out.* | field msgs_per_s | median)
    printf '%-10s before, own send rate %s msgs/s\n' "$m" "$(cat "$data/$f".out.* | field msgs_per_s | summary 1)"
  done
  echo "before: spread of the own send rate (%): $(printf '%s\n' "${own_old[@]}" | awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 } END { printf "%.1f", (hi / lo - 1) * 100 }')"
fi
bad=$(cat "$data"/prog*.out.* | grep -c -v "queued=0 boxes=0" || true)
echo "program runs with a message box or a queued message: $bad"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
