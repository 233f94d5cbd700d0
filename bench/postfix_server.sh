# Sourced by bench/postfix_bench.sh: a Postfix instance of its own, with its
# configuration, queue, data and log under one folder, on free loopback
# ports; the system's instance (/etc/postfix, port 25) is left alone. Needs
# root (Postfix's master runs as root).
#
# start_postfix DIR: starts it and sets
#   pf_submission  port of the submission listener: STARTTLS required, then
#                  AUTH PLAIN/LOGIN required before MAIL (SASL through a
#                  Dovecot auth service started here with its own config)
#   pf_plain       port of a plain listener (no TLS, no AUTH; loopback
#                  clients may relay), for smtp-source
#   pf_cert        the self-signed certificate (CN localhost, IP 127.0.0.1)
#   pf_user, pf_password   the SASL account (a fresh random password)
#   pf_log         Postfix's log file (maillog_file)
# Every recipient domain is delivered by the discard transport: the message
# goes through smtpd, cleanup, the queue and qmgr and is then dropped, with
# a "status=sent" line per recipient in the log.
# stop_postfix: stops Postfix and Dovecot (also called on exit).
# wait_queue_empty: returns once no message waits in the queue.

# free_ports N: N free loopback TCP ports.
free_ports() {
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
}

# as_root CMD...: CMD as root (sudo when not root).
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

stop_postfix() {
  [ -n "${pf_dir:-}" ] || return 0
  local pid
  if [ -f "$pf_dir/queue/pid/master.pid" ]; then
    pid=$(tr -d ' ' < "$pf_dir/queue/pid/master.pid")
    if [ -n "$pid" ] && as_root kill -0 "$pid" 2>/dev/null; then
      as_root /usr/sbin/postfix -c "$pf_dir/etc" stop >/dev/null 2>&1 || as_root kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do as_root kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
  fi
  # Dovecot's master writes its PID into its base_dir.
  if [ -f "$pf_dir/dovecot/base/master.pid" ]; then
    pid=$(cat "$pf_dir/dovecot/base/master.pid")
    as_root kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do as_root kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
}

# wait_queue_empty [SECONDS]: waits (default up to 300 s) until the queue
# holds no message; false when it does not empty in time.
wait_queue_empty() {
  local q="$pf_dir/queue" end=$((SECONDS + ${1:-300}))
  while [ -n "$(as_root find "$q/maildrop" "$q/incoming" "$q/active" "$q/deferred" -type f -print -quit 2>/dev/null)" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

start_postfix() {
  pf_dir="$1/postfix"
  stop_postfix
  as_root rm -rf "$pf_dir"
  mkdir -p "$pf_dir/etc" "$pf_dir/dovecot/base" "$pf_dir/dovecot/state"
  # Postfix wants its queue folder owned by root; its daemons as "postfix"
  # and Dovecot's auth as "dovecot" must reach what lies below.
  chmod 755 "$1" "$pf_dir"
  local etc="$pf_dir/etc" q="$pf_dir/queue" dc="$pf_dir/dovecot"
  read -r pf_submission pf_plain < <(free_ports 2)
  pf_cert="$pf_dir/cert.pem"
  pf_user=bench
  pf_password=$(openssl rand -hex 16)
  pf_log="$pf_dir/postfix.log"

  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$pf_dir/key.pem" -out "$pf_cert" >/dev/null 2>&1
  chmod 600 "$pf_dir/key.pem"

  cat > "$etc/main.cf" <<CF
compatibility_level = 3.6
queue_directory = $q
data_directory = $pf_dir/data
mail_owner = postfix
setgid_group = postdrop
syslog_name = postfix-bench
maillog_file = $pf_log
maillog_file_prefixes = $pf_dir
myhostname = bench.localhost
mydomain = localhost
myorigin = \$myhostname
mydestination =
local_recipient_maps =
alias_maps =
alias_database =
relay_domains =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
biff = no
append_dot_mydomain = no
smtpd_banner = \$myhostname ESMTP
# Every recipient: accepted, queued, then dropped by discard(8).
default_transport = discard:rostrel bench
relay_transport = discard:rostrel bench
local_transport = discard:rostrel bench
smtpd_relay_restrictions = permit_mynetworks, reject
smtpd_tls_cert_file = $pf_cert
smtpd_tls_key_file = $pf_dir/key.pem
smtpd_tls_security_level = none
smtpd_sasl_type = dovecot
smtpd_sasl_path = private/auth
smtpd_sasl_auth_enable = no
CF

  cat > "$etc/master.cf" <<CF
127.0.0.1:$pf_plain inet n - n - - smtpd
127.0.0.1:$pf_submission inet n - n - - smtpd
  -o syslog_name=postfix-bench/submission
  -o smtpd_tls_security_level=encrypt
  -o smtpd_tls_auth_only=yes
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_relay_restrictions=permit_sasl_authenticated,reject
  -o smtpd_recipient_restrictions=permit_sasl_authenticated,reject
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
CF

  # Creates the queue and data folders with Postfix's owners and modes.
  mkdir -p "$q" "$pf_dir/data"
  as_root chown root:root "$q"
  as_root chown postfix "$pf_dir/data"
  as_root /usr/sbin/postfix -c "$etc" check >"$pf_dir/check.log" 2>&1 || {
    cat "$pf_dir/check.log" >&2
    return 1
  }

  # Dovecot only as the SASL service: no mail protocol, its auth socket in
  # Postfix's private folder.
  echo "$pf_user:{PLAIN}$pf_password" > "$dc/passwd"
  chmod 600 "$dc/passwd"
  as_root chown dovecot "$dc/passwd"
  cat > "$dc/dovecot.conf" <<CONF
protocols =
base_dir = $dc/base
state_dir = $dc/state
instance_name = rostrel-bench-postfix-$$
log_path = $dc/dovecot.log
info_log_path = $dc/dovecot.log
default_internal_user = dovecot
default_login_user = dovenull
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dc/passwd
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=/nonexistent
}
service auth {
  unix_listener $q/private/auth {
    mode = 0660
    user = postfix
    group = postfix
  }
}
service stats {
  inet_listener http {
    port = 0
  }
}
CONF
  as_root /usr/sbin/dovecot -c "$dc/dovecot.conf" >"$dc/stdout.log" 2>&1
  for _ in $(seq 100); do as_root test -S "$q/private/auth" && break; sleep 0.1; done
  as_root test -S "$q/private/auth" || {
    echo "Dovecot's auth service did not start:" >&2
    cat "$dc/stdout.log" "$dc/dovecot.log" >&2 2>/dev/null
    return 1
  }

  as_root /usr/sbin/postfix -c "$etc" start >"$pf_dir/start.log" 2>&1 || {
    cat "$pf_dir/start.log" "$pf_log" >&2 2>/dev/null
    return 1
  }
  local port
  for port in "$pf_plain" "$pf_submission"; do
    for _ in $(seq 100); do
      /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
      sleep 0.1
    done
  done
}
