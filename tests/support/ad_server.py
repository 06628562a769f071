"""A small ad server on loopback for the banner's tests.

Serves the folder given as its argument on 127.0.0.1 (a free port, printed
on the first line), records each request's path and If-Modified-Since header
in the file named by AD_LOG, and has two hostile paths: /never answers
nothing, /huge.jpg announces a gigabyte and sends it slowly, /endless.jpg
sends bytes without end and without announcing a length.
"""
import http.server
import os
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.environ["AD_LOG"], "a", encoding="utf-8") as log:
            log.write(f"{self.path} {self.headers.get('If-Modified-Since', '-')}\n")
        if self.path == "/never":
            time.sleep(3600)
            return
        if self.path == "/huge.jpg":
            self.send_response(200)
            self.send_header("Content-Length", "1000000000")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"\xff" * 65536)
                    time.sleep(0.01)
            except OSError:
                return
        if self.path == "/endless.jpg":
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"\xff" * 65536)
            except OSError:
                return
        super().do_GET()


os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
