#!/usr/bin/env bash
# Starts Dovecot for the mail tests with its own generated configuration in
# DIR/dovecot (no system configuration, no systemd): IMAP with STARTTLS on
# IMAP_PORT and IMAPS on IMAPS_PORT, on loopback only, with the self-signed
# certificate of DIR/cert.pem. The test user's Maildir is DIR/mail/tester.
# DIR must be reachable by Dovecot's unprivileged users. Reads the user and
# password from ENV_DIR/servers.env and adds its own entries there; writes
# ENV_DIR/dovecot.pid.
# Also listens on 127.0.0.2 when that address can be bound, so tests can
# reach the server under a name the certificate does not carry.
# Usage: start_dovecot.sh DIR IMAP_PORT IMAPS_PORT ENV_DIR
set -euo pipefail
dir="$1"
imap="$2"
imaps="$3"
envdir="$4"
conf="$dir/dovecot"
rm -rf "$conf"
mkdir -p "$conf/base" "$conf/state" "$dir/mail/tester"

# Mail processes run as the user running the tests. Dovecot refuses mail
# access as root, so as root they run as "nobody", Dovecot's own unprivileged
# users (from the package) run the login and internal processes, and the
# tests hand the Maildir files they write to MAIL_UID:MAIL_GID.
uid="$(id -u)"
gid="$(id -g)"
user="$(id -un)"
if [ "$uid" = 0 ]; then
  uid="$(id -u nobody)"
  gid="$(id -g nobody)"
  internal_user=dovecot
  login_user=dovenull
  getent passwd dovecot >/dev/null || internal_user=root
  getent passwd dovenull >/dev/null || login_user=nobody
else
  internal_user="$user"
  login_user="$user"
fi

listen=127.0.0.1
alt_host=
if /usr/bin/python3 -c "import socket; socket.socket().bind(('127.0.0.2', $imap))" 2>/dev/null; then
  listen="127.0.0.1, 127.0.0.2"
  alt_host=127.0.0.2
fi

pass="$(grep '^IMAP_PASSWORD=' "$envdir/servers.env" | cut -d= -f2-)"
mailuser="$(grep '^IMAP_USER=' "$envdir/servers.env" | cut -d= -f2-)"
# The password file's UID field cannot hold 0, so the mail UID is set below.
echo "$mailuser:{PLAIN}$pass::::$dir/mail/$mailuser::" > "$conf/passwd"
mkdir -p "$dir/mail/$mailuser/cur" "$dir/mail/$mailuser/new" "$dir/mail/$mailuser/tmp"
chown -R "$uid:$gid" "$dir/mail"
chmod 600 "$conf/passwd"
# The auth process reads the password file as the internal user.
[ "$(id -u)" = 0 ] && chown "$internal_user" "$conf/passwd"

cat > "$conf/dovecot.conf" <<CONF
protocols = imap
listen = $listen
base_dir = $conf/base
state_dir = $conf/state
instance_name = rostrel-test-$$
log_path = $conf/dovecot.log
info_log_path = $conf/dovecot.log
default_internal_user = $internal_user
default_login_user = $login_user
first_valid_uid = 0
first_valid_gid = 0
mail_location = maildir:~
mail_uid = $uid
mail_gid = $gid
mail_privileged_group =
ssl = yes
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = yes
auth_mechanisms = plain login
auth_failure_delay = 0
login_greeting = Rostrel test IMAP ready.
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $conf/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u $conf/passwd
}
service imap-login {
  chroot =
  inet_listener imap {
    port = $imap
  }
  inet_listener imaps {
    port = $imaps
    ssl = yes
  }
}
# No growing delay after failed logons (the tests refuse passwords on
# purpose): the auth process cannot reach anvil's penalty socket.
service anvil {
  chroot =
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service stats {
  inet_listener http {
    port = 0
  }
}
CONF

/usr/sbin/dovecot -c "$conf/dovecot.conf" -F >"$conf/stdout.log" 2>&1 &
echo $! > "$envdir/dovecot.pid"
{
  echo "DOVECOT_LOG=$conf/dovecot.log"
  echo "IMAP_ALT_HOST=$alt_host"
  echo "MAIL_UID=$uid"
  echo "MAIL_GID=$gid"
} >> "$envdir/servers.env"
