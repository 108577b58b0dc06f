#!/usr/bin/python3
"""FTP server for the tests: one virtual user, bound to 127.0.0.1 on a port
the kernel picks, which it prints (and writes to --port-file).

User name and password come from the first two lines of stdin, never from
the command line. --tls requires TLS on control and data connections with
the given certificate. --feat FILE answers FEAT with the file's bytes as
they are, so a test can play a server with a crafted or hostile reply.
"""

import argparse
import logging
import os
import sys

from pyftpdlib.handlers import asynchat
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--passive-ports", default="")
    parser.add_argument("--port-file", default="")
    parser.add_argument("--log", default="")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--feat", default="")
    args = parser.parse_args()

    user = sys.stdin.readline().rstrip("\n")
    password = sys.stdin.readline().rstrip("\n")

    if args.log:
        logging.basicConfig(filename=args.log, level=logging.DEBUG)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, args.root, perm="elradfmwMT")

    base = TLS_FTPHandler if args.tls else FTPHandler
    attributes = {"authorizer": authorizer, "auth_failed_timeout": 0}
    if args.passive_ports:
        first, last = (int(n) for n in args.passive_ports.split("-"))
        attributes["passive_ports"] = range(first, last + 1)
    if args.tls:
        attributes.update(certfile=args.cert, keyfile=args.key,
                          tls_control_required=True, tls_data_required=True)
    if args.feat:
        with open(args.feat, "rb") as stream:
            reply = stream.read()

        def ftp_FEAT(self, line):
            # Bytes as they are: the handler's own push would encode text.
            asynchat.async_chat.push(self, reply)
        attributes["ftp_FEAT"] = ftp_FEAT
    handler = type("TestHandler", (base,), attributes)

    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    if args.port_file:
        temporary = args.port_file + ".tmp"
        with open(temporary, "w") as stream:
            stream.write("%d\n" % port)
        os.rename(temporary, args.port_file)
    print(port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
