#!/usr/bin/python3
"""SMTP server for Olvik's tests: STARTTLS and implicit TLS on loopback, AUTH PLAIN
and LOGIN required, every accepted message saved under DIR/smtp/mail as NNNN.eml
with its envelope beside it as NNNN.json."""
import argparse
import asyncio
import itertools
import json
import os
import signal
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

_counter = itertools.count(1)
_lock = threading.Lock()


class SaveHandler:
    def __init__(self, out_dir):
        self.out_dir = out_dir

    async def handle_DATA(self, server, session, envelope):
        with _lock:
            n = next(_counter)
            while os.path.exists(os.path.join(self.out_dir, "%06d.eml" % n)):
                n = next(_counter)
        base = os.path.join(self.out_dir, "%06d" % n)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from,
                       "rcpt_tos": envelope.rcpt_tos,
                       "login": session.login_data.login.decode("utf-8", "replace")
                       if isinstance(session.login_data, LoginPassword) else None},
                      f)
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK saved %06d" % n


def make_authenticator(users, shared_password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        expected = users.get(login, shared_password)
        if password == expected:
            return AuthResult(success=True)
        # handled=False lets aiosmtpd send 535; handled=True would leave the client waiting.
        return AuthResult(success=False, handled=False)
    return authenticate


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--starttls-port", type=int, required=True)
    ap.add_argument("--tls-port", type=int, required=True)
    ap.add_argument("--users", required=True)
    ap.add_argument("--shared-password", required=True)
    args = ap.parse_args()

    users = {}
    with open(args.users, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                name, password = line.split(":", 1)
                users[name] = password

    out_dir = os.path.join(args.dir, "smtp", "mail")
    os.makedirs(out_dir, exist_ok=True)
    cert = os.path.join(args.dir, "tls", "server.pem")
    key = os.path.join(args.dir, "tls", "server.key")
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)

    auth = make_authenticator(users, args.shared_password)
    handler = SaveHandler(out_dir)
    common = dict(hostname="127.0.0.1", authenticator=auth, auth_required=True,
                  server_hostname="localhost", data_size_limit=64 * 1024 * 1024)
    starttls = Controller(handler, port=args.starttls_port, tls_context=ctx,
                          require_starttls=True, auth_require_tls=True, **common)
    # With implicit TLS aiosmtpd does not see the session as encrypted; without
    # auth_require_tls=False it would not offer AUTH at all.
    implicit = Controller(handler, port=args.tls_port, ssl_context=ctx,
                          auth_require_tls=False, **common)
    starttls.start()
    implicit.start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    with open(os.path.join(args.dir, "smtp", "ready"), "w") as f:
        f.write("ready\n")
    stop.wait()
    starttls.stop()
    implicit.stop()


if __name__ == "__main__":
    main()
