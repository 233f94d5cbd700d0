# Helpers the bench scripts share; sourced, not run.

# stats: "median min max" of the numbers on standard input ("- - -" for none).
stats() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "- - -"; else print v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# spread "median min max" [DIGITS]: "median [min-max]" (3 digits unless told).
spread() {
  awk -v d="${2:-3}" -v s="$1" 'BEGIN { split(s, v, " ");
    if (v[1] == "-") print "-"; else printf "%.*f [%.*f-%.*f]", d, v[1], d, v[2], d, v[3] }'
}

# summary [DIGITS]: "median [min-max]" of the numbers on standard input.
summary() { spread "$(stats)" "${1:-3}"; }

# field NAME: every value printed as NAME=... in the text on standard input.
field() { grep -o "$1=[0-9.]*" | cut -d= -f2 || true; }

# wall CMD...: seconds of one whole run of CMD (its output is dropped).
wall() {
  local s e
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1
  e=$(date +%s%N)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f\n", (e - s) / 1e9 }'
}

# timed FILE CMD...: one whole run of CMD; appends "wall_seconds peak_KiB" to
# FILE and keeps CMD's standard output in FILE.out.N (N counts the runs).
timed() {
  local out="$1"; shift
  local s e k
  k=$(wc -l < "$out")
  s=$(date +%s%N)
  /usr/bin/time -f %M -o "$out.time" "$@" > "$out.out.$k" || { echo "failed: $*" >&2; return 1; }
  e=$(date +%s%N)
  echo "$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", (e - s) / 1e9 }') $(tail -n 1 "$out.time")" >> "$out"
}

# ensure_built TARGET: builds the bench program TARGET into build/bench when
# it is missing there ($root is the project folder).
ensure_built() {
  [ -x "$root/build/bench/$1" ] && return
  cmake -S "$root" -B "$root/build" >/dev/null
  cmake --build "$root/build" --target "$1" -j2 >/dev/null
}

# timed_cpu FILE CMD...: as timed, but appends "wall_seconds peak_KiB
# user_seconds sys_seconds" (the whole process's CPU time); CMD's standard
# error goes to FILE.err.N.
timed_cpu() {
  local out="$1"; shift
  local s e k
  k=$(wc -l < "$out")
  s=$(date +%s%N)
  /usr/bin/time -f '%M %U %S' -o "$out.time" "$@" > "$out.out.$k" 2> "$out.err.$k" || {
    echo "failed: $*" >&2
    cat "$out.err.$k" >&2
    return 1
  }
  e=$(date +%s%N)
  echo "$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", (e - s) / 1e9 }') $(tail -n 1 "$out.time")" >> "$out"
}

# load1: the 1-minute load average now.
load1() { cut -d' ' -f1 /proc/loadavg; }

# goal LABEL VALUE OP LIMIT: prints "LABEL: VALUE (goal OP LIMIT) ok|MISSED";
# OP is ">=" or "<=".
goal() {
  awk -v l="$1" -v v="$2" -v op="$3" -v g="$4" 'BEGIN {
    ok = (op == ">=") ? (v + 0 >= g + 0) : (v + 0 <= g + 0)
    if (v == "-") { ok = 0; shown = "-" } else shown = sprintf(v + 0 < 10 ? "%.3f" : "%.1f", v)
    printf "%s: %s (goal %s %s) %s\n", l, shown, op, g, ok ? "ok" : "MISSED" }'
}

# sendbench_program: sets bin to $ROSTREL_SENDBENCH, else to this tree's
# build/bench/rostrel_sendbench (built when missing).
sendbench_program() {
  if [ -n "${ROSTREL_SENDBENCH:-}" ]; then
    bin="$ROSTREL_SENDBENCH"
    [ -x "$bin" ] || { echo "ROSTREL_SENDBENCH=$bin is not a program" >&2; exit 1; }
  else
    ensure_built rostrel_sendbench
    bin="$root/build/bench/rostrel_sendbench"
  fi
}

# warm_up CMD...: one untimed run of CMD; stops the script when it fails.
warm_up() {
  "$@" > /dev/null || { echo "warm-up run failed: $*" >&2; exit 1; }
}
