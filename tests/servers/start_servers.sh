#!/usr/bin/env bash
# Starts the mail test servers on free loopback ports: the SMTP server
# (STARTTLS, SMTPS, AUTH) and Dovecot (IMAP with STARTTLS and IMAPS), each
# with a self-signed certificate for "localhost" made here. Writes
# DIR/servers.env (ports, paths) and one PID file per server.
set -euo pipefail
dir="$1"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout key.pem -out cert.pem >/dev/null 2>&1

read -r smtp smtps imap imaps < <(/usr/bin/python3 - <<'PY'
import socket
socks = []
for _ in range(4):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)

cat > servers.env <<ENV
SMTP_PORT=$smtp
SMTPS_PORT=$smtps
IMAP_PORT=$imap
IMAPS_PORT=$imaps
CERT=$dir/cert.pem
SMTP_OUT=$dir/smtp-out
SMTP_USER=tester
SMTP_PASSWORD=s3cret
IMAP_USER=tester
IMAP_PASSWORD=s3cret
MAILHOME=$dir/mail
ENV

/usr/bin/python3 "$here/smtp_server.py" --port "$smtp" --smtps-port "$smtps" \
  --cert cert.pem --key key.pem --out smtp-out --pipelining >smtp.log 2>&1 &
echo $! > smtp.pid

imap_ports=
if [ -x "$here/start_dovecot.sh" ]; then
  "$here/start_dovecot.sh" "$dir" "$imap" "$imaps"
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
echo "mail test servers ready in $dir"
