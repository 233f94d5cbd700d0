#!/usr/bin/env bash
# Starts the mail test servers on free loopback ports: the SMTP server
# (STARTTLS, SMTPS, AUTH) and Dovecot (IMAP with STARTTLS and IMAPS), each
# with a self-signed certificate for "localhost" made here. Writes
# DIR/servers.env (ports, paths) and one PID file per server into DIR.
#
# The servers' own files (certificate, Dovecot's configuration, password
# file and the test user's mail) live in a fresh folder under /tmp, named in
# servers.env as SERVER_RUN_DIR: DIR may lie inside a private home that
# Dovecot's unprivileged users cannot enter. stop_servers.sh removes it.
set -euo pipefail
dir="$1"
here="$(cd "$(dirname "$0")" && pwd)"
# Whatever an earlier run left behind.
if [ -f "$dir/servers.env" ]; then
  "$here/stop_servers.sh" "$dir"
fi
rm -rf "$dir"
mkdir -p "$dir"
run="$(mktemp -d /tmp/rostrel-servers.XXXXXXXX)"
# Others may pass through, not list it.
chmod 711 "$run"
echo "SERVER_RUN_DIR=$run" > "$dir/servers.env"
cd "$dir"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$run/key.pem" -out "$run/cert.pem" >/dev/null 2>&1

read -r smtp smtps imap imaps < <(/usr/bin/python3 - <<'PY'
import socket
socks = []
for _ in range(4):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)

cat >> servers.env <<ENV
SMTP_PORT=$smtp
SMTPS_PORT=$smtps
IMAP_PORT=$imap
IMAPS_PORT=$imaps
CERT=$run/cert.pem
KEY=$run/key.pem
SMTP_OUT=$dir/smtp-out
SMTP_USER=tester
SMTP_PASSWORD=s3cret
IMAP_USER=tester
IMAP_PASSWORD=s3cret
MAILHOME=$run/mail
ENV

/usr/bin/python3 "$here/smtp_server.py" --port "$smtp" --smtps-port "$smtps" \
  --cert "$run/cert.pem" --key "$run/key.pem" --out smtp-out --pipelining >smtp.log 2>&1 &
echo $! > smtp.pid

imap_ports=
if [ -x "$here/start_dovecot.sh" ]; then
  "$here/start_dovecot.sh" "$run" "$imap" "$imaps" "$dir"
  imap_ports="$imap $imaps"
fi

# Wait until the servers answer.
for port in "$smtp" "$smtps" $imap_ports; do
  for _ in $(seq 100); do
    if /usr/bin/python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
done
echo "mail test servers ready in $dir (files in $run)"
