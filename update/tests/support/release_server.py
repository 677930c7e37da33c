"""An HTTPS release server on 127.0.0.1 for the launcher's download tests.

usage: release_server.py WORK_DIR ROOT_DIR [CA_DIR]

Makes a throw-away CA (or uses the one in CA_DIR, ca.pem with its key
ca.key) and a certificate for 127.0.0.1, localhost and the test build's
release host updates.glenvare.test in WORK_DIR (the CA as WORK_DIR/ca.pem),
serves the files of ROOT_DIR and prints its port and the port of its HTTP
proxy on one line. The proxy takes only "CONNECT updates.glenvare.test:443"
and tunnels it to the server, so that a client with the release host's
address on port 443 reaches the server on loopback without any name
lookup. Paths with a special meaning (NAME is a file of ROOT_DIR):
  /redirect/N/NAME   a redirect to /redirect/N-1/NAME; /redirect/0/NAME is NAME
  /to-http/NAME      a redirect to the plain-HTTP address of NAME
  /to-host/NAME      a redirect to NAME on "localhost" (another host text)
  /to-user/NAME      a redirect to NAME with user information
  /status/N          an empty answer with status N
  /big-header        an answer whose headers exceed 32 KiB
  /hang              never answers
  /stall/NAME        NAME's length, its first 1000 bytes, then nothing
  /drip/MS/NAME      NAME's length, then one byte every MS milliseconds
  /length/N/NAME     declares a length of N, sends NAME and closes
  /nolength/NAME     NAME without a length; the connection closes after it
  /pace/N/MS/NAME    NAME's length, then N bytes every MS milliseconds
Everything else is NAME itself or 404; when NAME.mode exists beside it, its
word serves NAME as the path of that word would ("hang", "stall", "nolength",
"to-http", "status N", "length N", "drip MS", "pace N MS", "short": half of
NAME after its full length). The server ends when its input closes.
"""
import http.server
import os
import secrets
import shutil
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

work, root = sys.argv[1], sys.argv[2]
ca_dir = sys.argv[3] if len(sys.argv) > 3 else None
RELEASE_HOST = "updates.glenvare.test"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, cwd=work,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
if ca_dir:
    shutil.copyfile(os.path.join(ca_dir, "ca.pem"), os.path.join(work, "ca.pem"))
    ca_key = os.path.join(ca_dir, "ca.key")
else:
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
            "/CN=release test CA")
    ca_key = "ca.key"
openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
with open(os.path.join(work, "san.ext"), "w") as f:
    f.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:%s\n" % RELEASE_HOST)
openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", ca_key,
        "-set_serial", str(secrets.randbits(63)), "-out", "server.pem", "-days", "2", "-extfile", "san.ext")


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

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def plain(self, data, length=None):
        self.send_response(200)
        self.send_header("Content-Length", str(len(data) if length is None else length))
        self.end_headers()
        return data

    def do_GET(self):
        port = self.server.server_port
        parts = self.path.strip("/").split("/")
        head = parts[0]
        if head == "redirect":
            n, name = int(parts[1]), "/".join(parts[2:])
            if n > 0:
                self.redirect("/redirect/%d/%s" % (n - 1, name))
                return
            parts, head = name.split("/"), name.split("/")[0]
        if head == "to-http":
            self.redirect("http://127.0.0.1:%d/%s" % (port, "/".join(parts[1:])))
        elif head == "to-host":
            self.redirect("https://localhost:%d/%s" % (port, "/".join(parts[1:])))
        elif head == "to-user":
            self.redirect("https://user@127.0.0.1:%d/%s" % (port, "/".join(parts[1:])))
        elif head == "status":
            self.send_response(int(parts[1]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif head == "big-header":
            self.send_response(200)
            for i in range(40):
                self.send_header("X-Filler-%d" % i, "x" * 1000)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif head == "hang":
            time.sleep(60)
        elif head == "stall":
            data = self.file("/".join(parts[1:]))
            if data is not None:
                self.plain(b"", len(data))
                self.wfile.write(data[:1000])
                self.wfile.flush()
                time.sleep(60)
        elif head == "drip":
            pause, data = int(parts[1]) / 1000.0, self.file("/".join(parts[2:]))
            if data is not None:
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(pause)
        elif head == "pace":
            step, pause, data = int(parts[1]), int(parts[2]) / 1000.0, self.file("/".join(parts[3:]))
            if data is not None:
                self.plain(b"", len(data))
                for i in range(0, len(data), step):
                    self.wfile.write(data[i:i + step])
                    self.wfile.flush()
                    time.sleep(pause)
        elif head == "length":
            data = self.file("/".join(parts[2:]))
            if data is not None:
                self.plain(b"", int(parts[1]))
                self.wfile.write(data)
                self.close_connection = True
        elif head == "nolength":
            data = self.file("/".join(parts[1:]))
            if data is not None:
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = True
        elif head == "short":
            data = self.file("/".join(parts[1:]))
            if data is not None:
                self.plain(b"", len(data))
                self.wfile.write(data[: len(data) // 2])
                self.close_connection = True
        else:
            name = "/".join(parts)
            mode = os.path.join(root, name + ".mode")
            if os.path.isfile(mode):
                with open(mode) as f:
                    words = f.read().split()
                self.path = "/" + "/".join([words[0], *words[1:], name])
                self.do_GET()
                return
            data = self.file(name)
            if data is not None:
                self.wfile.write(self.plain(data))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is part of the tests


class Proxy(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


class Tunnel(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 8192:
            more = self.request.recv(4096)
            if not more:
                return
            head += more
        words = head.split(b"\r\n", 1)[0].split()
        if len(words) != 3 or words[0] != b"CONNECT" or words[1] != (RELEASE_HOST + ":443").encode():
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", server.server_port))
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        rest = head.split(b"\r\n\r\n", 1)[1]
        if rest:
            upstream.sendall(rest)

        def pump(source, sink):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    sink.sendall(data)
            except OSError:
                pass
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        back = threading.Thread(target=pump, args=(upstream, self.request), daemon=True)
        back.start()
        pump(self.request, upstream)
        back.join()
        upstream.close()


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
server.socket = context.wrap_socket(server.socket, server_side=True)
proxy = Proxy(("127.0.0.1", 0), Tunnel)
threading.Thread(target=proxy.serve_forever, daemon=True).start()
print(server.server_port, proxy.server_address[1], flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server.serve_forever()
