#!/usr/bin/env bash
# Times the address list operations through the real main window
# (rostrel_windowbench, offscreen) against anchors on the same generated
# lists, in one run:
#
#   bench/list_bench.sh [DATA_DIR] [RUNS] [BIG_LINES]
#
# The list generator comes from ../shared/benchdata beside the project
# folder, or from $ROSTREL_BENCHDATA. BIG_LINES (default 5000000, 0 to skip)
# is the size of the large list loaded for the responsiveness figures.
#
# Program and anchor run interleaved (anchor, program, anchor, program, ...)
# after one warm-up run of each, so that a change of the machine's load hits
# both alike; each figure is the median of RUNS (default 5) with the minimum
# and the maximum beside it, and the ratio is taken pair by pair.
#
# Start is whole process against whole process, up to the list shown with
# its count: the program given the list on its command line. Load is timed
# from File > Open's command to the list shown with its count (the whole
# process is printed beside it); "filter off" against `LC_ALL=C sort -f`
# (the program keeps the duplicates), "filter on" against
# `LC_ALL=C sort -f -u`, whole processes. For the other operations
# the program prints the time of the operation alone, from the command to
# the list shown again, and that is compared to `sort -f -u`'s whole
# process; Filter and Show Only to grep's on the same file; the search box
# to its absolute goal of 50 ms. Every row shows the longest time the
# window's event loop did not run during the operation (goal 50 ms). Peak
# memory is /usr/bin/time's %M minus the footprint of loading a one-line
# list.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-bench}"
runs="${2:-5}"
big_lines="${3:-5000000}"
bin="$root/build/bench/rostrel_windowbench"
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"
gen="$bd/gen_list.py"

mkdir -p "$data"
. "$root/bench/lib.sh"
ensure_built rostrel_windowbench
[ -s "$data/list1m.txt" ] || /usr/bin/python3 "$gen" 1000000 "$data/list1m.txt"
[ -s "$data/list100k.txt" ] || /usr/bin/python3 "$gen" 100000 "$data/list100k.txt" --seed 2
if [ "$big_lines" -gt 0 ] && [ ! -s "$data/list_big_$big_lines.txt" ]; then
  /usr/bin/python3 "$gen" "$big_lines" "$data/list_big_$big_lines.txt"
fi
printf 'one@example.com\r\n' > "$data/one.txt"
# 10,000 remove requests: 9,000 addresses of the list (every other one in
# upper case) and 1,000 addresses it does not hold. (A line such as "name@"
# offers every entry of the list as similar: that costs a dialog of a
# million rows each, and is left out here.)
if [ ! -s "$data/removes10k.txt" ]; then
  awk 'NR % 100 == 0 && n < 9000 { sub(/\r$/, ""); if ($0 !~ /^[^ ]+@[^ ]+\.[^ ]+$/) next;
       n++; print (n % 2 ? toupper($0) : $0) "\r" }' "$data/list1m.txt" > "$data/removes10k.txt"
  awk 'BEGIN { for (i = 0; i < 1000; i++) printf "zz-absent-%d@nowhere.invalid\r\n", i }' \
    >> "$data/removes10k.txt"
fi
# Exact remove requests as many as the list's lines: every address of the
# 1M list once (case ignored), each one taking an entry off.
if [ ! -s "$data/removes_exact.txt" ]; then
  awk '{ sub(/\r$/, ""); gsub(/^[ \t]+|[ \t]+$/, "") }
       $0 ~ /^[^ ]+@[^ ]+\.[^ ]+$/ && !seen[tolower($0)]++ { print $0 "\r" }' \
    "$data/list1m.txt" > "$data/removes_exact.txt"
fi
# One line of 1 GB (a sparse file: no disk taken) before one address.
if [ ! -s "$data/removes_1g_line.txt" ]; then
  truncate -s 1G "$data/removes_1g_line.txt"
  printf '\r\none@example.com\r\n' >> "$data/removes_1g_line.txt"
fi
list="$data/list1m.txt"
big="$data/list_big_$big_lines.txt"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$data}"


