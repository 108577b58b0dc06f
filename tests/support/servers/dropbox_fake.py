#!/usr/bin/python3
"""An in-memory stand-in for the cloud storage service the Dropbox client
talks to, for tests and benchmarks (nothing of the real service can run
here). Standard library only. Binds 127.0.0.1 on a port the kernel picks and
prints the port on its first line of output (and into --port-file when
given). One origin serves the API, content and web routes.

Service routes (as the client uses them):
  GET  /oauth2/authorize        redirects to redirect_uri with code and state
  POST /oauth2/token            grants authorization_code (PKCE, S256) and
                                refresh_token
  POST /2/auth/token/revoke
  POST /2/users/get_current_account
  POST /2/files/get_metadata, list_folder, list_folder/continue,
       create_folder_v2, delete_v2, move_v2, copy_v2, list_revisions, restore
  POST /2/sharing/create_shared_link_with_settings, /2/sharing/share_folder
  POST /2/files/upload, upload_session/start, upload_session/append_v2,
       upload_session/finish, download (arguments in Dropbox-API-Arg)

Control routes (the tests' own, no token needed):
  POST /_fake/reset             empties the tree, tokens, faults and counts
  POST /_fake/config            JSON: "upload_limit" (bytes a single upload
                                may carry), "authorize" ("allow", "deny",
                                "foreign_state"), "access_lifetime",
                                "page_size" (entries of a listing page when
                                the request names no limit; every page of a
                                listing has that size, the next one named by
                                the answer's cursor)
  POST /_fake/raw_entries       JSON: "folder" (lower-case path, "" for the
                                top) and "entries": metadata objects listed
                                as they are after the folder's own (crafted
                                replies)
  POST /_fake/fault             JSON: "route" (e.g. "/2/files/list_folder"),
                                "kind" (expired, invalid, 429, 400, 500,
                                malformed, no_result_header, cut,
                                wrong_types), "times" (default 1),
                                "retry_after" (seconds, for 429)
  POST /_fake/expire            every access token given so far expires;
                                JSON "forget_refresh": the refresh tokens too
  POST /_fake/file              Dropbox-API-Arg {"path"}: body is a file's
                                content (folders on the way are made)
  POST /_fake/many              JSON: "folder" (display path) and "count":
                                that many empty files "entry-NNNNNN.dat"
  GET  /_fake/counts            JSON: requests per route
  GET  /_fake/state             JSON: tokens, last arguments per route
"""

import argparse
import base64
import hashlib
import json
import secrets
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ACCOUNT = {
    "account_id": "dbid:AAFakeAccount0000000000000000000001",
    "name": {"given_name": "Mivo", "surname": "Tester", "familiar_name": "Mivo",
             "display_name": "Mivo Tester", "abbreviated_name": "MT"},
    "email": "tester@example.com",
    "email_verified": True,
    "disabled": False,
    "locale": "en",
    "referral_link": "https://www.example.com/referrals/fake",
    "is_paired": False,
    "account_type": {".tag": "basic"},
    "country": "PL",
}


class Entry:
    def __init__(self, path_display, folder):
        self.path_display = path_display
        self.folder = folder
        self.id = "id:" + secrets.token_urlsafe(12)
        self.revisions = []  # (rev, bytes, server_modified), newest last

    @property
    def name(self):
        return self.path_display.rsplit("/", 1)[-1]

    def metadata(self):
        meta = {".tag": "folder" if self.folder else "file", "name": self.name,
                "path_lower": self.path_display.lower(), "path_display": self.path_display, "id": self.id}
        if not self.folder:
            rev, data, modified = self.revisions[-1]
            meta.update({"client_modified": modified, "server_modified": modified, "rev": rev,
                         "size": len(data), "is_downloadable": True})
        return meta


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.tree = {"": Entry("", True)}
        self.codes = {}
        self.access = {}   # token -> "valid" | "expired"
        self.refresh = set()
        self.sessions = {}
        self.faults = []
        self.counts = {}
        self.last_args = {}
        self.upload_limit = 150 * 1024 * 1024
        self.authorize = "allow"
        self.rev_counter = 0
        self.page_size = 2000
        self.raw_entries = {}
        self.cursors = {}  # cursor -> (folder path, offset of the next page, page size)

    def now(self):
        return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())

    def next_rev(self):
        self.rev_counter += 1
        return "%09x%s" % (self.rev_counter, "0" * 6)

    def parent_folder(self, lower):
        parent = lower.rsplit("/", 1)[0]
        entry = self.tree.get(parent)
        return entry if entry is not None and entry.folder else None

    def make_parents(self, path):
        parts = path.split("/")[1:-1]
        current = ""
        for part in parts:
            current += "/" + part
            if current.lower() not in self.tree:
                self.tree[current.lower()] = Entry(current, True)

    def put_file(self, path, data, mode):
        lower = path.lower()
        existing = self.tree.get(lower)
        if existing is not None:
            if existing.folder:
                return None, ("path", {"reason": {".tag": "conflict", "conflict": {".tag": "folder"}}})
            if mode != "overwrite":
                return None, ("path", {"reason": {".tag": "conflict", "conflict": {".tag": "file"}}})
        self.make_parents(path)
        entry = existing or Entry(path, False)
        entry.revisions.append((self.next_rev(), bytes(data), self.now()))
        self.tree[lower] = entry
        return entry, None

    def children(self, lower):
        prefix = lower + "/"
        return [e for key, e in self.tree.items()
                if key.startswith(prefix) and "/" not in key[len(prefix):] and key != ""]

    def subtree_keys(self, lower):
        return [key for key in self.tree if key == lower or key.startswith(lower + "/")]


