#!/usr/bin/env bash
# Times the address list operations of rostrel_listbench against
# `LC_ALL=C sort -f -u` on the same generated list, side by side in one run.
#
#   bench/list_bench.sh [DATA_DIR] [RUNS]
#
# The list generator comes from ../shared/benchdata beside the project
# folder, or from $ROSTREL_BENCHDATA.
#
# Whole processes are timed from outside (median of RUNS, default 5, after one
# warm-up run). Load is compared as a whole process; for save, remove
# duplicates, select all + delete and paste the program prints the time of
# the operation alone, and that is compared to sort's whole-process time.
# Peak memory is /usr/bin/time's %M minus the footprint of loading an empty
# list. Filter and Show Only are compared with grep on the same file, and the
# search box's prefix look-up with its absolute goal of 50 ms.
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

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run NAME CMD...: one warm-up, then $runs timed runs. Sets wall (median
# seconds), rss (median peak KiB) and op (median op_seconds, if printed).
run() {
  local name="$1"; shift
  local walls=() rsss=() ops=() i start end
  "$@" >/dev/null 2>"$data/$name.err"
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$data/$name.rss" "$@" >/dev/null 2>"$data/$name.err"
    end=$(date +%s%N)
    walls+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }')")
    rsss+=("$(tail -n 1 "$data/$name.rss")")
    ops+=("$(grep -o 'op_seconds=[0-9.]*' "$data/$name.err" | cut -d= -f2 || true)")
  done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  rss=$(printf '%s\n' "${rsss[@]}" | median)
  op=$(printf '%s\n' "${ops[@]}" | grep . | median || true)
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "ok" : "MISSED" }'; }

size=$(stat -c %s "$list")
echo "list: $list ($size bytes), runs: $runs (median), $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

run sort sh -c "LC_ALL=C exec sort -f -u '$list' > '$data/sort.out'"
sort_wall=$wall
echo "sort -f -u (C): $sort_wall s, peak $((rss / 1024)) MiB"

run empty "$bin" load "$data/empty.txt" off
empty_rss=$rss
echo "empty load footprint: $((empty_rss / 1024)) MiB, $wall s"
echo
printf '%-28s %9s %9s %8s %7s %7s  %s\n' operation measured "sort s" ratio target result "peak above empty"
row() { # name what seconds target
  local r; r=$(ratio "$3" "$sort_wall")
  printf '%-28s %9s %9s %8s %7s %7s  %s MiB (%.2f x file)\n' "$1" "$3 $2" "$sort_wall" "$r" "$4" \
    "$(verdict "$r" "$4")" "$(((rss - empty_rss) / 1024))" \
    "$(awk -v m="$((rss - empty_rss))" -v s="$size" 'BEGIN { print m * 1024 / s }')"
}

run load_off "$bin" load "$list" off;   row "load, filter off" wall "$wall" 0.75
run load_on "$bin" load "$list" on;     row "load, filter on" wall "$wall" 0.75
run save "$bin" save "$list" "$data/saved.txt";   row "save" op "$op" 0.15
run dedupe "$bin" dedupe "$list";       row "remove duplicates" op "$op" 0.25
run deleteall "$bin" deleteall "$list"; row "select all + delete" op "$op" 0.25
run paste "$bin" paste "$list" "$data/list100k.txt" on; row "paste 100k into 1M (filter)" op "$op" 0.25

# Filter and Show Only against grep on the same file (grep must read it; the
# list is already in memory), output to a file as grep stops early on /dev/null.
run grepv sh -c "exec grep -F -i -v gmail '$list' > '$data/grepv.out'"
grepv_wall=$wall
run grep sh -c "exec grep -F -i gmail '$list' > '$data/grep.out'"
grep_wall=$wall
grow() { # name seconds anchor-name anchor-seconds
  local r; r=$(ratio "$2" "$4")
  printf '%-28s %9s %9s %8s %7s %7s  (%s)\n' "$1" "$2 op" "$4" "$r" 1 "$(verdict "$r" 1)" "$3"
}
run filter "$bin" filter "$list" gmail;     grow "filter gmail" "$op" "grep -F -i -v" "$grepv_wall"
run showonly "$bin" showonly "$list" gmail; grow "show only gmail" "$op" "grep -F -i" "$grep_wall"
run prefix "$bin" prefix "$list"
printf '%-28s %9s %9s %8s %7s %7s  (slowest look-up, absolute goal 0.050 s)\n' \
  "search box prefix look-up" "$op op" - - 0.050 "$(verdict "$op" 0.050)"

echo
echo "wall = whole process; op = the operation alone, printed by the program (list loaded first)."
echo "memory goal: peak above the empty footprint <= 3 x file size."
echo "filter / show only: ratio is to grep's whole-process time on the same file (goal <= 1)."
