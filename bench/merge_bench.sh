#!/usr/bin/env bash
# Merge fields: what a data file costs.
#
#   bench/merge_bench.sh [DATA_DIR] [RUNS] [MESSAGES] [ROWS]
#
# 1. Sending: rostrel_sendbench sends MESSAGES (default 10,000) messages
#    with merge fields in the subject and the body filled in from a data
#    file with a row for each recipient, and the same messages unmerged (the fallbacks written in the
#    text, no data file), interleaved round by round against smtp-sink, one
#    connection. Goal: merged at most 10% more time than unmerged (the
#    send's own time, round by round).
# 2. Reading: rostrel_mergebench reads a ROWS-row (default 1,000,000) data
#    file and loads a ROWS-line list (the list reader of File > Open),
#    interleaved. Goal: the data file takes at most as long as the list.
# Every figure is median [min-max] of RUNS (default 7) after a warm-up.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-mergebench}"
runs="${2:-7}"
n="${3:-10000}"
rows="${4:-1000000}"
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"

mkdir -p "$data"
. "$root/bench/lib.sh"
sendbench_program
ensure_built rostrel_mergebench
mbin="$root/build/bench/rostrel_mergebench"
. "$root/bench/smtp_sink.sh"
find_smtp_sink
[ -n "$sink" ] || { echo "smtp-sink not found (package postfix)" >&2; exit 1; }

# make_csv IN OUT: a data file with a row for each line of IN (every tenth
# city quoted with a comma, every hundredth row's note over two lines).
make_csv() {
  tr -d '\r' < "$1" | awk 'BEGIN { print "email,first_name,last_name,city,note" }
    { split($0, p, "@"); split(p[1], q, /[._-]/)
      city = (NR % 10 == 0) ? "\"Oslo, Norway\"" : "Bern"
      note = (NR % 100 == 0) ? "\"two\r\nlines\"" : "plain"
      printf "%s,%s,%s,%s,%s\r\n", $0, q[1], (q[2] == "" ? "" : q[2]), city, note }' > "$2"
}
# The list and its data file; the recipients of the send and theirs.
list="$data/list_$rows.txt"
csv="$data/data_$rows.csv"
[ -s "$list" ] || /usr/bin/python3 "$bd/gen_list.py" "$rows" "$list" 2>/dev/null
[ -s "$csv" ] || make_csv "$list" "$csv"
rcpts="$data/rcpts_$n.txt"
[ -s "$rcpts" ] || write_recipients "$list" "$rcpts"
sendcsv="$data/send_$n.csv"
head -n "$n" "$rcpts" > "$data/send_rcpts.txt"
make_csv "$data/send_rcpts.txt" "$sendcsv"

start_smtp_sink
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"
for f in merged plain csv lst; do
  rm -f "$data/$f" "$data/$f".*
  : > "$data/$f"
done

echo "Merge fields: $bin, $mbin"
echo "$runs rounds after a warm-up, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; figures: median [min-max]"
warm_up "$bin" --unmerged "$port" "$rcpts" "$n"
warm_up "$bin" --merge "$sendcsv" "$port" "$rcpts" "$n"
warm_up "$mbin" csv "$csv"
warm_up "$mbin" list "$list"
for ((i = 0; i < runs; i++)); do
  timed_cpu "$data/plain" "$bin" --unmerged "$port" "$rcpts" "$n"
  timed_cpu "$data/merged" "$bin" --merge "$sendcsv" "$port" "$rcpts" "$n"
  timed "$data/lst" "$mbin" list "$list"
  timed "$data/csv" "$mbin" csv "$csv"
done

own() { cat "$data/$1".out.* | field seconds; }
echo "send of $n messages, own time (s): unmerged $(own plain | summary 3), merged $(own merged | summary 3)"
ratio=$(paste -d' ' <(own merged) <(own plain) | awk '{ printf "%.2f\n", ($1 / $2 - 1) * 100 }')
echo "merged over unmerged, round by round (%): $(summary 1 <<< "$ratio")"
goal "GOAL merged send time over unmerged (%)" "$(stats <<< "$ratio" | cut -d' ' -f1)" "<=" 10
echo "reading $rows rows (s): list $(own lst | summary 3), data file $(own csv | summary 3)"
echo "peak memory (KiB): list $(cat "$data"/lst.out.* | field peak_kib | summary 0), data file $(cat "$data"/csv.out.* | field peak_kib | summary 0)"
r=$(paste -d' ' <(own csv) <(own lst) | awk '{ printf "%.3f\n", $1 / $2 }')
echo "data file / list, round by round: $(summary 2 <<< "$r")"
goal "GOAL reading the data file / loading the list (x)" "$(stats <<< "$r" | cut -d' ' -f1)" "<=" 1.0
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
