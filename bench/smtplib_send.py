#!/usr/bin/env python3
"""smtplib_send.py HOST PORT RCPTS COUNT [--size BYTES] [--starttls] [--user NAME]
[--cafile PEM]: the send benchmarks' smtplib anchor. Sends COUNT messages, one
per recipient (the first COUNT lines of RCPTS), all over one SMTP connection,
each the message rostrel_sendbench sends: the same headers and a plain-text
body of the same benchmark line repeated up to BYTES bytes (default 2048),
CR LF line ends. --starttls asks for TLS first (the server's certificate is
checked against the system's and PEM's), --user logs on with AUTH, with the
password from ROSTREL_BENCH_PASSWORD. Exits non-zero if any message is
refused; prints the number sent."""
import argparse
import email.utils
import os
import smtplib
import ssl
import sys

ap = argparse.ArgumentParser()
ap.add_argument("host")
ap.add_argument("port", type=int)
ap.add_argument("rcpts")
ap.add_argument("count", type=int)
ap.add_argument("--size", type=int, default=2048)
ap.add_argument("--starttls", action="store_true")
ap.add_argument("--user")
ap.add_argument("--cafile")
args = ap.parse_args()

SENDER = "news@bench.example"
LINE = "This is a line of the benchmark newsletter, long enough to look like prose.\n"
body = ""
while len(body) + len(LINE) <= args.size:
    body += LINE
BODY = body.replace("\n", "\r\n")
DATE = email.utils.formatdate(localtime=True)

with open(args.rcpts, encoding="utf-8") as f:
    rcpts = [line.strip() for _, line in zip(range(args.count), f)]
if len(rcpts) < args.count:
    sys.exit(f"only {len(rcpts)} recipients in {args.rcpts}")


def message(i, rcpt):
    return (f"Date: {DATE}\r\nFrom: Bench News <{SENDER}>\r\nSubject: Bench message\r\n"
            f"To: {rcpt}\r\nMessage-Id: <{i}.{os.getpid()}.bench@bench.example>\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            + BODY).encode("utf-8")


# local_hostname is given so that smtplib does not call socket.getfqdn().
with smtplib.SMTP(args.host, args.port, local_hostname="localhost") as s:
    if args.starttls:
        s.starttls(context=ssl.create_default_context(cafile=args.cafile))
        s.ehlo()
    if args.user:
        s.login(args.user, os.environ["ROSTREL_BENCH_PASSWORD"])
    for i, r in enumerate(rcpts):
        refused = s.sendmail(SENDER, [r], message(i, r))
        if refused:
            sys.exit(f"refused: {refused}")
print(len(rcpts), "sent")
