"""Loopback stand-ins for the product server and its mirrors, for the window's end-to-end tests.

Each LoopbackServer listens on 127.0.0.1 with a port of the system's choosing and answers GET and
HEAD for the paths it was given, with a Content-Length always; a reply can wait before its
headers and can trickle its body at a bounded rate. Everything a reply waits for ends when the
server is closed, so a test never waits for a slow reply it no longer needs.
"""
import http.server
import select
import subprocess
import threading
import time

LIST_PATH = '/misc/live_update/Kestrel/SetupServers.txt'
RELOAD_PATH = '/misc/live_update/Kestrel/reload_page_free.html'
PACKAGE_NAME = 'Setup_FREE.exe'
PACKAGE_SIZE = 1_500_000
CHUNK = 16 * 1024


def package(marker, size=PACKAGE_SIZE):
    """A shell script that leaves `marker` behind when started, padded to `size` bytes."""
    script = ("#!/bin/sh\necho ran > '%s'\nexit 0\n#" % marker).encode()
    return script + b'Q' * (size - len(script) - 1) + b'\n'


class Reply:
    """A body, sent after `delay` seconds at `bytes_per_second` (None: at once); with `pause_at`
    (a multiple of CHUNK), the body stops there for `pause` seconds, so that a test can look at
    a download that stands still halfway."""

    def __init__(self, body, delay=0.0, bytes_per_second=None, pause_at=None, pause=0.0):
        self.body = body
        self.delay = delay
        self.bytes_per_second = bytes_per_second
        self.pause_at = pause_at
        self.pause = pause


class LoopbackServer:
    def __init__(self):
        self.replies = {}
        self.requests = []
        self.closed = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'
            timeout = 30

            def do_GET(self):
                server._answer(self, with_body=True)

            def do_HEAD(self):
                server._answer(self, with_body=False)

            def log_message(self, *arguments):
                pass

        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={'poll_interval': 0.05}, daemon=True)
        self.thread.start()

    def serve(self, path, reply):
        self.replies[path] = reply

    def url(self, path):
        return 'http://127.0.0.1:%d%s' % (self.port, path)

    def close(self):
        self.closed.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(5)

    def _answer(self, handler, with_body):
        self.requests.append((handler.command, handler.path))
        reply = self.replies.get(handler.path)
        if reply is None:
            handler.send_error(404)
            return
        if self.closed.wait(reply.delay):
            return
        try:
            handler.send_response(200)
            handler.send_header('Content-Type', 'application/octet-stream')
            handler.send_header('Content-Length', str(len(reply.body)))
            handler.send_header('Last-Modified', 'Mon, 01 Jan 2024 00:00:00 GMT')
            handler.end_headers()
            if with_body:
                self._send_body(handler, reply)
        except (BrokenPipeError, ConnectionResetError):
            handler.close_connection = True  # a probe reads the headers and hangs up

    def _send_body(self, handler, reply):
        if reply.bytes_per_second is None:
            handler.wfile.write(reply.body)
            return
        start = time.monotonic()
        for offset in range(0, len(reply.body), CHUNK):
            if offset == reply.pause_at:
                start += reply.pause
            due = start + offset / reply.bytes_per_second
            if self.closed.wait(max(0.0, due - time.monotonic())):
                handler.close_connection = True
                return
            handler.wfile.write(reply.body[offset:offset + CHUNK])
            handler.wfile.flush()


class Mirrors:
    """The product server (server list and reload page) and one mirror with the package."""

    def __init__(self, package_body, list_delay=0.0, list_text=None, **package_reply):
        self.product = LoopbackServer()
        self.mirror = LoopbackServer()
        self.package = package_body
        # "{mirror}" in a list of the test's own stands for the mirror's URL prefix.
        list_text = (list_text or '1 {mirror}\r\n*EOF*\r\n').format(mirror=self.mirror.url('/quillon/'))
        self.product.serve(LIST_PATH, Reply(list_text.encode(), delay=list_delay))
        self.product.serve(RELOAD_PATH, Reply(b'<html><body>Download Quillon by hand.</body></html>'))
        self.mirror.serve('/quillon/' + PACKAGE_NAME, Reply(package_body, **package_reply))

    @property
    def host(self):
        return '127.0.0.1:%d' % self.product.port

    @property
    def reload_url(self):
        return self.product.url(RELOAD_PATH)

    def close(self):
        self.product.close()
        self.mirror.close()


class DemoMirrors:
    """The project's demo mirrors (kestrel_demo_mirrors: a dead mirror, one with a package too
    small, a good one), as scripts/demo runs them; they serve until their input closes."""

    def __init__(self, program, seconds=10):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], seconds)
        line = self.process.stdout.readline().decode().strip() if ready else ''
        if not line.startswith('KESTREL_SERVER_HOST='):
            self.close()
            raise RuntimeError('the demo mirrors did not announce themselves: %r' % line)
        self.host = line.split('=', 1)[1]
        self.reload_url = 'http://%s%s' % (self.host, RELOAD_PATH)

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
