#!/usr/bin/env bash
# Stops the mail test servers that start_servers.sh started, by their PIDs,
# and removes the servers' folder under /tmp.
dir="$1"
for f in "$dir"/*.pid; do
  [ -f "$f" ] || continue
  pid="$(cat "$f")"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$f"
done
run="$(sed -n 's/^SERVER_RUN_DIR=//p' "$dir/servers.env" 2>/dev/null | head -n 1)"
# Only a folder that start_servers.sh made.
if [[ "$run" =~ ^/tmp/rostrel-servers\.[A-Za-z0-9]+$ ]] && [ -d "$run" ] && [ ! -L "$run" ]; then
  rm -rf "$run"
fi
exit 0
