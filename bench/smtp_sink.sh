# Sourced by the send benchmarks: the recipients and a throwaway SMTP server.

# find_smtp_sink: sets sink to Postfix's smtp-sink, or to the empty text.
find_smtp_sink() {
  sink=$(command -v smtp-sink || true)
  for c in /usr/sbin/smtp-sink /usr/lib/postfix/sbin/smtp-sink; do
    if [ -z "$sink" ] && [ -x "$c" ]; then sink=$c; fi
  done
}

# write_recipients LIST OUT: up to 40,000 recipients of LIST as the list
# rules give them (trimmed, lower case, with "@" and ".").
write_recipients() {
  tr -d '\r' < "$1" | sed 's/^[[:blank:]]*//; s/[[:blank:]]*$//' | tr 'A-Z' 'a-z' \
    | grep '@' | grep -F '.' | head -n 40000 > "$2" || true
}

# start_smtp_sink: starts $sink on a free loopback port, sets port, stops it
# when the script exits, and returns once it takes connections.
start_smtp_sink() {
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  "$sink" -u nobody "127.0.0.1:$port" 128 &
  sink_pid=$!
  trap 'kill "$sink_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
    sleep 0.1
  done
}

# distinct_recipients DATA GEN N: writes DATA/rcpts_N.txt, N distinct
# recipients as the list rules give them, from a list made by the generator
# GEN (about 4% of its lines are invalid or repeat an address in another
# case, so it makes 10% more lines than N).
distinct_recipients() {
  local lines=$(($3 + $3 / 10)) out="$1/rcpts_$3.txt"
  [ -s "$out" ] && [ "$(wc -l < "$out")" -eq "$3" ] && return
  [ -s "$1/list_$lines.txt" ] || /usr/bin/python3 "$2" "$lines" "$1/list_$lines.txt" 2>/dev/null
  tr -d '\r' < "$1/list_$lines.txt" | sed 's/^[[:blank:]]*//; s/[[:blank:]]*$//' | tr 'A-Z' 'a-z' \
    | grep '@' | grep -F '.' | awk '!seen[$0]++' | head -n "$3" > "$out" || true
  [ "$(wc -l < "$out")" -eq "$3" ] || { echo "fewer than $3 recipients in $out" >&2; exit 1; }
}
