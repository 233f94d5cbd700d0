#!/usr/bin/env bash
# Times two builds of the benchmark programs against each other, whole
# process against whole process, interleaved (old, new, old, new, ...), so
# that a change can show it costs no speed:
#
#   bench/compare_builds.sh NEW_BENCH_DIR OLD_BENCH_DIR [DATA_DIR] [RUNS]
#
# The bench dirs hold rostrel_windowbench and rostrel_sendbench (build/bench
# of each tree). Each row prints the wall
# seconds of both as median [min-max], their peak memory, and the ratio
# new/old taken pair by pair (below 1 is faster). The list comes from
# ../shared/benchdata beside the project folder, or from $ROSTREL_BENCHDATA.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
new="$1"
old="$2"
data="${3:-/tmp/rostrel-compare}"
runs="${4:-7}"
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"

mkdir -p "$data"
[ -s "$data/list1m.txt" ] || /usr/bin/python3 "$bd/gen_list.py" 1000000 "$data/list1m.txt"
[ -s "$data/list100k.txt" ] || /usr/bin/python3 "$bd/gen_list.py" 100000 "$data/list100k.txt"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"
list="$data/list1m.txt"

. "$root/bench/lib.sh"

# compare WHAT PROGRAM ARGS...: one warm-up each, then RUNS pairs
compare() {
  local what="$1" prog="$2"; shift 2
  local a="$data/new.runs" b="$data/old.runs" i
  rm -f "$a".out.* "$b".out.*
  : > "$a"; : > "$b"
  "$old/$prog" "$@" > /dev/null 2>&1 || true
  "$new/$prog" "$@" > /dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    timed "$b" "$old/$prog" "$@"
    timed "$a" "$new/$prog" "$@"
  done
  printf '%-36s new %s s, %s MiB   old %s s, %s MiB   new/old %s\n' "$what" \
    "$(cut -d' ' -f1 "$a" | summary)" "$(cut -d' ' -f2 "$a" | awk '{ print $1 / 1024 }' | summary)" \
    "$(cut -d' ' -f1 "$b" | summary)" "$(cut -d' ' -f2 "$b" | awk '{ print $1 / 1024 }' | summary)" \
    "$(paste -d' ' "$a" "$b" | awk '{ print $1 / $3 }' | summary)"
}

echo "runs: $runs pairs, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg); figures: median [min-max]"
compare "load 1M, duplicate filter off" rostrel_windowbench load "$list" off
compare "load 1M, duplicate filter on" rostrel_windowbench load "$list" on
compare "save 1M" rostrel_windowbench save "$list" "$data/out.txt"
compare "remove duplicates 1M" rostrel_windowbench dedupe "$list"
compare "select all + delete 1M" rostrel_windowbench deleteall "$list"
compare "paste 100k into 1M" rostrel_windowbench paste "$list" "$data/list100k.txt" off
compare "filter 1M" rostrel_windowbench filter "$list" example

# Send Mail: 10,000 messages to Postfix's smtp-sink on loopback.
. "$root/bench/smtp_sink.sh"
find_smtp_sink
if [ -z "$sink" ]; then
  echo "smtp-sink not found (package postfix): send not compared"
  exit 0
fi
write_recipients "$data/list100k.txt" "$data/rcpts40k.txt"
start_smtp_sink
compare "send 10,000 messages" rostrel_sendbench "$port" "$data/rcpts40k.txt" 10000
