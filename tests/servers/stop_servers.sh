#!/usr/bin/env bash
# Stops the mail test servers that start_servers.sh started, by their PIDs.
dir="$1"
for f in "$dir"/*.pid; do
  [ -f "$f" ] || continue
  pid="$(cat "$f")"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$f"
done
exit 0
