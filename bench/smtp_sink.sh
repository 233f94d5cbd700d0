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

# sink_with_recipients DATA GEN: starts smtp-sink (see start_smtp_sink) and
# writes DATA/rcpts40k.txt from a 100,000-line list made by the generator GEN
# (kept in DATA); stops the script when smtp-sink is missing.
sink_with_recipients() {
  find_smtp_sink
  [ -n "$sink" ] || { echo "smtp-sink not found (package postfix)" >&2; exit 1; }
  [ -s "$1/list100k.txt" ] || /usr/bin/python3 "$2" 100000 "$1/list100k.txt"
  # Recipients as the list rules give them (README.md of the bench data).
  write_recipients "$1/list100k.txt" "$1/rcpts40k.txt"
  start_smtp_sink
}
