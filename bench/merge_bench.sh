#!/usr/bin/env bash
# Merge fields: what a data file costs.
#
#   bench/merge_bench.sh [DATA_DIR] [RUNS] [MESSAGES] [ROWS]
#
# 1. Sending: rostrel_sendbench sends MESSAGES (default 10,000) messages
#    with merge fields in the subject and the body filled in from a data
#    file with a row for each recipient, and the same messages unmerged (the fallbacks written in the
#    text, no data file), interleaved round by round against smtp-sink, one
#    connection; the unmerged fallbacks are as long as the data file's
#    values, so both sides send messages of the same size to the same
#    server. Goal: merged at most 10% more time than unmerged.
# 2. Reading: rostrel_mergebench reads a ROWS-row (default 1,000,000) data
#    file and loads a ROWS-line list (the list reader of File > Open),
#    interleaved. Goal: the data file takes at most as long as the list.
# Each side's own time is measured twice: wall time, and the CPU time of the
# process (user and system, every thread) while it ran, which the other load
# of a shared machine disturbs less; its user part, which leaves out the
# kernel's work of switching between the program and a busy server, is
# shown as well. The two sides of a round run in
# turn, the first side alternating from round to round; each goal is judged
# on the median of the round-by-round ratios, in both measures. Every figure
# is median [min-max] of RUNS (default 15) after a warm-up.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-mergebench}"
runs="${2:-15}"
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
# The send's data file: values as long as the unmerged message's fallbacks
# (first name 6, last name 5, city 4 characters), so both sides send
# messages of the same size.
sendcsv="$data/send_$n.csv"
head -n "$n" "$rcpts" | awk 'BEGIN { print "email,first_name,last_name,city" }
  { split($0, p, "@"); split(p[1], q, /[._-]/)
    printf "%s,%s,%s,Bern\r\n", $0, substr(q[1] "xxxxxx", 1, 6), substr(q[2] "yyyyy", 1, 5) }' > "$sendcsv"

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
  if ((i % 2 == 0)); then
    timed_cpu "$data/plain" "$bin" --unmerged "$port" "$rcpts" "$n"
    timed_cpu "$data/merged" "$bin" --merge "$sendcsv" "$port" "$rcpts" "$n"
    timed "$data/lst" "$mbin" list "$list"
    timed "$data/csv" "$mbin" csv "$csv"
  else
    timed_cpu "$data/merged" "$bin" --merge "$sendcsv" "$port" "$rcpts" "$n"
    timed_cpu "$data/plain" "$bin" --unmerged "$port" "$rcpts" "$n"
    timed "$data/csv" "$mbin" csv "$csv"
    timed "$data/lst" "$mbin" list "$list"
  fi
done

# own SIDE MEASURE: each round's figure (MEASURE seconds or cpu_seconds), in round order.
own() {
  for ((k = 0; k < runs; k++)); do
    awk -v key="$2=" '{ for (i = 1; i <= NF; i++) if (index($i, key) == 1) print substr($i, length(key) + 1) }' "$data/$1.out.$k"
  done
}
# over A B MEASURE: round by round, how much more A took than B (%).
over() { paste -d' ' <(own "$1" "$3") <(own "$2" "$3") | awk '{ printf "%.2f\n", ($1 / $2 - 1) * 100 }'; }
# times A B MEASURE: round by round, A's time over B's.
times() { paste -d' ' <(own "$1" "$3") <(own "$2" "$3") | awk '{ printf "%.3f\n", $1 / $2 }'; }

echo "send of $n messages (s): wall unmerged $(own plain seconds | summary 3), merged $(own merged seconds | summary 3)"
echo "                          cpu  unmerged $(own plain cpu_seconds | summary 3), merged $(own merged cpu_seconds | summary 3)"
echo "                          user unmerged $(own plain user_seconds | summary 3), merged $(own merged user_seconds | summary 3)"
echo "merged over unmerged, round by round (%): wall $(over merged plain seconds | summary 1), cpu $(over merged plain cpu_seconds | summary 1), user $(over merged plain user_seconds | summary 1)"
echo "  per round, wall: $(over merged plain seconds | tr '\n' ' ')"
echo "  per round, cpu:  $(over merged plain cpu_seconds | tr '\n' ' ')"
echo "  per round, user: $(over merged plain user_seconds | tr '\n' ' ')"
goal "GOAL merged send cpu time over unmerged (%)" "$(over merged plain cpu_seconds | stats | cut -d' ' -f1)" "<=" 10
goal "GOAL merged send wall time over unmerged (%)" "$(over merged plain seconds | stats | cut -d' ' -f1)" "<=" 10
echo "reading $rows rows (s): wall list $(own lst seconds | summary 3), data file $(own csv seconds | summary 3)"
echo "                        cpu  list $(own lst cpu_seconds | summary 3), data file $(own csv cpu_seconds | summary 3)"
echo "peak memory (KiB): list $(cat "$data"/lst.out.* | field peak_kib | summary 0), data file $(cat "$data"/csv.out.* | field peak_kib | summary 0)"
echo "data file / list, round by round: wall $(times csv lst seconds | summary 2), cpu $(times csv lst cpu_seconds | summary 2)"
echo "  per round, cpu: $(times csv lst cpu_seconds | tr '\n' ' ')"
goal "GOAL reading the data file / loading the list, cpu (x)" "$(times csv lst cpu_seconds | stats | cut -d' ' -f1)" "<=" 1.0
goal "GOAL reading the data file / loading the list, wall (x)" "$(times csv lst seconds | stats | cut -d' ' -f1)" "<=" 1.0
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
