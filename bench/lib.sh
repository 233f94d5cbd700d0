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
