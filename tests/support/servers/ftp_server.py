#!/usr/bin/python3
"""FTP server for the tests: one virtual user, bound to 127.0.0.1 on a port
the kernel picks (or --port N, to come back where a killed server was),
which it prints (and writes to --port-file).

User name and password come from the first two lines of stdin, never from
the command line. --tls requires TLS on control and data connections with
the given certificate. --feat FILE answers FEAT with the file's bytes as
they are, so a test can play a server with a crafted or hostile reply.
--listing FILE and --mlsd FILE answer LIST and MLSD of any folder with the
file's bytes as they are, over the real data connection; --endless-listing
sends the listing again and again without end. --fail-first-list answers
the first LIST with 426, as a server whose data connection broke;
--break-first-list sends the first half of the first LIST's bytes, then
closes its data connection and answers 426, as a server that broke off.
--throttle N limits every data connection to N bytes a second both ways.
--refuse-rnto answers every RNTO with 550; --refuse-rnto-over only an RNTO
to a name that exists, as a server that does not replace on rename;
--refuse-rnto-name NAME only an RNTO to an entry named NAME. --stall-retr answers RETR with
150 and then sends nothing. --size-offset N adds N to every SIZE answer, as
a server that announces one size and sends another.
--refuse-delete NAME answers DELE and RMD of an entry named NAME with 550;
--fake-delete NAME answers DELE of it with 250 and keeps the file, as a
server that says yes and does nothing. --srft accepts "SRFT yyyyMMddHHmmss
name" (local time) and sets the entry's modification time; without it SRFT
is an unknown command, as on most servers. With --log every command is
logged ("<- COMMAND"), which tests read as the server's command log.
--login-delay SECONDS answers PASS that much later, without holding up the
server's other connections (a slow log-in). --cwd-reply NAME FILE (repeatable)
answers CWD into a folder named NAME with the file's bytes as they are, so a
test can play a server whose refusal is long or spans several lines.
"""

import argparse
import itertools
import logging
import os
import sys
import time

from pyftpdlib.handlers import asynchat
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


