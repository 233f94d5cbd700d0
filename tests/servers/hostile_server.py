#!/usr/bin/python3
"""A mail server that misbehaves on purpose, one way per run, for the tests
that prove the client ends every wait in time, at Cancel, and with its
memory bounded.

  hostile_server.py imap|smtp MODE [--cert C --key K] [--port-file F]

Listens on 127.0.0.1 on a port the system chooses, prints "listening PORT"
on stdout (and writes PORT to --port-file) once it accepts connections.
With --exit-with-stdin it ends when its standard input closes (the test
that started it is gone, also when it crashed).
IMAP speaks implicit TLS (--cert and --key needed); SMTP speaks plain text,
and STARTTLS as well when --cert and --key are given. Each accepted
message is counted: "message stored" is printed for each.

IMAP modes (the server behaves until LOGIN, then as the mode says):
  stall-greeting   never greets
  trickle-greeting greets one byte every half second, never ending
  endless          answers every command after LOGIN with "* OK" lines, forever
  endless-list     answers LIST with "* LIST" lines, forever
  trickle-list     answers LIST with one "* LIST" line a second, forever
  stall-list       never answers LIST
  huge-literal     answers LIST with a mailbox name in a 2 GB literal, sent on and on
  huge-line        answers LIST with one line that never ends
  mismatched-tag   answers LIST with a tag the client never sent, then waits
  deep-list        lists one mailbox 20,000 levels deep (a 40 KB LIST line)
  odd-names        lists mailboxes whose names hold control and bidi characters
  stall-logout     behaves as normal, but never answers LOGOUT
  normal           a well-behaved server with INBOX and one folder

SMTP modes:
  stall-greeting   never greets
  trickle-greeting greets one byte every half second, never ending
  endless-mail     answers MAIL FROM with "250-" lines, forever
  trickle-mail     answers MAIL FROM with one "250-x" line a second, forever
  stall-data       takes the message's data, then never answers it
  huge-line        answers MAIL FROM with one line that never ends
  out-of-order     offers PIPELINING and answers DATA's 354 before MAIL's 250
  not-smtp         answers EHLO with an HTTP reply
  four-digits      answers MAIL FROM with "2500 ok"
  xoauth2          offers AUTH XOAUTH2 only (after STARTTLS)
  normal           a well-behaved server (no AUTH)
"""
import argparse, os, socket, ssl, sys, threading, time

p = argparse.ArgumentParser()
p.add_argument("protocol", choices=["imap", "smtp"])
p.add_argument("mode")
p.add_argument("--cert")
p.add_argument("--key")
p.add_argument("--port-file")
p.add_argument("--exit-with-stdin", action="store_true")
a = p.parse_args()

context = None
if a.cert and a.key:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)


def say(text):
    print(text, flush=True)


class Peer:
    """A connection, read line by line."""

    def __init__(self, conn):
        self.conn = conn
        self.buf = b""

    def send(self, data):
        self.conn.sendall(data)

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.conn.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\n")
        return line.rstrip(b"\r")

    def forever(self, data, pause=0.0):
        while True:
            self.send(data)
            if pause:
                time.sleep(pause)


def trickle(peer, text):
    for c in text:
        peer.send(bytes([c]))
        time.sleep(0.5)
    while True:
        peer.send(b"x")
        time.sleep(0.5)


def stall():
    while True:
        time.sleep(3600)


def greet(peer, trickled, greeting):
    """The greeting: withheld, trickled (`trickled`, a byte at a time) or sent."""
    if a.mode == "stall-greeting":
        stall()
    if a.mode == "trickle-greeting":
        trickle(peer, trickled)
    peer.send(greeting)


