#!/usr/bin/env bash
# Times Send Mail against a real MTA on loopback: a Postfix instance of the
# script's own (bench/postfix_server.sh: its configuration, queue and log
# under DATA_DIR/postfix, free loopback ports, the system's instance left
# alone), whose submission listener requires STARTTLS and then AUTH (SASL
# through a Dovecot auth service of its own) and delivers every message to
# the discard transport. Needs root (or sudo).
#
#   bench/postfix_bench.sh [DATA_DIR] [RUNS] [MESSAGES]
#
# The program is $ROSTREL_SENDBENCH, else this tree's build/bench one. The
# list generator comes from ../shared/benchdata beside the project folder,
# or from $ROSTREL_BENCHDATA.
#
# Each round (RUNS, default 7, after a warm-up of 200 messages each) runs
# in turn, MESSAGES (default 10,000) each, timed as whole processes:
# bench/smtplib_send.py with STARTTLS and AUTH over one connection, the
# program (STARTTLS, AUTH, one connection) and `smtp-source -s 1 -m
# MESSAGES -l 2048` on Postfix's plain listener (it speaks no TLS); all send
# a ~2 KB message; the program once more over 4 connections (the profile's
# "Connections at once"; no goal). Between runs the queue is left to
# empty, so no run pays for the deliveries of the one before. Figures are
# median [min-max], the ratios taken round by round. Goals: the program at least 1.5 x smtplib
# and at least 1.0 x smtp-source -s 1. With strace installed, one more
# run of the program shows how much of each message's cycle is the
# server's (bench/reply_wait_share.py): the bound of any one-connection
# client against this Postfix.
#
# Correctness, from Postfix's log: for each program run, the recipients of
# the "status=sent" deliveries equal the first MESSAGES recipients of the
# list, each exactly once, and every message came in authenticated; for
# the anchors, MESSAGES deliveries per run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-postfixbench}"
runs="${2:-7}"
n="${3:-10000}"
size=2048
warm=$((n < 200 ? n : 200))
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"

mkdir -p "$data"
. "$root/bench/lib.sh"
sendbench_program
. "$root/bench/smtp_sink.sh"
. "$root/bench/postfix_server.sh"
[ -x /usr/sbin/postfix ] && [ -x /usr/sbin/dovecot ] && [ -x /usr/sbin/smtp-source ] || {
  echo "postfix and dovecot-core are needed (scripts/packages-bench.txt)" >&2
  exit 1
}
distinct_recipients "$data" "$bd/gen_list.py" "$n"
rcpts="$data/rcpts_$n.txt"
trap stop_postfix EXIT
trap 'exit 130' INT TERM
start_postfix "$data"
export ROSTREL_BENCH_PASSWORD="$pf_password"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"

py=(/usr/bin/python3 "$root/bench/smtplib_send.py" 127.0.0.1 "$pf_submission" "$rcpts"
    --starttls --user "$pf_user" --cafile "$pf_cert" --size "$size")
prog=("$bin" --tls starttls --user "$pf_user" --cert "$pf_cert" "$pf_submission" "$rcpts")
# $ROSTREL_SENDBENCH_BEFORE: an earlier build's bench program, run in each
# round beside this one (the before and after of one run).
old=()
[ -n "${ROSTREL_SENDBENCH_BEFORE:-}" ] &&
  old=("$ROSTREL_SENDBENCH_BEFORE" --tls starttls --user "$pf_user" --cert "$pf_cert" "$pf_submission" "$rcpts")
src=(/usr/sbin/smtp-source -s 1 -l "$size" -f news@bench.example -t bench@example.com)

for f in py prog prog4 src old; do
  rm -f "$data/$f" "$data/$f".*
  : > "$data/$f"
done
: > "$data/load"
: > "$data/checks"
head -n "$n" "$rcpts" | sort > "$data/want"

# log_size: bytes in Postfix's log now.
log_size() { as_root stat -c %s "$pf_log"; }

# check NAME OFFSET: waits until the run's messages have left the queue and
# their deliveries are logged, then checks the log from OFFSET on; appends
# one line to DATA/checks and "sent size_mean" to DATA/NAME.check.
check() {
  local name="$1" off="$2" seg="$data/$1.log" sent=0 auth rejected verdict
  wait_queue_empty 600 || echo "$name: the queue did not empty" >&2
  for _ in $(seq 600); do
    as_root tail -c +$((off + 1)) "$pf_log" > "$seg"
    sent=$(grep -c 'status=sent' "$seg" || true)
    [ "$sent" -ge "$n" ] && break
    sleep 0.1
  done
  auth=$(grep -c 'client=.*sasl_username=' "$seg" || true)
  rejected=$(grep -c -E 'NOQUEUE|(warning|error|fatal|panic):|status=(deferred|bounced)' "$seg" || true)
  verdict=ok
  [ "$sent" -eq "$n" ] && [ "$rejected" -eq 0 ] || verdict=BAD
  if [ "$name" = prog ] || [ "$name" = prog4 ] || [ "$name" = old ]; then
    grep 'status=sent' "$seg" | grep -o ' to=<[^>]*>' | sed 's/^ to=<//; s/>$//' | sort > "$data/got"
    cmp -s "$data/got" "$data/want" || verdict=BAD
    [ "$auth" -eq "$n" ] || verdict=BAD
  fi
  echo "$name: deliveries $sent, authenticated $auth, refused/warnings $rejected: $verdict" >> "$data/checks"
  echo "$sent $(grep -o 'size=[0-9]*' "$seg" | cut -d= -f2 | awk '{ s += $1 } END { printf "%.0f", NR ? s / NR : 0 }')" >> "$data/$name.check"
}