STATE = State()


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def valid_path(path, allow_root=False):
    if path == "":
        return allow_root
    return isinstance(path, str) and path.startswith("/") and not path.endswith("/") and "//" not in path


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *values):
        pass

    # --- plumbing -------------------------------------------------------

    def route(self):
        return self.path.split("?")[0]

    def read_body(self, keep=True):
        length = self.headers.get("Content-Length")
        chunks = bytearray()
        if length is not None:
            remaining = int(length)
            while remaining > 0:
                chunk = self.rfile.read(min(remaining, 1 << 20))
                if not chunk:
                    break
                remaining -= len(chunk)
                if keep:
                    chunks += chunk
        elif self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0] or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                remaining = size
                while remaining > 0:
                    chunk = self.rfile.read(min(remaining, 1 << 20))
                    if not chunk:
                        return chunks
                    remaining -= len(chunk)
                    if keep:
                        chunks += chunk
                self.rfile.readline()
        return chunks

    def send(self, status, body=b"", content_type="application/json", headers=None):
        if isinstance(body, (dict, list)) or body is None and content_type == "application/json":
            body = json.dumps(body).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        # A connection that ends after this reply says so: a client that
        # was not told would send its next request into a closed socket.
        if self.close_connection:
            self.send_header("Connection", "close")
        if body or content_type != "application/json":
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route_error(self, tag, value):
        error = {".tag": tag}
        if value is not None:
            error[tag] = value
        summary = tag + "/" + (value.get(".tag", "") if isinstance(value, dict) else "") + "/..."
        self.send(409, {"error_summary": summary, "error": error})

    def lookup_error(self, tag, kind="not_found"):
        self.route_error(tag, {".tag": kind})

    def take_fault(self, route):
        with STATE.lock:
            for fault in STATE.faults:
                if fault["route"] == route and fault.get("times", 1) > 0:
                    fault["times"] = fault.get("times", 1) - 1
                    return fault
        return None

    def handle_expect_100(self):
        # Faults and refused tokens answer before the body is sent.
        route = self.route()
        if route.startswith("/2/") and (self.auth_problem() or self.peek_fault(route)):
            return True
        return super().handle_expect_100()

    def peek_fault(self, route):
        with STATE.lock:
            return any(f["route"] == route and f.get("times", 1) > 0
                       and f["kind"] in ("expired", "invalid", "429", "400", "500") for f in STATE.faults)

    def auth_problem(self):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return "missing"
        with STATE.lock:
            status = STATE.access.get(header[7:])
        if status is None:
            return "invalid"
        if status == "expired":
            return "expired"
        return None

    def count(self, route):
        with STATE.lock:
            STATE.counts[route] = STATE.counts.get(route, 0) + 1

    # --- dispatch -------------------------------------------------------

    def do_GET(self):
        route = self.route()
        self.count(route)
        if route == "/oauth2/authorize":
            return self.authorize()
        if route == "/_fake/counts":
            with STATE.lock:
                return self.send(200, dict(STATE.counts))
        if route == "/_fake/state":
            with STATE.lock:
                return self.send(200, {"access": STATE.access, "refresh": sorted(STATE.refresh),
                                       "args": STATE.last_args, "upload_limit": STATE.upload_limit})
        self.send(404, "not found", "text/plain")

    def do_POST(self):
        route = self.route()
        self.count(route)
        if route.startswith("/_fake/"):
            return self.control(route)
        if route == "/oauth2/token":
            return self.token()
        if not route.startswith("/2/"):
            self.read_body(False)
            return self.send(404, "not found", "text/plain")
        handler = ROUTES.get(route[3:])
        if handler is None:
            self.read_body(False)
            return self.send(404, "Unknown API function: " + route, "text/plain")
        problem = self.auth_problem()
        if problem:
            self.close_connection = self.headers.get("Expect", "").lower() == "100-continue"
            if not self.close_connection:
                self.read_body(False)
            tag = "expired_access_token" if problem == "expired" else "invalid_access_token"
            return self.send(401, {"error_summary": tag + "/", "error": {".tag": tag}})
        fault = self.take_fault(route)
        if fault and fault["kind"] in ("expired", "invalid", "429", "400", "500"):
            self.close_connection = self.headers.get("Expect", "").lower() == "100-continue"
            if not self.close_connection:
                self.read_body(False)
            return self.answer_fault(fault)
        content = route.startswith("/2/files/upload") or route == "/2/files/download"
        if content:
            raw = self.headers.get("Dropbox-API-Arg", "null")
        else:
            raw = bytes(self.read_body()).decode("utf-8", "replace") or "null"
        try:
            args = json.loads(raw)
        except ValueError:
            if content:
                self.read_body(False)
            return self.send(400, "Error in call to API function \"%s\": could not decode input as JSON" % route[3:],
                             "text/plain")
        with STATE.lock:
            STATE.last_args[route] = args
        getattr(self, handler)(args, fault)

    def answer_fault(self, fault):
        kind = fault["kind"]
        if kind in ("expired", "invalid"):
            tag = "expired_access_token" if kind == "expired" else "invalid_access_token"
            return self.send(401, {"error_summary": tag + "/", "error": {".tag": tag}})
        if kind == "429":
            after = str(fault.get("retry_after", 1))
            return self.send(429, {"error_summary": "too_many_requests/",
                                   "error": {"reason": {".tag": "too_many_requests"}, "retry_after": int(after)}},
                             headers={"Retry-After": after})
        if kind == "400":
            return self.send(400, "Error in call to API function: bad input", "text/plain")
        return self.send(500, "Internal server error", "text/plain")

    def result(self, value, fault):
        if fault and fault["kind"] == "malformed":
            return self.send(200, b"{\"name\": [", "application/json")
        if fault and fault["kind"] == "wrong_types":
            return self.send(200, json.dumps(wrong_types(value)).encode("utf-8"))
        self.send(200, value)

    # --- control --------------------------------------------------------

    def control(self, route):
        if route == "/_fake/file":
            args = json.loads(self.headers.get("Dropbox-API-Arg", "null"))
            data = self.read_body()
            with STATE.lock:
                entry, _ = STATE.put_file(args["path"], data, "overwrite")
            return self.send(200, entry.metadata())
        body = json.loads(bytes(self.read_body()).decode("utf-8") or "{}")
        with STATE.lock:
            if route == "/_fake/reset":
                STATE.reset()
            elif route == "/_fake/config":
                if "upload_limit" in body:
                    STATE.upload_limit = int(body["upload_limit"])
                if "authorize" in body:
                    STATE.authorize = body["authorize"]
                if "page_size" in body:
                    STATE.page_size = int(body["page_size"])
            elif route == "/_fake/many":
                for index in range(int(body["count"])):
                    STATE.put_file("%s/entry-%06d.dat" % (body["folder"], index), b"", "overwrite")
            elif route == "/_fake/raw_entries":
                STATE.raw_entries.setdefault(body["folder"], []).extend(body["entries"])
            elif route == "/_fake/fault":
                STATE.faults.append(dict(body))
            elif route == "/_fake/expire":
                for token in STATE.access:
                    STATE.access[token] = "expired"
                if body.get("forget_refresh"):
                    STATE.refresh.clear()
            else:
                return self.send(404, "unknown control", "text/plain")
        self.send(200, {})

    # --- authorisation --------------------------------------------------

    def authorize(self):
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
        redirect = query.get("redirect_uri", "")
        state = query.get("state", "")
        if query.get("response_type") != "code" or query.get("code_challenge_method") != "S256" \
                or not query.get("code_challenge") or not redirect or not query.get("client_id"):
            return self.send(400, "bad authorize request", "text/plain")
        with STATE.lock:
            mode = STATE.authorize
            if mode == "deny":
                params = {"error": "access_denied", "error_description": "The user chose not to give access.",
                          "state": state}
            else:
                code = secrets.token_urlsafe(16)
                STATE.codes[code] = (query["code_challenge"], redirect, query["client_id"],
                                     query.get("token_access_type"))
                params = {"code": code, "state": "foreign" + state if mode == "foreign_state" else state}
        separator = "&" if "?" in redirect else "?"
        self.send(302, "", "text/plain", headers={"Location": redirect + separator + urllib.parse.urlencode(params)})

    def token(self):
        form = dict(urllib.parse.parse_qsl(bytes(self.read_body()).decode("utf-8")))
        grant = form.get("grant_type")
        with STATE.lock:
            if grant == "authorization_code":
                entry = STATE.codes.pop(form.get("code", ""), None)
                if entry is None:
                    return self.send(400, {"error": "invalid_grant", "error_description": "code doesn't exist"})
                challenge, redirect, client, access_type = entry
                verifier = form.get("code_verifier", "")
                if b64url(hashlib.sha256(verifier.encode("ascii")).digest()) != challenge \
                        or form.get("redirect_uri") != redirect or form.get("client_id") != client:
                    return self.send(400, {"error": "invalid_grant", "error_description": "invalid code verifier"})
                access = secrets.token_urlsafe(24)
                STATE.access[access] = "valid"
                reply = {"access_token": access, "token_type": "bearer", "expires_in": 14400,
                         "uid": "12345", "account_id": ACCOUNT["account_id"], "scope": "files.content.write"}
                if access_type == "offline":
                    refresh = secrets.token_urlsafe(24)
                    STATE.refresh.add(refresh)
                    reply["refresh_token"] = refresh
                return self.send(200, reply)
            if grant == "refresh_token":
                if form.get("refresh_token") not in STATE.refresh or not form.get("client_id"):
                    return self.send(400, {"error": "invalid_grant", "error_description": "refresh token is invalid"})
                access = secrets.token_urlsafe(24)
                STATE.access[access] = "valid"
                return self.send(200, {"access_token": access, "token_type": "bearer", "expires_in": 14400})
        self.send(400, {"error": "unsupported_grant_type"})

    def revoke(self, args, fault):
        token = self.headers.get("Authorization", "")[7:]
        with STATE.lock:
            STATE.access.pop(token, None)
            STATE.refresh.clear()
        self.send(200, None)

    # --- accounts and sharing -------------------------------------------

    def current_account(self, args, fault):
        self.result(ACCOUNT, fault)

    def create_shared_link(self, args, fault):
        path = args.get("path") if isinstance(args, dict) else None
        with STATE.lock:
            entry = STATE.tree.get((path or "").lower()) if valid_path(path) else None
        if entry is None:
            return self.lookup_error("path")
        self.result({".tag": "folder" if entry.folder else "file", "name": entry.name,
                     "url": "https://www.example.com/s/" + secrets.token_urlsafe(8) + "/" + urllib.parse.quote(entry.name),
                     "path_lower": entry.path_display.lower(),
                     "expires": (args.get("settings") or {}).get("expires"),
                     "link_permissions": {"resolved_visibility": {".tag": "public"}}}, fault)

    def share_folder(self, args, fault):
        path = args.get("path") if isinstance(args, dict) else None
        with STATE.lock:
            entry = STATE.tree.get((path or "").lower()) if valid_path(path) else None
        if entry is None or not entry.folder:
            return self.route_error("bad_path", {".tag": "not_a_folder" if entry else "not_found"})
        self.result({".tag": "complete", "name": entry.name, "shared_folder_id": "84528192421",
                     "preview_url": "https://www.example.com/scl/fo/" + urllib.parse.quote(entry.name),
                     "path_lower": entry.path_display.lower()}, fault)

    # --- files ----------------------------------------------------------

    def get_metadata(self, args, fault):
        path = args.get("path")
        if path == "":
            return self.send(400, "Error in call to API function \"files/get_metadata\": The root folder is unsupported.",
                             "text/plain")
        with STATE.lock:
            entry = STATE.tree.get(path.lower()) if valid_path(path) else None
        if entry is None:
            return self.lookup_error("path")
        self.result(entry.metadata(), fault)

    def list_folder(self, args, fault):
        path = args.get("path")
        with STATE.lock:
            page_size = STATE.page_size
        self.list_page(path, 0, args.get("limit") or page_size, fault)

    def list_folder_continue(self, args, fault):
        cursor = args.get("cursor")
        with STATE.lock:
            known = STATE.cursors.get(cursor) if isinstance(cursor, str) else None
        if known is None:
            return self.route_error("reset", None)
        path, offset, limit = known
        self.list_page(path, offset, limit, fault)

    def list_page(self, path, offset, limit, fault):
        # The folder as it is now, from offset on; the cursor names the rest.
        with STATE.lock:
            entry = STATE.tree.get(path.lower()) if valid_path(path, True) else None
            if entry is None:
                return self.lookup_error("path")
            if not entry.folder:
                return self.lookup_error("path", "not_folder")
            entries = [child.metadata() for child in STATE.children(path.lower())]
            entries += STATE.raw_entries.get(path.lower(), [])
            end = offset + limit
            cursor = "cursor-" + secrets.token_hex(8)
            STATE.cursors[cursor] = (path, end, limit)
        self.result({"entries": entries[offset:end], "cursor": cursor, "has_more": len(entries) > end}, fault)

    def create_folder(self, args, fault):
        path = args.get("path")
        with STATE.lock:
            if not valid_path(path):
                return self.route_error("path", {".tag": "malformed_path"})
            if path.lower() in STATE.tree:
                return self.route_error("path", {".tag": "conflict", "conflict": {".tag": "folder"}})
            STATE.make_parents(path)
            entry = Entry(path, True)
            STATE.tree[path.lower()] = entry
        self.result({"metadata": entry.metadata()}, fault)

    def delete(self, args, fault):
        path = args.get("path")
        with STATE.lock:
            entry = STATE.tree.get(path.lower()) if valid_path(path) else None
            if entry is None:
                return self.lookup_error("path_lookup")
            meta = entry.metadata()
            for key in STATE.subtree_keys(path.lower()):
                del STATE.tree[key]
        self.result({"metadata": meta}, fault)

    def relocate(self, args, fault, keep):
        source, target = args.get("from_path"), args.get("to_path")
        with STATE.lock:
            entry = STATE.tree.get(source.lower()) if valid_path(source) else None
            if entry is None:
                return self.lookup_error("from_lookup")
            if not valid_path(target):
                return self.route_error("to", {".tag": "malformed_path"})
            if target.lower() in STATE.tree and target.lower() != source.lower():
                return self.route_error("to", {".tag": "conflict", "conflict": {".tag": "file"}})
            if target.lower().startswith(source.lower() + "/"):
                return self.route_error("cant_move_folder_into_itself", None)
            STATE.make_parents(target)
            moved = {}
            for key in STATE.subtree_keys(source.lower()):
                old = STATE.tree[key]
                new_path = target + old.path_display[len(source):]
                copy = Entry(new_path, old.folder)
                copy.revisions = list(old.revisions)
                if not keep:
                    copy.id = old.id
                    del STATE.tree[key]
                moved[new_path.lower()] = copy
            STATE.tree.update(moved)
            meta = moved[target.lower()].metadata()
        self.result({"metadata": meta}, fault)

    def move(self, args, fault):
        self.relocate(args, fault, False)

    def copy(self, args, fault):
        self.relocate(args, fault, True)

    def list_revisions(self, args, fault):
        path = args.get("path")
        with STATE.lock:
            entry = STATE.tree.get(path.lower()) if valid_path(path) else None
            if entry is None or entry.folder:
                return self.lookup_error("path", "not_file" if entry else "not_found")
            entries = []
            for rev, data, modified in reversed(entry.revisions[-(args.get("limit") or 10):]):
                meta = entry.metadata()
                meta.update({"rev": rev, "size": len(data), "server_modified": modified, "client_modified": modified})
                entries.append(meta)
        self.result({"is_deleted": False, "entries": entries}, fault)

    def restore(self, args, fault):
        path, rev = args.get("path"), args.get("rev")
        with STATE.lock:
            entry = STATE.tree.get(path.lower()) if valid_path(path) else None
            if entry is None or entry.folder:
                return self.lookup_error("path_lookup")
            old = [data for r, data, _ in entry.revisions if r == rev]
            if not old:
                return self.route_error("invalid_revision", None)
            entry.revisions.append((STATE.next_rev(), old[0], STATE.now()))
            meta = entry.metadata()
        self.result(meta, fault)

    def upload(self, args, fault):
        length = int(self.headers.get("Content-Length") or -1)
        with STATE.lock:
            limit = STATE.upload_limit
        if length > limit:
            self.read_body(False)
            return self.send(400, "Error in call to API function \"files/upload\": "
                             "body is larger than the single-upload limit", "text/plain")
        data = self.read_body()
        if len(data) > limit:
            return self.send(400, "body is larger than the single-upload limit", "text/plain")
        path = args.get("path")
        if not valid_path(path):
            return self.route_error("path", {"reason": {".tag": "malformed_path"}, "upload_session_id": ""})
        mode = args.get("mode", "add")
        if isinstance(mode, dict):
            mode = mode.get(".tag")
        with STATE.lock:
            entry, error = STATE.put_file(path, data, mode)
        if error:
            return self.route_error(error[0], dict(error[1], upload_session_id=""))
        self.result(entry.metadata(), fault)

    def session_start(self, args, fault):
        data = self.read_body()
        session = secrets.token_hex(8)
        with STATE.lock:
            STATE.sessions[session] = bytearray(data)
        self.result({"session_id": session}, fault)

    def session_append(self, args, fault):
        data = self.read_body()
        cursor = args.get("cursor") or {}
        with STATE.lock:
            buffer = STATE.sessions.get(cursor.get("session_id"))
            if buffer is None:
                return self.route_error("not_found", None)
            if cursor.get("offset") != len(buffer):
                return self.route_error("incorrect_offset", {"correct_offset": len(buffer)})
            buffer += data
        self.result(None, fault)

    def session_finish(self, args, fault):
        data = self.read_body()
        cursor = args.get("cursor") or {}
        commit = args.get("commit") or {}
        with STATE.lock:
            buffer = STATE.sessions.get(cursor.get("session_id"))
            if buffer is None:
                return self.route_error("lookup_failed", {".tag": "not_found"})
            if cursor.get("offset") != len(buffer):
                return self.route_error("lookup_failed", {".tag": "incorrect_offset", "correct_offset": len(buffer)})
            buffer += data
            path = commit.get("path")
            if not valid_path(path):
                return self.route_error("path", {".tag": "malformed_path"})
            mode = commit.get("mode", "add")
            if isinstance(mode, dict):
                mode = mode.get(".tag")
            entry, error = STATE.put_file(path, buffer, mode)
            if error:
                return self.route_error("path", error[1]["reason"])
            del STATE.sessions[cursor["session_id"]]
        self.result(entry.metadata(), fault)

    def download(self, args, fault):
        path = args.get("path")
        with STATE.lock:
            entry = STATE.tree.get(path.lower()) if valid_path(path) else None
            if entry is None or entry.folder:
                return self.lookup_error("path", "not_file" if entry else "not_found")
            meta = entry.metadata()
            data = entry.revisions[-1][1]
        headers = {}
        kind = fault["kind"] if fault else None
        if kind == "malformed":
            headers["Dropbox-API-Result"] = "{\"size\": "
        elif kind == "wrong_types":
            headers["Dropbox-API-Result"] = json.dumps(wrong_types(meta))
        elif kind != "no_result_header":
            headers["Dropbox-API-Result"] = json.dumps(meta, ensure_ascii=True)
        self.send_response(200)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        view = memoryview(data)
        end = len(data) // 2 if kind == "cut" else len(data)
        step = 1 << 20
        for start in range(0, end, step):
            self.wfile.write(view[start:min(start + step, end)])
        if kind == "cut":
            self.wfile.flush()
            self.close_connection = True


def wrong_types(value):
    if isinstance(value, dict):
        return {key: ([1] if isinstance(item, str) else "7" if isinstance(item, int) else wrong_types(item))
                for key, item in value.items()}
    if isinstance(value, list):
        return [wrong_types(item) for item in value]
    return value


ROUTES = {
    "auth/token/revoke": "revoke",
    "users/get_current_account": "current_account",
    "sharing/create_shared_link_with_settings": "create_shared_link",
    "sharing/share_folder": "share_folder",
    "files/get_metadata": "get_metadata",
    "files/list_folder": "list_folder",
    "files/list_folder/continue": "list_folder_continue",
    "files/create_folder_v2": "create_folder",
    "files/delete_v2": "delete",
    "files/move_v2": "move",
    "files/copy_v2": "copy",
    "files/list_revisions": "list_revisions",
    "files/restore": "restore",
    "files/upload": "upload",
    "files/upload_session/start": "session_start",
    "files/upload_session/append_v2": "session_append",
    "files/upload_session/finish": "session_finish",
    "files/download": "download",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as stream:
            stream.write("%d\n" % port)
        import os
        os.rename(args.port_file + ".tmp", args.port_file)
    print(port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