# once NAME CMD...: one timed run of CMD; appends its wall seconds, peak KiB,
# op_seconds and longest_stall (if printed) to NAME.wall, .rss, .op, .stall.
once() {
  local name="$1"; shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$data/$name.time" "$@" >/dev/null 2>"$data/$name.err"
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", (e - s) / 1e9 }' >> "$data/$name.wall"
  tail -n 1 "$data/$name.time" >> "$data/$name.rss"
  grep -o 'op_seconds=[0-9.]*' "$data/$name.err" | cut -d= -f2 >> "$data/$name.op" || true
  grep -o 'longest_stall=[0-9.]*' "$data/$name.err" | cut -d= -f2 >> "$data/$name.stall" || true
}

# pair NAME ANCHOR PROGRAM...: ANCHOR (one shell command) and PROGRAM run in
# turn, one warm-up each first. Sets a (anchor wall), p (program wall),
# op (program's own figure), st (longest stall), rss (program's median peak
# KiB) as "median min max", and the ratios program/anchor pair by pair in
# rw (whole process) and ro (operation alone).
pair() {
  local name="$1" anchor="$2"; shift 2
  local i
  rm -f "$data/$name".{wall,rss,op,stall} "$data/$name.anchor".{wall,rss,op,stall}
  sh -c "$anchor" >/dev/null 2>&1
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    once "$name.anchor" sh -c "$anchor"
    once "$name" "$@"
  done
  a=$(stats < "$data/$name.anchor.wall")
  p=$(stats < "$data/$name.wall")
  op=$(stats < "$data/$name.op")
  st=$(stats < "$data/$name.stall")
  rss=$(stats < "$data/$name.rss")
  rw=$(paste "$data/$name.wall" "$data/$name.anchor.wall" | awk '{ print $1 / $2 }' | stats)
  ro=$(paste "$data/$name.op" "$data/$name.anchor.wall" | awk 'NF == 2 { print $1 / $2 }' | stats)
}

alone() { # NAME PROGRAM...: the program only, one warm-up first
  local name="$1"; shift
  local i
  rm -f "$data/$name".{wall,rss,op,stall}
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do once "$name" "$@"; done
  p=$(stats < "$data/$name.wall")
  op=$(stats < "$data/$name.op")
  st=$(stats < "$data/$name.stall")
  rss=$(stats < "$data/$name.rss")
}

first() { echo "${1%% *}"; }
verdict() { # "ok" or "MISSED" against goal $2 ("-": no goal)
  [ "$2" = - ] && { echo -; return; }
  awk -v r="$(first "$1")" -v t="$2" 'BEGIN { print (r <= t) ? "ok" : "MISSED" }'
}

size=$(stat -c %s "$list")
echo "list: $list ($size bytes), runs: $runs interleaved with the anchor, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo "figures: median [min-max]; ratio = program / anchor, pair by pair; stall = longest time the event loop did not run"

alone empty "$bin" load "$data/one.txt" off
empty_rss=$(first "$rss")
echo "footprint of the window with a one-line list: $((empty_rss / 1024)) MiB, $(spread "$p") s whole process"
echo
printf '%-30s %-28s %-26s %-12s %-22s %6s %-7s %-24s %-7s %s\n' operation "program s" "anchor s" anchor ratio goal result "stall s" result "peak above empty"

# row NAME KIND(wall|op) ANCHOR-NAME GOAL [FILE-SIZE]: prints the row of the last pair.
row() {
  local fig ratio fsize="${5:-$size}"
  if [ "$2" = wall ]; then fig=$p; ratio=$rw; else fig=$op; ratio=$ro; fi
  local m=$(($(first "$rss") - empty_rss))
  printf '%-30s %-28s %-26s %-12s %-22s %6s %-7s %-24s %-7s %s MiB (%.2f x file)\n' "$1" "$(spread "$fig") $2" \
    "$(spread "$a")" "$3" "$(spread "$ratio")" "$4" "$(verdict "$ratio" "$4")" \
    "$(spread "$st")" "$(verdict "$st" 0.050)" "$((m / 1024))" \
    "$(awk -v m="$m" -v s="$fsize" 'BEGIN { print m * 1024 / s }')"
}