# run NAME CMD...: one timed run and its check.
run() {
  local name="$1" off
  shift
  wait_queue_empty 600
  off=$(log_size)
  timed_cpu "$data/$name" "$@"
  check "$name" "$off"
}

echo "Send Mail to Postfix $(/usr/sbin/postconf -c "$pf_dir/etc" -h mail_version) on loopback: submission :$pf_submission (STARTTLS + AUTH required), plain :$pf_plain (smtp-source); delivery: discard"
echo "program: $bin"
echo "$n messages, $runs rounds after a warm-up, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; figures: median [min-max]"
warm_up "${py[@]}" "$warm"
warm_up "${prog[@]}" "$warm" "$size"
[ ${#old[@]} -eq 0 ] || warm_up "${old[@]}" "$warm" "$size"
warm_up "${src[@]}" -m "$warm" "127.0.0.1:$pf_plain"
for ((i = 0; i < runs; i++)); do
  run py "${py[@]}" "$n"
  run prog "${prog[@]}" "$n" "$size"
  run prog4 "${prog[@]}" "$n" "$size" 4
  [ ${#old[@]} -eq 0 ] || run old "${old[@]}" "$n" "$size"
  run src "${src[@]}" -m "$n" "127.0.0.1:$pf_plain"
  load1 >> "$data/load"
done
wait_queue_empty 600 || true

rate() { awk -v n="$n" '{ print n / $1 }' "$data/$1" | summary 1; }
median() { stats | cut -d' ' -f1; }
msize() { cut -d' ' -f2 "$data/$1.check" | median; }
printf '%-64s %-24s %s\n' "what ($n messages)" "msgs/s (whole process)" "mean size in Postfix, bytes"
printf '%-64s %-24s %s\n' "smtplib_send.py, STARTTLS + AUTH, one connection" "$(rate py)" "$(msize py)"
printf '%-64s %-24s %s\n' "rostrel_sendbench, STARTTLS + AUTH, 1 connection" "$(rate prog)" "$(msize prog)"
printf '%-64s %-24s %s\n' "  its own send time only" "$(cat "$data"/prog.out.* | field msgs_per_s | summary 1)" ""
printf '%-64s %-24s %s\n' "rostrel_sendbench, STARTTLS + AUTH, 4 connections (no goal)" "$(rate prog4)" "$(msize prog4)"
printf '%-64s %-24s %s\n' "smtp-source -s 1 -m $n -l $size (plain listener)" "$(rate src)" "$(msize src)"
echo "load (1 min) at the end of each round: $(summary 2 < "$data/load")"
r_py=$(paste -d' ' "$data/prog" "$data/py" | awk '{ print $5 / $1 }')
r_src=$(paste -d' ' "$data/prog" "$data/src" | awk '{ print $5 / $1 }')
echo "program / smtplib, round by round: $(summary 3 <<< "$r_py")"
echo "program / smtp-source -s 1, round by round: $(summary 3 <<< "$r_src")"
echo "program with 4 connections / smtplib (no goal), round by round: $(paste -d' ' "$data/prog4" "$data/py" | awk '{ print $5 / $1 }' | summary 3)"
goal "GOAL program vs smtplib with STARTTLS + AUTH (x)" "$(median <<< "$r_py")" ">=" 1.5
goal "GOAL program vs smtp-source -s 1 (x)" "$(median <<< "$r_src")" ">=" 1.0
cpu=$(awk -v n="$n" '{ printf "%.2f\n", ($3 + $4) / n * 1e6 }' "$data/prog")
echo "program CPU (user+sys of the whole process) per message, us: $(summary 2 <<< "$cpu")"
if [ ${#old[@]} -gt 0 ]; then
  printf '%-64s %s\n' "before: $ROSTREL_SENDBENCH_BEFORE" "$(rate old)"
  r_old=$(paste -d' ' "$data/prog" "$data/old" | awk '{ print $5 / $1 }')
  echo "program / before, round by round: $(summary 2 <<< "$r_old")"
  echo "before / smtplib, round by round: $(paste -d' ' "$data/old" "$data/py" | awk '{ print $5 / $1 }' | summary 3)"
  echo "before / smtp-source -s 1, round by round: $(paste -d' ' "$data/old" "$data/src" | awk '{ print $5 / $1 }' | summary 3)"
  echo "before CPU per message, us: $(awk -v n="$n" '{ printf "%.2f\n", ($3 + $4) / n * 1e6 }' "$data/old" | summary 2)"
fi
if command -v strace > /dev/null; then
  # One more run of the program under strace: how much of each message's
  # cycle is the server's (bench/reply_wait_share.py). strace slows the
  # client, so the client's part shown is an upper bound.
  wait_queue_empty 600 || true
  strace -f -ttt -e trace=sendto,recvfrom -o "$data/prog.strace" "${prog[@]}" "$n" "$size" > /dev/null
  echo "where one connection's time goes (one more run, under strace):"
  /usr/bin/python3 "$root/bench/reply_wait_share.py" "$data/prog.strace" | sed 's/^/  /'
  rm -f "$data/prog.strace"
fi
bad=$(grep -c -v ': ok$' "$data/checks" || true)
echo "correctness ($(wc -l < "$data/checks") runs checked in Postfix's log): $( [ "$bad" -eq 0 ] && echo "every run ok: each program run delivered to each of the $n recipients exactly once, all authenticated" || echo "$bad runs BAD:"; grep -v ': ok$' "$data/checks" || true)"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
