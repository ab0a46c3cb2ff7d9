#!/usr/bin/env python3
"""A tiny web site on 127.0.0.1 for the update check's tests.

    site_server.py <site.json> <request-log>

site.json maps paths to [status, body], e.g. {"/ver.ini": [200, "820"]}; any other path
answers 404 with an HTML page. A third item "trickle" sends the body a byte a second
(after headers that promise 4096 bytes), as a server that never quite answers. Every request's path is appended to the log, one a line,
before it is answered. The chosen port is printed on the first line of stdout.
"""
import http.server
import json
import sys
import time


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        site = json.load(f)
    log_path = sys.argv[2]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")
            status, body, *how = site.get(self.path, [404, "<html><body>Not Found</body></html>"])
            data = body.encode("utf-8")
            if how == ["trickle"]:
                self.send_response(status)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", "4096")
                self.end_headers()
                try:
                    for i in range(4096):
                        self.wfile.write(data[i % len(data):][:1] or b"8")
                        self.wfile.flush()
                        time.sleep(1)
                except OSError:
                    pass  # the client went
                return
            self.send_response(status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
