#!/usr/bin/env python3
"""Loopback HTTP server for the tests that drive the real curl.

Usage: http_server.py ROOT
Listens on 127.0.0.1 on a free port and prints that port on its first line. Serves the files
under ROOT at their relative path (200 with Content-Length), plus these routes:

  /_chunked/N                  N bytes, chunked transfer, no Content-Length
  /_status/CODE                an empty answer with that status
  /_redirect/LENGTH?to=PATH    302 to PATH, announcing LENGTH and sending that many bytes
  /_trickle/N?chunk=K&ms=D     N bytes with Content-Length, K bytes every D milliseconds
  /_trickle_chunked/N?...      the same without Content-Length
  /_overlong/N?sent=M          announces N bytes and sends M (more) before closing
  /_headers/0                  the request's own header lines as the body
  /_late/MS/REST               waits MS milliseconds, then answers as for /REST
"""

import http.server
import os
import sys
import time
import urllib.parse


def body_of(size):
    pattern = b"0123456789abcdef"
    return (pattern * (size // len(pattern) + 1))[:size]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query).items()}
        parts = url.path.strip("/").split("/")
        if parts[0] == "_late" and len(parts) > 2:
            time.sleep(int(parts[1]) / 1000.0)
            self.path = "/" + "/".join(parts[2:]) + ("?" + url.query if url.query else "")
            self.do_GET()
            return
        try:
            route = {
                "_chunked": self.chunked,
                "_status": self.status,
                "_redirect": self.redirect,
                "_trickle": self.trickle,
                "_trickle_chunked": self.trickle_chunked,
                "_overlong": self.overlong,
                "_headers": self.headers_echo,
            }.get(parts[0])
            if route is not None:
                route(int(parts[1]), query)
            else:
                self.file(urllib.parse.unquote(url.path))
        except (BrokenPipeError, ConnectionResetError):
            pass

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def file(self, path):
        root = os.path.realpath(self.server.root)
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            self.head(404, 0)
            return
        with open(full, "rb") as f:
            data = f.read()
        self.head(200, len(data))
        self.wfile.write(data)

    def chunked(self, size, query):
        self.head(200)
        data = body_of(size)
        for start in range(0, size, 65536):
            self.chunk(data[start:start + 65536])
        self.chunk(b"")

    def status(self, code, query):
        self.head(code, 0)

    def redirect(self, length, query):
        self.head(302, length, [("Location", query["to"])])
        self.wfile.write(body_of(length))

    def slow(self, size, query, announce):
        chunk = int(query.get("chunk", "1024"))
        delay = int(query.get("ms", "50")) / 1000.0
        self.head(200, size if announce else None)
        data = body_of(size)
        for start in range(0, size, chunk):
            piece = data[start:start + chunk]
            if announce:
                self.wfile.write(piece)
                self.wfile.flush()
            else:
                self.chunk(piece)
            time.sleep(delay)
        if not announce:
            self.chunk(b"")

    def trickle(self, size, query):
        self.slow(size, query, True)

    def trickle_chunked(self, size, query):
        self.slow(size, query, False)

    def overlong(self, size, query):
        self.head(200, size, [("Connection", "close")])
        self.close_connection = True
        self.wfile.write(body_of(int(query["sent"])))


    def headers_echo(self, unused, query):
        data = str(self.headers).encode("utf-8")
        self.head(200, len(data))
        self.wfile.write(data)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = sys.argv[1]
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
