#!/usr/bin/env bash
# Times the address list operations of rostrel_listbench against anchors on
# the same generated list, in one run:
#
#   bench/list_bench.sh [DATA_DIR] [RUNS]
#
# The list generator comes from ../shared/benchdata beside the project
# folder, or from $ROSTREL_BENCHDATA.
#
# Program and anchor run interleaved (anchor, program, anchor, program, ...)
# after one warm-up run of each, so that a change of the machine's load hits
# both alike; each figure is the median of RUNS (default 5) with the minimum
# and the maximum beside it, and the ratio is taken pair by pair.
# Load is whole process against whole process: "filter off" against
# `LC_ALL=C sort -f` (the program keeps the duplicates), "filter on" against
# `LC_ALL=C sort -f -u`. For save, remove duplicates, select all + delete and
# paste the program prints the time of the operation alone, and that is
# compared to `sort -f -u`'s whole process. Filter and Show Only are compared
# with grep on the same file, and the search box's prefix look-up with its
# absolute goal of 50 ms. Peak memory is /usr/bin/time's %M minus the
# footprint of loading an empty list.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-bench}"
runs="${2:-5}"
bin="$root/build/bench/rostrel_listbench"
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"
gen="$bd/gen_list.py"

mkdir -p "$data"
if [ ! -x "$bin" ]; then
  cmake -S "$root" -B "$root/build" >/dev/null
  cmake --build "$root/build" --target rostrel_listbench -j2 >/dev/null
fi
[ -s "$data/list1m.txt" ] || /usr/bin/python3 "$gen" 1000000 "$data/list1m.txt"
[ -s "$data/list100k.txt" ] || /usr/bin/python3 "$gen" 100000 "$data/list100k.txt"
printf '\r\n' > "$data/empty.txt"
list="$data/list1m.txt"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"

# stats: "median min max" of the numbers on standard input.
stats() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "- - -"; else print v[int((NR + 1) / 2)], v[1], v[NR] }'
}
# spread "median min max" [digits]: "median [min-max]".
spread() {
  awk -v d="${2:-3}" -v s="$1" 'BEGIN { split(s, v, " ");
    if (v[1] == "-") print "-"; else printf "%.*f [%.*f-%.*f]", d, v[1], d, v[2], d, v[3] }'
}

# once NAME CMD...: one timed run of CMD; appends its wall seconds, peak KiB
# and op_seconds (if printed) to NAME.wall, NAME.rss and NAME.op.
once() {
  local name="$1"; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$data/$name.time" "$@" >/dev/null 2>"$data/$name.err"
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", (e - s) / 1e9 }' >> "$data/$name.wall"
  tail -n 1 "$data/$name.time" >> "$data/$name.rss"
  grep -o 'op_seconds=[0-9.]*' "$data/$name.err" | cut -d= -f2 >> "$data/$name.op" || true
}

# pair NAME ANCHOR PROGRAM...: ANCHOR (one shell command) and PROGRAM run in
# turn, one warm-up each first. Sets a (anchor wall), p (program wall),
# op (program's own figure), rss (program's median peak KiB) as
# "median min max", and the ratios program/anchor pair by pair in
# NAME.ratio_wall and NAME.ratio_op.
pair() {
  local name="$1" anchor="$2"; shift 2
  local i
  rm -f "$data/$name".{wall,rss,op} "$data/$name.anchor".{wall,rss,op}
  sh -c "$anchor" >/dev/null 2>&1
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    once "$name.anchor" sh -c "$anchor"
    once "$name" "$@"
  done
  a=$(stats < "$data/$name.anchor.wall")
  p=$(stats < "$data/$name.wall")
  op=$(stats < "$data/$name.op")
  rss=$(stats < "$data/$name.rss")
  rw=$(paste "$data/$name.wall" "$data/$name.anchor.wall" | awk '{ print $1 / $2 }' | stats)
  ro=$(paste "$data/$name.op" "$data/$name.anchor.wall" | awk 'NF == 2 { print $1 / $2 }' | stats)
}