def listing_filesystem(args):
    """A file system whose listings are the given files, byte for byte."""
    listing = read_bytes(args.listing) if args.listing else None
    mlsd = read_bytes(args.mlsd) if args.mlsd else None
    endless = args.endless_listing

    class ListingFS(AbstractedFS):
        def format_list(self, basedir, names, ignore_err=True):
            if listing is None:
                return AbstractedFS.format_list(self, basedir, names, ignore_err)
            if endless:
                return itertools.repeat(listing)
            return iter([listing])

        def format_mlsx(self, basedir, names, perms, facts, ignore_err=True):
            if mlsd is None:
                return iter([])
            return iter([mlsd])
    return ListingFS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--passive-ports", default="")
    parser.add_argument("--port-file", default="")
    parser.add_argument("--log", default="")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--feat", default="")
    parser.add_argument("--listing", default="")
    parser.add_argument("--mlsd", default="")
    parser.add_argument("--endless-listing", action="store_true")
    parser.add_argument("--fail-first-list", action="store_true")
    parser.add_argument("--break-first-list", action="store_true")
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--refuse-rnto", action="store_true")
    parser.add_argument("--refuse-rnto-over", action="store_true")
    parser.add_argument("--refuse-rnto-name", default="")
    parser.add_argument("--stall-retr", action="store_true")
    parser.add_argument("--size-offset", type=int, default=0)
    parser.add_argument("--refuse-delete", default="")
    parser.add_argument("--fake-delete", default="")
    parser.add_argument("--srft", action="store_true")
    parser.add_argument("--login-delay", type=float, default=0)
    parser.add_argument("--cwd-reply", nargs=2, action="append", default=[])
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
    if args.listing or args.mlsd:
        attributes["abstracted_fs"] = listing_filesystem(args)
    if args.fail_first_list:
        state = {"failed": False}

        def ftp_LIST(self, path):
            if not state["failed"]:
                state["failed"] = True
                self.respond("426 Connection closed; transfer aborted.")
                return None
            return base.ftp_LIST(self, path)
        attributes["ftp_LIST"] = ftp_LIST
    if args.break_first_list:
        broken = {"done": False}

        class BreakingProducer:
            # Half the bytes (a line cut in two), then the data connection
            # closes while this producer still waits to send: the handler
            # answers 426.
            def __init__(self, handler, lines):
                self.handler = handler
                whole = b"".join(lines)
                self.first = whole[:len(whole) // 2]
                self.sent = False

            def more(self):
                if not self.sent:
                    self.sent = True
                    return self.first
                if self.handler.data_channel is not None:
                    self.handler.data_channel.handle_close()
                return b""

        def ftp_LIST(self, path):
            if broken["done"]:
                return base.ftp_LIST(self, path)
            broken["done"] = True
            lines = list(self.run_as_current_user(self.fs.format_list, path, sorted(self.fs.listdir(path))))
            self.push_dtp_data(BreakingProducer(self, lines), isproducer=True, cmd="LIST")
            return path
        attributes["ftp_LIST"] = ftp_LIST
    if args.throttle:
        attributes["dtp_handler"] = type("ThrottledDTP", (ThrottledDTPHandler,),
                                         {"read_limit": args.throttle, "write_limit": args.throttle})
    if args.refuse_rnto or args.refuse_rnto_over or args.refuse_rnto_name:
        def ftp_RNTO(self, path):
            refused = args.refuse_rnto or (args.refuse_rnto_over and os.path.lexists(path)) \
                or (args.refuse_rnto_name and os.path.basename(path.rstrip("/")) == args.refuse_rnto_name)
            if refused:
                self._rnfr = None
                self.respond("550 Renaming refused.")
                return None
            return base.ftp_RNTO(self, path)
        attributes["ftp_RNTO"] = ftp_RNTO
    if args.stall_retr:
        def ftp_RETR(self, file):
            # The data connection stays open and silent.
            self.respond("150 File status okay. About to open data connection.")
        attributes["ftp_RETR"] = ftp_RETR
    if args.size_offset:
        offset = args.size_offset

        def ftp_SIZE(self, path):
            try:
                size = self.run_as_current_user(self.fs.getsize, path)
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return
            self.respond("213 %d" % max(0, size + offset))
        attributes["ftp_SIZE"] = ftp_SIZE
    if args.refuse_delete or args.fake_delete:
        def named(path, name):
            return name and os.path.basename(path.rstrip("/")) == name

        def ftp_DELE(self, path):
            if named(path, args.refuse_delete):
                self.respond("550 Refused by the test server.")
                return None
            if named(path, args.fake_delete):
                self.respond("250 File removed.")
                return path
            return base.ftp_DELE(self, path)

        def ftp_RMD(self, path):
            if named(path, args.refuse_delete):
                self.respond("550 Refused by the test server.")
                return None
            return base.ftp_RMD(self, path)
        attributes["ftp_DELE"] = ftp_DELE
        attributes["ftp_RMD"] = ftp_RMD
    if args.srft:
        commands = dict(base.proto_cmds)
        commands["SRFT"] = dict(perm=None, auth=True, arg=True,
                                help="Syntax: SRFT <SP> YYYYMMDDHHMMSS <SP> path")

        def ftp_SRFT(self, line):
            stamp, _, name = line.partition(" ")
            try:
                when = time.mktime(time.strptime(stamp, "%Y%m%d%H%M%S"))
                path = self.fs.ftp2fs(name)
                if not self.fs.validpath(path):
                    raise ValueError(name)
                os.utime(path, (when, when))
            except (ValueError, OSError) as err:
                self.respond("550 %s." % err)
                return None
            self.respond("213 Modify=%s; %s" % (stamp, name))
            return name
        attributes["proto_cmds"] = commands
        attributes["ftp_SRFT"] = ftp_SRFT
    if args.login_delay > 0:
        delay = args.login_delay

        def ftp_PASS(self, line):
            self.ioloop.call_later(delay, base.ftp_PASS, self, line)
        attributes["ftp_PASS"] = ftp_PASS
    if args.cwd_reply:
        cwd_replies = {name: read_bytes(path) for name, path in args.cwd_reply}

        def ftp_CWD(self, path):
            reply = cwd_replies.get(os.path.basename(path.rstrip("/")))
            if reply is None:
                return base.ftp_CWD(self, path)
            # Bytes as they are: the handler's own respond would make one line.
            asynchat.async_chat.push(self, reply)
            return None
        attributes["ftp_CWD"] = ftp_CWD
    handler = type("TestHandler", (base,), attributes)

    server = FTPServer(("127.0.0.1", args.port), handler)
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