sortf="LC_ALL=C exec sort -f '$list' > '$data/sort.out'"
sortfu="LC_ALL=C exec sort -f -u '$list' > '$data/sortu.out'"
pair start_on "$sortfu" "$bin" start "$list" on;  row "start with the list, filter on" wall "sort -f -u" 0.5
# Load: from the command to the list shown with its count (what the user
# waits for), and the whole process with its start-up beside it.
pair load_off "$sortf" "$bin" load "$list" off
row "load, filter off" op "sort -f" 0.35
row "  whole process" wall "sort -f" -
pair load_on "$sortfu" "$bin" load "$list" on
row "load, filter on" op "sort -f -u" 0.35
row "  whole process" wall "sort -f -u" -
pair paste "$sortfu" "$bin" paste "$list" "$data/list100k.txt" on
row "paste 100k into 1M (filter)" op "sort -f -u" 0.25
pair dedupe "$sortfu" "$bin" dedupe "$list";      row "remove duplicates" op "sort -f -u" 0.25
pair deleteall "$sortfu" "$bin" deleteall "$list"; row "select all + delete" op "sort -f -u" 0.25
pair save "$sortfu" "$bin" save "$list" "$data/saved.txt"; row "save" op "sort -f -u" 0.15
# Remove requests against the program's own load of the list.
pair removes "exec '$bin' load '$list' off" "$bin" removes "$list" "$data/removes10k.txt"
row "remove requests, 10k lines" op "load 1M" 1
# Exact requests as many as the list's lines against loading a list of the
# same size (the request file itself): goal, no slower than that load.
exact_lines=$(wc -l < "$data/removes_exact.txt")
pair removes_exact "exec '$bin' load '$data/removes_exact.txt' off" "$bin" removes "$list" "$data/removes_exact.txt"
row "remove requests, ${exact_lines} exact" op "load same size" 1 "$(stat -c %s "$data/removes_exact.txt")"
echo "  requests per second: $(awk -v n="$exact_lines" -v t="$(first "$op")" 'BEGIN { printf "%.0f", n / t }')"
# A request line of 1 GB is not held: peak memory against loading the list
# alone (goal: within 64 MiB of it).
pair removes_1g "exec '$bin' load '$list' off" "$bin" removes "$list" "$data/removes_1g_line.txt"
row "remove file with a 1 GB line" op "load 1M" - "$(stat -c %s "$data/removes_1g_line.txt")"

# Filter and Show Only against grep on the same file (grep must read it; the
# list is already in memory), output to a file as grep stops early on /dev/null.
pair filter "exec grep -F -i -v gmail '$list' > '$data/grepv.out'" "$bin" filter "$list" gmail
row "filter gmail" op "grep -F -i -v" 1
pair showonly "exec grep -F -i gmail '$list' > '$data/grep.out'" "$bin" showonly "$list" gmail
row "show only gmail" op "grep -F -i" 1
alone prefix "$bin" prefix "$list"
printf '%-30s %-28s %-26s %-12s %-22s %6s %-7s %-24s %-7s %s\n' "search box, slowest key" \
  "$(spread "$op") op" - "(absolute)" - 0.050 "$(verdict "$op" 0.050)" "$(spread "$st")" "$(verdict "$st" 0.050)" -

if [ "$big_lines" -gt 0 ]; then
  bsize=$(stat -c %s "$big")
  echo
  echo "large list: $big ($bsize bytes)"
  pair big_off "LC_ALL=C exec sort -f '$big' > '$data/sort.out'" "$bin" load "$big" off
  row "load $big_lines, filter off" op "sort -f" 0.35 "$bsize"
  row "  whole process" wall "sort -f" - "$bsize"
  pair big_on "LC_ALL=C exec sort -f -u '$big' > '$data/sortu.out'" "$bin" load "$big" on
  row "load $big_lines, filter on" op "sort -f -u" 0.35 "$bsize"
  row "  whole process" wall "sort -f -u" - "$bsize"
fi

echo
echo "wall = whole process up to the list shown; op = the operation alone, from its command to the list shown again."
echo "memory goal: peak above the one-line footprint <= 2 x file size during a 1M load."
echo "filter / show only: ratio is to grep's whole-process time on the same file (goal <= 1)."
