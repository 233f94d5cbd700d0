#!/usr/bin/env bash
# Runs every operation of rostrel_windowbench once on small lists and checks
# that each one ends (the program waits for the window to show the result,
# so a status text it does not expect would leave it waiting) with the
# entries it should leave:
#
#   bench/windowbench_check.sh PATH/TO/rostrel_windowbench
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

# 2,000 addresses, the first 100 again in upper case, one line that is not
# an address and a blank line.
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "user%d@example.com\r\n", i
             for (i = 0; i < 100; i++) printf "USER%d@EXAMPLE.COM\r\n", i
             printf "not an address\r\n\r\n" }' > "$work/list.txt"
# 500 addresses of the list and 300 new ones, one line not an address.
awk 'BEGIN { for (i = 1500; i < 2000; i++) printf "user%d@example.com\r\n", i
             for (i = 0; i < 300; i++) printf "new%d@example.org\r\n", i
             printf "junk line\r\n" }' > "$work/paste.txt"
# 50 remove requests for addresses of the list, 5 for none.
awk 'BEGIN { for (i = 0; i < 50; i++) printf "user%d@example.com\r\n", 1000 + i
             for (i = 0; i < 5; i++) printf "absent%d@nowhere.invalid\r\n", i }' > "$work/removes.txt"

failed=0
# check EXPECTED_ENTRIES [STATUS] -- ARGS...: one run; its exit code, the
# entries it reports and (if given) the status text it ends with. "user1"
# is in 1,111 addresses and 11 of the upper-case ones.
check() {
  local want="$1" status="$2"; shift 3
  local err="$work/err" rc=0
  timeout 120 "$bin" "$@" >/dev/null 2>"$err" || rc=$?
  local got
  got=$(grep -o 'entries=[0-9]*' "$err" | cut -d= -f2 || true)
  if [ "$rc" -ne 0 ] || [ "$got" != "$want" ] ||
     { [ -n "$status" ] && ! grep -qxF "status: $status" "$err"; }; then
    echo "FAIL: $* (exit $rc, entries ${got:-none}, want $want${status:+, status \"$status\"})"
    grep -v propagateSizeHints "$err" | tail -n 5 || true
    failed=1
  else
    echo "ok: $*"
  fi
}

check 2000 "" -- start "$work/list.txt" on
check 2100 "" -- load "$work/list.txt" off
check 2000 "" -- load "$work/list.txt" on
check 2300 "300 added; 1 line was not an address; 500 duplicates. 2300 Addresses" \
  -- paste "$work/list.txt" "$work/paste.txt" on
check 2000 "100 duplicates removed. 2000 Addresses" -- dedupe "$work/list.txt"
check 0 "" -- deleteall "$work/list.txt"
check 2100 "" -- save "$work/list.txt" "$work/saved.txt"
check 2100 "" -- prefix "$work/list.txt"
check 978 "" -- filter "$work/list.txt" user1
check 1122 "" -- showonly "$work/list.txt" user1
check 2050 "" -- removes "$work/list.txt" "$work/removes.txt"
exit "$failed"
