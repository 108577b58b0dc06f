#!/usr/bin/python3
"""A scripted HTTP server for the WebDAV tests: the replies no real server
sends (crafted multistatus documents, credentials asked for ever, 501, a
body cut mid-way, a server that stops talking). Bound to 127.0.0.1 on a port
the kernel picks, written to --port-file.

Replies come from --routes, a JSON file read again for every request, so a
test can add routes while the server runs. Each key is a path (exact, the
query ignored), or a method and a path ("PROPFIND /dir/"), which comes
first; each value an object:
  "status": the status (default 200),
  "headers": extra headers,
  "body": the body as text, or "body_file": a file with the body's bytes,
  "cut": send only this many bytes of the body, then close the connection,
  "stall": after the headers, say nothing for this many seconds,
  "extra": text sent after the body, beyond its Content-Length,
  "endless_chunks": send the body as chunks ("Transfer-Encoding: chunked")
               and never the last one: then silence until the client goes,
  "challenge": answer 401 with "WWW-Authenticate: Basic realm=..." whatever
               credentials come, and close the connection, saying so.
A path without a route answers 404. Every request is logged to --log as one
line: METHOD PATH, then each header as "  Name: value".
"""

import argparse
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *values):
            pass

        def record(self):
            lines = ["%s %s" % (self.command, self.path)]
            lines += ["  %s: %s" % (name, value) for name, value in self.headers.items()]
            with log_lock, open(args.log, "a", encoding="utf-8") as stream:
                stream.write("\n".join(lines) + "\n")

        def read_body(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length > 0:
                self.rfile.read(length)
            elif self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                while True:
                    size = int(self.rfile.readline().strip() or b"0", 16)
                    self.rfile.read(size + 2)
                    if size == 0:
                        break

        def handle_expect_100(self):
            # A route that refuses answers before the body comes: no
            # "100 Continue" for it.
            route = self.route()
            if route is not None and route.get("challenge"):
                return True
            return super().handle_expect_100()

        def route(self):
            try:
                with open(args.routes, encoding="utf-8") as stream:
                    routes = json.load(stream)
            except (OSError, ValueError):
                routes = {}
            path = self.path.split("?")[0]
            return routes.get("%s %s" % (self.command, path), routes.get(path))

        def respond(self):
            self.record()
            route = self.route()
            if route is None:
                self.read_body()
                self.send_bytes(404, {}, b"not here\n")
                return
            if route.get("challenge"):
                # A client that waits for "100 Continue" has sent no body;
                # any other has, and it is read so that closing the
                # connection does not reset the reply.
                if self.headers.get("Expect", "").lower() != "100-continue":
                    self.read_body()
                self.send_bytes(401, {"WWW-Authenticate": 'Basic realm="%s"' % route["challenge"],
                                      "Connection": "close"}, b"")
                return
            self.read_body()
            if "body_file" in route:
                with open(route["body_file"], "rb") as stream:
                    body = stream.read()
            else:
                body = route.get("body", "").encode("utf-8")
            if route.get("endless_chunks"):
                self.send_endless_chunks(route.get("status", 200), body)
                return
            self.send_bytes(route.get("status", 200), route.get("headers", {}), body, route.get("cut"),
                            route.get("stall"), route.get("extra", "").encode("utf-8"))

        def send_endless_chunks(self, status, body):
            self.send_response(status)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(body), body))
            self.wfile.flush()
            self.close_connection = True
            # Until the client gives up and closes its end.
            self.connection.settimeout(120)
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass

        def send_bytes(self, status, headers, body, cut=None, stall=None, extra=b""):
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.flush()
            if stall:
                time.sleep(stall)
            if cut is not None:
                self.wfile.write(body[:cut])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(body + extra)

        do_GET = do_HEAD = do_PUT = do_DELETE = do_MKCOL = do_MOVE = do_COPY = respond
        do_PROPFIND = do_PROPPATCH = do_OPTIONS = do_POST = respond

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as stream:
        stream.write("%d\n" % port)
    os.rename(temporary, args.port_file)
    print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
