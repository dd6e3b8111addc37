#!/usr/bin/python3
"""Test SMTP server on 127.0.0.1 only, on an ephemeral port printed as
"port <n>" on the first line of standard output. Ends by itself after
--lifetime seconds.

--mode plain: no TLS; starttls: STARTTLS offered (with --cert/--key);
tls: TLS from the start. With --user, a login with --password is required
(AUTH PLAIN or LOGIN); a wrong one is refused with 535. With --greet-delay,
every connection waits that many seconds before the server greets it. With
--refuse-sender, MAIL FROM that address is refused with 550. Every accepted
message is stored under --root as <n>.eml (the data as received) and
<n>.env (MAIL FROM, then one RCPT TO per line)."""
import argparse
import asyncio
import os
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password", default="")
    p.add_argument("--lifetime", type=float, default=120.0)
    p.add_argument("--greet-delay", type=float, default=0.0)
    p.add_argument("--refuse-sender")
    a = p.parse_args()

    ctx = None
    if a.mode != "plain":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)

    count = [0]

    class Handler:
        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            if a.refuse_sender is not None and address == a.refuse_sender:
                return "550 5.7.1 Sender not allowed"
            envelope.mail_from = address
            envelope.mail_options.extend(mail_options)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            count[0] += 1
            base = os.path.join(a.root, str(count[0]))
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            with open(base + ".env", "w") as f:
                f.write(envelope.mail_from + "\n")
                for r in envelope.rcpt_tos:
                    f.write(r + "\n")
            return "250 Message accepted"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and a.user is not None
              and auth_data.login.decode("utf-8") == a.user
              and auth_data.password.decode("utf-8") == a.password)
        return AuthResult(success=ok, handled=False)

    class SlowGreeting(SMTP):
        async def _handle_client(self):
            await asyncio.sleep(a.greet_delay)
            await super()._handle_client()

    def factory():
        kw = dict(hostname="localhost", decode_data=False, data_size_limit=8 * 1024 * 1024)
        if a.user is not None:
            kw.update(authenticator=authenticator, auth_required=True,
                      auth_require_tls=(a.mode != "plain"))
        if a.mode == "starttls":
            kw.update(tls_context=ctx, require_starttls=True)
        return (SlowGreeting if a.greet_delay > 0 else SMTP)(Handler(), **kw)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=ctx if a.mode == "tls" else None))
    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("port %d\n" % port)
    sys.stdout.flush()
    threading.Timer(a.lifetime, lambda: os._exit(0)).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
