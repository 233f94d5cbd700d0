#!/usr/bin/python3
"""SMTP test server for the mail tests: STARTTLS on one port, implicit TLS
on another, AUTH required (PLAIN and LOGIN; --auth-mechanisms names the ones
offered, CRAM-MD5 among them; --close-after-refusal ends a session whose
password was refused). Each accepted message is written to
OUTDIR as NNNNNN.eml with the envelope in NNNNNN.env (from, then one
recipient a line). A recipient whose local part is "reject" is refused
with 550, one whose local part is "defer" with 451. With --pipelining the
server offers PIPELINING (it reads pipelined commands either way);
--idle-timeout closes idle sessions. --hold: the first message to a local
part "hold" is stored and the server says "held", but it never replies (as
if it took the message and the reply was lost); later ones are answered. --drop-after N: a session is
closed once the reply to its Nth accepted message is out, and nothing the
client pipelined after that message is answered (a connection that fails
between two messages, always at the same point). --stop-after N: once the
Nth message in all is accepted, the server stops listening before it
replies and then drops that session as --drop-after does (a server that
goes away at a fixed point: the client cannot reconnect).
Says "session opened" on stdout when a client connects, "message stored"
for each message, "quit received" when it says QUIT, "session closed" when
the connection of a client that said EHLO or HELO ends and "idle session
closed" when it closes a session for being idle, so that tests can wait for
those events. Listens on 127.0.0.1 only."""
import argparse, asyncio, hmac, itertools, os, ssl, signal, sys, time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword, syntax

p = argparse.ArgumentParser()
p.add_argument("--port", type=int, required=True)
p.add_argument("--smtps-port", type=int, default=0)
p.add_argument("--cert", required=True)
p.add_argument("--key", required=True)
p.add_argument("--out", required=True)
p.add_argument("--user", default="tester")
p.add_argument("--password", default="s3cret")
p.add_argument("--pipelining", action="store_true")
p.add_argument("--idle-timeout", type=float, default=300)
p.add_argument("--hold", action="store_true")
p.add_argument("--drop-after", type=int, default=0)
p.add_argument("--stop-after", type=int, default=0)
p.add_argument("--auth-mechanisms", default="PLAIN LOGIN")
p.add_argument("--close-after-refusal", action="store_true")
# Recipients whose local part starts with "once" are deferred (451) the
# first time they are named, and taken after that.
p.add_argument("--defer-once", action="store_true")
a = p.parse_args()
deferred_once = set()
held_once = False
os.makedirs(a.out, exist_ok=True)
counter = itertools.count(len([f for f in os.listdir(a.out) if f.endswith(".eml")]) + 1)
accepted_in_all = 0


class Handler:
    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%d.%d@127.0.0.1>" % (os.getpid(), time.monotonic_ns())).encode()
        response = await server.challenge_auth(challenge)
        if response is MISSING:
            return AuthResult(success=False, handled=True)
        login, _, digest = response.partition(b" ")
        expected = hmac.new(a.password.encode(), challenge, "md5").hexdigest().encode()
        return AuthResult(success=login.decode() == a.user and hmac.compare_digest(digest, expected),
                          handled=False)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.split("@")[0].lower()
        if local == "reject":
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        if local == "defer":
            return "451 4.7.1 <%s>: Try again later" % address
        if a.defer_once and local.startswith("once") and local not in deferred_once:
            deferred_once.add(local)
            return "451 4.7.1 <%s>: Try again later" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        n = next(counter)
        base = os.path.join(a.out, "%06d" % n)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        os.rename(base + ".eml.tmp", base + ".eml")
        print("message stored", flush=True)
        global held_once
        if a.hold and not held_once and \
                any(r.split("@")[0].lower() == "hold" for r in envelope.rcpt_tos):
            held_once = True
            print("held", flush=True)
            await asyncio.sleep(3600)
        if a.drop_after:
            session.accepted = getattr(session, "accepted", 0) + 1
            session.drop = session.accepted >= a.drop_after
        if a.stop_after:
            global accepted_in_all
            accepted_in_all += 1
            if accepted_in_all >= a.stop_after:
                # This session's listener closes here, before the reply is
                # written; the other port's in its own loop.
                own = asyncio.get_running_loop()
                for s in servers:
                    if s.loop is own:
                        s.server.close()
                    else:
                        s.loop.call_soon_threadsafe(s.server.close)
                session.drop = True
        return "250 2.0.0 Ok: queued as %06d" % n


class PipeliningHandler(Handler):
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses[:-1] + ["250-PIPELINING", responses[-1]]


class AnnouncingSMTP(SMTP):
    async def smtp_DATA(self, arg):
        await super().smtp_DATA(arg)
        if getattr(self.session, "drop", False):
            # The reply is written; closing sends it before the connection
            # ends. The session then waits for the end of the connection
            # instead of reading on, so a command the client pipelined
            # behind the message gets no reply (no 354 for data that would
            # be dropped).
            self.transport.close()
            await asyncio.get_running_loop().create_future()

    @syntax("QUIT")
    async def smtp_QUIT(self, arg):
        print("quit received", flush=True)
        await super().smtp_QUIT(arg)

    @syntax("AUTH <mechanism>")
    async def smtp_AUTH(self, arg):
        await super().smtp_AUTH(arg)
        if a.close_after_refusal and not self.session.authenticated:
            self.transport.close()

    def connection_made(self, transport):
        # Called again when STARTTLS wraps the connection: one session.
        if self._original_transport is None:
            print("session opened", flush=True)
        super().connection_made(transport)

    def connection_lost(self, error):
        # Called once, also for a session that started TLS; not for the
        # controller's own check that the server is up, which says nothing.
        if self.session is not None and self.session.host_name:
            print("session closed", flush=True)
        super().connection_lost(error)

    def _timeout_cb(self):
        print("idle session closed", flush=True)
        super()._timeout_cb()


class AnnouncingController(Controller):
    def factory(self):
        return AnnouncingSMTP(self.handler, **self.SMTP_kwargs)


def auth(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == a.user and data.password.decode() == a.password
    return AuthResult(success=ok, handled=False)


ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(a.cert, a.key)
offered = a.auth_mechanisms.split()
common = dict(hostname="127.0.0.1", authenticator=auth, decode_data=False, enable_SMTPUTF8=True,
              timeout=a.idle_timeout, ready_timeout=60,
              auth_exclude_mechanism=[m for m in ("PLAIN", "LOGIN", "CRAM-MD5") if m not in offered])
handler = PipeliningHandler if a.pipelining else Handler
servers = [AnnouncingController(handler(), port=a.port, tls_context=ctx, require_starttls=True,
                      auth_require_tls=True, **common)]
if a.smtps_port:
    # Implicit TLS: the whole session is encrypted, so AUTH is offered at once.
    servers.append(AnnouncingController(handler(), port=a.smtps_port, ssl_context=ctx,
                              auth_require_tls=False, **common))
for s in servers:
    s.start()
stop = False


def on_term(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)
signal.signal(signal.SIGINT, on_term)
print("ready", flush=True)
while not stop:
    time.sleep(0.1)
for s in servers:
    s.stop()
