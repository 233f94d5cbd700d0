#!/usr/bin/env bash
# Times the two folder imports through the importers' own code
# (rostrel_importbench, one import per process) against anchors on the
# 20,000-message Maildir of the benchdata generator, in one run:
#
#   bench/import_bench.sh [DATA_DIR] [RUNS] [imap]
#
# - senders and all recipients ("people") against `mlist DIR | maddr -a`
#   (mblaze): goal at most 1.5 times its time;
# - addresses in the message text ("text", MIME decoded: quoted-printable
#   and base64 bodies are searched too) against `grep -rohP` on the same
#   folder: goal at least half of grep's bytes per second.
# With "imap" the same two imports run once more against the test Dovecot
# (tests/servers/) holding a copy of the folder; those figures are reported
# only.
#
# Program and anchor run interleaved after one warm-up run of each, whole
# process against whole process; each figure is the median of RUNS
# (default 5) with the minimum and maximum beside it, the ratio pair by pair.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="${1:-/tmp/rostrel-bench}"
runs="${2:-5}"
imap="${3:-}"
bin="$root/build/bench/rostrel_importbench"
bd="${ROSTREL_BENCHDATA:-$root/../shared/benchdata}"
box="$data/maildir20k"

mkdir -p "$data"
. "$root/bench/lib.sh"
ensure_built rostrel_importbench
[ -d "$box/cur" ] || /usr/bin/python3 "$bd/gen_maildir.py" 20000 "$box"
for tool in mlist maddr grep; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages-bench.txt)" >&2; exit 1; }
done
bytes=$(find "$box" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')


mblaze() { sh -c "mlist '$box' | maddr -a"; }
# grep writes what it finds to a file, as the program keeps what it finds:
# with its output on /dev/null GNU grep stops at the first match of a file.
grepP() { grep -rohP '[\w.%+-]+@[\w.-]+' "$box" > "$data/grep-addresses.out"; }

# pair NAME ANCHOR PROGRAM...: interleaved runs; prints medians and ratios.
pair() {
  local name="$1" anchor="$2"
  shift 2
  wall "$anchor" >/dev/null
  wall "$@" >/dev/null
  local a p ta="" tp="" tr=""
  for _ in $(seq "$runs"); do
    a=$(wall "$anchor")
    p=$(wall "$@")
    ta+="$a"$'\n'
    tp+="$p"$'\n'
    tr+=$(awk -v a="$a" -v p="$p" 'BEGIN { printf "%.3f", p / a }')$'\n'
  done
  local sa sp sr
  sa=$(printf '%s' "$ta" | stats)
  sp=$(printf '%s' "$tp" | stats)
  sr=$(printf '%s' "$tr" | stats)
  printf '| %s | %s | %s | %s |\n' "$name" "$(spread "$sp")" "$(spread "$sa")" "$(spread "$sr" 2)"
  LAST_PROGRAM="${sp%% *}"
  LAST_ANCHOR="${sa%% *}"
}

echo "Import benchmark: $(date -u +%Y-%m-%d), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Folder: $box ($bytes bytes), $runs runs each"
"$bin" people maildir "$box"
"$bin" text maildir "$box"
echo
echo "| import | program s | anchor s | program / anchor |"
echo "| --- | ---: | ---: | ---: |"
pair "senders and all recipients vs mlist \| maddr -a (goal <= 1.5)" mblaze "$bin" people maildir "$box"
pair "addresses in message text vs grep -rohP (goal <= 2.0)" grepP "$bin" text maildir "$box"
awk -v b="$bytes" -v p="$LAST_PROGRAM" -v a="$LAST_ANCHOR" 'BEGIN {
  printf "\ntext import: %.1f MB/s, grep -rohP: %.1f MB/s (%.0f%% of grep)\n",
    b / p / 1e6, b / a / 1e6, 100 * a / p }'

if [ "$imap" = "imap" ]; then
  srv="$data/servers"
  "$root/tests/servers/start_servers.sh" "$srv" >/dev/null
  trap '"$root/tests/servers/stop_servers.sh" "$srv" >/dev/null 2>&1 || true' EXIT
  env_of() { grep "^$1=" "$srv/servers.env" | cut -d= -f2-; }
  user=$(env_of IMAP_USER)
  home="$(env_of MAILHOME)/$user"
  rm -rf "$home"
  cp -r "$box" "$home"
  chown -R "$(env_of MAIL_UID):$(env_of MAIL_GID)" "$(env_of MAILHOME)"
  export ROSTREL_BENCH_PASSWORD
  ROSTREL_BENCH_PASSWORD=$(env_of IMAP_PASSWORD)
  args=(127.0.0.1 "$(env_of IMAPS_PORT)" "$user" "$(env_of CERT)" Inbox)
  echo
  echo "IMAP (Dovecot on loopback, IMAPS), reported only:"
  "$bin" people imap "${args[@]}"
  for mode in people text; do
    t=""
    for _ in $(seq "$runs"); do t+=$(wall "$bin" "$mode" imap "${args[@]}")$'\n'; done
    printf '%s via IMAP: %s s\n' "$mode" "$(spread "$(printf '%s' "$t" | stats)")"
  done
fi