def imap(peer):
    m = a.mode
    greet(peer, b"* OK hostile IMAP server ready",
          b"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n")
    logged_on = False
    while True:
        line = peer.line()
        tag, _, rest = line.partition(b" ")
        command = rest.split(b" ")[0].upper()
        if command == b"CAPABILITY":
            peer.send(b"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tag + b" OK done\r\n")
        elif command == b"LOGIN":
            logged_on = True
            peer.send(tag + b" OK logged in\r\n")
        elif command == b"LOGOUT":
            if m == "stall-logout":
                stall()
            peer.send(b"* BYE bye\r\n" + tag + b" OK done\r\n")
            return
        elif m == "endless" and logged_on:
            peer.forever(b"* OK still here\r\n" * 512)
        elif command == b"LIST":
            if m == "endless-list":
                peer.forever(b"".join(b'* LIST () "/" f%d\r\n' % i for i in range(512)))
            elif m == "trickle-list":
                peer.forever(b'* LIST () "/" slow\r\n', 1.0)
            elif m == "stall-list":
                stall()
            elif m == "huge-literal":
                peer.send(b'* LIST () "/" {2000000000}\r\n')
                peer.forever(b"a" * 65536)
            elif m == "huge-line":
                peer.send(b'* LIST () "/" ')
                peer.forever(b"a" * 65536)
            elif m == "mismatched-tag":
                peer.send(b'* LIST () "/" INBOX\r\nZZZ9 OK LIST done\r\n')
                stall()
            elif m == "deep-list":
                name = b"/".join(b"a" for _ in range(20000))
                peer.send(b'* LIST () "/" INBOX\r\n* LIST () "/" "' + name + b'"\r\n' +
                          tag + b" OK done\r\n")
            elif m == "odd-names":
                # U+202E and U+001B in modified UTF-7.
                peer.send(b'* LIST () "/" INBOX\r\n* LIST () "/" "&IC4-txt.exe"\r\n'
                          b'* LIST () "/" "a&ABs-b"\r\n' + tag + b" OK done\r\n")
            else:
                peer.send(b'* LIST () "/" INBOX\r\n* LIST () "/" Lists\r\n' + tag + b" OK done\r\n")
        elif command in (b"EXAMINE", b"SELECT"):
            peer.send(b"* 0 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n" + tag + b" OK [READ-ONLY] done\r\n")
        elif command == b"UID":
            peer.send(b"* SEARCH\r\n" + tag + b" OK done\r\n")
        else:
            peer.send(tag + b" OK done\r\n")


def smtp(peer):
    m = a.mode
    greet(peer, b"220 hostile SMTP server ready", b"220 hostile ESMTP\r\n")
    tls = False
    while True:
        line = peer.line()
        verb = line.split(b" ")[0].upper()
        if verb in (b"EHLO", b"HELO"):
            if m == "not-smtp":
                peer.send(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                continue
            lines = [b"250-hostile"]
            if m == "out-of-order":
                lines.append(b"250-PIPELINING")
            if m == "xoauth2":
                lines.append(b"250-AUTH XOAUTH2" if tls else b"250-STARTTLS")
            lines.append(b"250 8BITMIME")
            peer.send(b"\r\n".join(lines) + b"\r\n")
        elif verb == b"STARTTLS" and context:
            peer.send(b"220 go ahead\r\n")
            peer.conn = context.wrap_socket(peer.conn, server_side=True)
            peer.buf = b""
            tls = True
        elif verb == b"AUTH":
            peer.send(b"535 5.7.8 token needed\r\n")
        elif verb == b"MAIL":
            if m == "endless-mail":
                peer.forever(b"250-going on\r\n" * 512)
            elif m == "trickle-mail":
                peer.forever(b"250-x\r\n", 1.0)
            elif m == "huge-line":
                peer.send(b"250-")
                peer.forever(b"x" * 65536)
            elif m == "four-digits":
                peer.send(b"2500 ok\r\n")
            elif m == "out-of-order":
                # The client pipelines MAIL, RCPT and DATA: the go-ahead comes first.
                peer.line()
                peer.line()
                peer.send(b"354 go ahead\r\n250 ok\r\n250 ok\r\n")
            else:
                peer.send(b"250 ok\r\n")
        elif verb == b"RCPT":
            peer.send(b"250 ok\r\n")
        elif verb == b"DATA":
            peer.send(b"354 go ahead\r\n")
            while peer.line() != b".":
                pass
            say("message stored")
            if m == "stall-data":
                stall()
            peer.send(b"250 2.0.0 queued\r\n")
        elif verb == b"QUIT":
            peer.send(b"221 bye\r\n")
            return
        else:
            peer.send(b"250 ok\r\n")


def serve(conn):
    try:
        if a.protocol == "imap":
            conn = context.wrap_socket(conn, server_side=True)
            imap(Peer(conn))
        else:
            smtp(Peer(conn))
    except (EOFError, OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def orphaned():
    """Ends the server once its standard input closes."""
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass
    os._exit(0)


if a.exit_with_stdin:
    threading.Thread(target=orphaned, daemon=True).start()

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
port = listener.getsockname()[1]
if a.port_file:
    with open(a.port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.rename(a.port_file + ".tmp", a.port_file)
say("listening %d" % port)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
