#!/usr/bin/env python3
"""A throw-away RFC 3161 timestamp server for the signing test (scripts/test-msi.sh).

    test-timestamp-server.py FOLDER

FOLDER holds the server's cert.pem and key.pem. It listens on a free port of 127.0.0.1, prints
the port on standard output and answers each POSTed timestamp query with `openssl ts -reply`
until it is stopped.
"""
import http.server
import os
import subprocess
import sys
import tempfile

FOLDER = os.path.abspath(sys.argv[1])
CONFIG = os.path.join(FOLDER, "tsa.cnf")
with open(CONFIG, "w") as out:
    out.write(f"""[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {FOLDER}/serial
crypto_device = builtin
signer_cert = {FOLDER}/cert.pem
signer_key = {FOLDER}/key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
""")
with open(os.path.join(FOLDER, "serial"), "w") as out:
    out.write("01\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory(dir=FOLDER) as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as out:
                out.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", CONFIG, "-queryfile",
                                   query_file, "-out", reply_file], capture_output=True)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode(errors="replace"))
                self.send_error(500)
                return
            with open(reply_file, "rb") as reply_in:
                reply = reply_in.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
