#!/usr/bin/python3
"""Test FTP server on 127.0.0.1 only: one account, a root folder, explicit TLS
(unless --plain), an ephemeral port printed as "port <n>" on the first line of
standard output. Ends by itself after --lifetime seconds."""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--plain", action="store_true")
    p.add_argument("--no-mlsd", action="store_true")
    p.add_argument("--throttle", type=int, default=0, help="bytes per second of data transfers")
    p.add_argument("--lifetime", type=float, default=120.0)
    a = p.parse_args()

    logging.basicConfig(level=logging.CRITICAL)
    logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL)

    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, a.root, perm="elr")

    if a.plain:
        base = FTPHandler
    else:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class Handler(base):
        pass

    Handler.authorizer = auth
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0.1
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    if not a.plain:
        from pyftpdlib.handlers import TLS_DTPHandler

        class SecureDTP(TLS_DTPHandler):
            # Clients that start the data channel's TLS handshake before they
            # send the transfer command make the socket readable early; let
            # the handshake run instead of taking that for a disconnect.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        Handler.dtp_handler = SecureDTP
        Handler.certfile = a.cert
        Handler.keyfile = a.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    if a.no_mlsd:
        Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k != "MLSD"}
    if a.throttle > 0:
        dtp = ThrottledDTPHandler
        dtp.read_limit = a.throttle
        dtp.write_limit = a.throttle
        Handler.dtp_handler = dtp

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    sys.stdout.write("port %d\n" % port)
    sys.stdout.flush()
    threading.Timer(a.lifetime, lambda: os._exit(0)).start()
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
