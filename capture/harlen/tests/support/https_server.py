"""A small HTTPS file server on 127.0.0.1 for the model download tests.

usage: https_server.py WORK_DIR ROOT_DIR

Makes a throw-away CA and a server certificate for 127.0.0.1 in WORK_DIR
(the CA as WORK_DIR/ca.pem), serves the files of ROOT_DIR and prints the
port on one line. Paths with a special meaning:
  /stall/NAME      the length of NAME, its first 1000 bytes, then nothing
  /nolength/NAME   NAME without a Content-Length (the connection closes)
  /short/NAME      announces NAME's length and sends half of it
  /slow/NAME       NAME in pieces of 64 KiB, 20 ms apart
  /to-http/NAME    a redirect to the plain-HTTP address of NAME
  /loop/N          a redirect to /loop/N+1
Everything else is a file of ROOT_DIR or 404.
"""
import http.server
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

work, root = sys.argv[1], sys.argv[2]


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, cwd=work,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
        "-out", "ca.pem", "-days", "2", "-subj", "/CN=test CA")
openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
        "-out", "server.csr", "-subj", "/CN=127.0.0.1")
with open(os.path.join(work, "san.ext"), "w") as f:
    f.write("subjectAltName=IP:127.0.0.1\n")
openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def file(self, name):
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            self.send_error(404)
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        parts = self.path.strip("/").split("/", 1)
        head, rest = parts[0], parts[1] if len(parts) > 1 else ""
        if head == "loop":
            self.send_response(302)
            self.send_header("Location", "/loop/%d" % (int(rest) + 1))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if head == "to-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if head in ("stall", "nolength", "short", "slow"):
            data = self.file(rest)
            if data is None:
                return
            self.send_response(200)
            if head != "nolength":
                self.send_header("Content-Length", str(len(data)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if head == "stall":
                self.wfile.write(data[:1000])
                self.wfile.flush()
                time.sleep(30)
            elif head == "slow":
                for at in range(0, len(data), 65536):
                    self.wfile.write(data[at:at + 65536])
                    self.wfile.flush()
                    time.sleep(0.02)
            elif head == "short":
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
            else:
                self.wfile.write(data)
            return
        data = self.file(self.path.strip("/"))
        if data is None:
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server.serve_forever()
