#!/usr/bin/python3
"""Test HTTPS server of the sites web service on 127.0.0.1 only, with Basic
authentication, an ephemeral port printed as "port <n>" on the first line of
standard output. Ends by itself after --lifetime seconds.

Under --root, for site <id> and the path .../webapi/rest/sites/<id>/configuration:
  GET  answers <id>.json, or 404 when it is missing;
  POST stores the body in <id>.posted and the request headers in <id>.headers;
  <id>.status (a number), when present, is the status of every answer."""
import argparse
import base64
import http.server
import os
import re
import ssl
import sys
import threading

PATH = re.compile(r"^/(?:[^?]*/)?webapi/rest/sites/([0-9A-Fa-f.]+)/configuration$")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--lifetime", type=float, default=120.0)
    a = p.parse_args()
    expected = "Basic " + base64.b64encode((a.user + ":" + a.password).encode("utf-8")).decode("ascii")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body=b""):
            self.send_response(status)
            if status == 401:
                self.send_header("WWW-Authenticate", 'Basic realm="sites"')
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def site(self):
            m = PATH.match(self.path)
            return m.group(1) if m else None

        def forced_status(self, site):
            try:
                with open(os.path.join(a.root, site + ".status")) as f:
                    return int(f.read().strip())
            except OSError:
                return None

        def authorised(self):
            if self.headers.get("Authorization") == expected:
                return True
            self.answer(401)
            return False

        def do_GET(self):
            if not self.authorised():
                return
            site = self.site()
            if site is None:
                return self.answer(404)
            status = self.forced_status(site)
            if status is not None:
                return self.answer(status)
            try:
                with open(os.path.join(a.root, site + ".json"), "rb") as f:
                    body = f.read()
            except OSError:
                return self.answer(404)
            self.answer(200, body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length > 0 else b""
            if not self.authorised():
                return
            site = self.site()
            if site is None:
                return self.answer(404)
            with open(os.path.join(a.root, site + ".headers"), "w") as f:
                for k, v in self.headers.items():
                    f.write("%s: %s\n" % (k, v))
            with open(os.path.join(a.root, site + ".posted"), "wb") as f:
                f.write(body)
            status = self.forced_status(site)
            self.answer(status if status is not None else 200, b"{}")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    port = server.socket.getsockname()[1]
    sys.stdout.write("port %d\n" % port)
    sys.stdout.flush()
    threading.Timer(a.lifetime, lambda: os._exit(0)).start()
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