alone() { # NAME PROGRAM...: the program only, one warm-up first
  local name="$1"; shift
  local i
  rm -f "$data/$name".{wall,rss,op}
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do once "$name" "$@"; done
  p=$(stats < "$data/$name.wall")
  op=$(stats < "$data/$name.op")
  rss=$(stats < "$data/$name.rss")
}

first() { echo "${1%% *}"; }
verdict() { awk -v r="$(first "$1")" -v t="$2" 'BEGIN { print (r <= t) ? "ok" : "MISSED" }'; }

size=$(stat -c %s "$list")
echo "list: $list ($size bytes), runs: $runs interleaved with the anchor, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo "figures: median [min-max]; ratio = program / anchor, pair by pair"

alone empty "$bin" load "$data/empty.txt" off
empty_rss=$(first "$rss")
echo "empty load footprint: $((empty_rss / 1024)) MiB, $(spread "$p") s"
echo
printf '%-28s %-26s %-26s %-22s %-22s %6s %-7s %s\n' operation "program s" "anchor s" anchor ratio target result "peak above empty"

# row NAME KIND(wall|op) ANCHOR-NAME TARGET: prints the row of the last pair.
row() {
  local fig ratio
  if [ "$2" = wall ]; then fig=$p; ratio=$rw; else fig=$op; ratio=$ro; fi
  local m=$(($(first "$rss") - empty_rss))
  printf '%-28s %-26s %-26s %-22s %-22s %6s %-7s %s MiB (%.2f x file)\n' "$1" "$(spread "$fig") $2" \
    "$(spread "$a")" "$3" "$(spread "$ratio")" "$4" "$(verdict "$ratio" "$4")" "$((m / 1024))" \
    "$(awk -v m="$m" -v s="$size" 'BEGIN { print m * 1024 / s }')"
}

sortf="LC_ALL=C exec sort -f '$list' > '$data/sort.out'"
sortfu="LC_ALL=C exec sort -f -u '$list' > '$data/sortu.out'"
pair load_off "$sortf" "$bin" load "$list" off;   row "load, filter off" wall "sort -f" 0.75
pair load_on "$sortfu" "$bin" load "$list" on;    row "load, filter on" wall "sort -f -u" 0.75
pair save "$sortfu" "$bin" save "$list" "$data/saved.txt"; row "save" op "sort -f -u" 0.15
pair dedupe "$sortfu" "$bin" dedupe "$list";      row "remove duplicates" op "sort -f -u" 0.25
pair deleteall "$sortfu" "$bin" deleteall "$list"; row "select all + delete" op "sort -f -u" 0.25
pair paste "$sortfu" "$bin" paste "$list" "$data/list100k.txt" on
row "paste 100k into 1M (filter)" op "sort -f -u" 0.25

# Filter and Show Only against grep on the same file (grep must read it; the
# list is already in memory), output to a file as grep stops early on /dev/null.
pair filter "exec grep -F -i -v gmail '$list' > '$data/grepv.out'" "$bin" filter "$list" gmail
row "filter gmail" op "grep -F -i -v" 1
pair showonly "exec grep -F -i gmail '$list' > '$data/grep.out'" "$bin" showonly "$list" gmail
row "show only gmail" op "grep -F -i" 1
alone prefix "$bin" prefix "$list"
printf '%-28s %-26s %-26s %-22s %-22s %6s %-7s %s\n' "search box prefix look-up" \
  "$(spread "$op") op" - "(absolute goal)" - 0.050 "$(verdict "$op" 0.050)" "slowest look-up"

echo
echo "wall = whole process; op = the operation alone, printed by the program (list loaded first)."
echo "memory goal: peak above the empty footprint <= 3 x file size."
echo "filter / show only: ratio is to grep's whole-process time on the same file (goal <= 1)."
