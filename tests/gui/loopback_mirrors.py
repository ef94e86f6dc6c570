"""Loopback stand-ins for the product server and its mirrors, for the window's end-to-end tests.

Each LoopbackServer listens on 127.0.0.1 with a port of the system's choosing and answers GET and
HEAD for the paths it was given, with a Content-Length always; a reply can wait before its
headers and can trickle its body at a bounded rate. Everything a reply waits for ends when the
server is closed, so a test never waits for a slow reply it no longer needs.
"""
import hashlib
import http.server
import re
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


def sign_list(text, package_body, key, serial=None, lifetime=3600):
    """`text` (a list ending in its "*EOF*" line) signed for the package with the private key in the
    PEM file `key`, as the publisher's tool signs it. The serial defaults to the current time, above
    every earlier run's, so that a serial kept from one never refuses the list."""
    text += 'package-size %d\r\npackage-sha256 %s\r\nserial %d\r\nexpires %s\r\n' % (
        len(package_body), hashlib.sha256(package_body).hexdigest(), serial or int(time.time()),
        time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(time.time() + lifetime)))
    der = subprocess.run(['openssl', 'dgst', '-sha256', '-sign', key], input=text.encode(), capture_output=True,
                         check=True, timeout=30).stdout
    # SEQUENCE { INTEGER r, INTEGER s }: short lengths, as a P-256 signature has them.
    numbers, at = [], 2
    for _ in range(2):
        length = der[at + 1]
        numbers.append(int.from_bytes(der[at + 2:at + 2 + length], 'big'))
        at += 2 + length
    return text + 'signature %064x%064x\r\n' % tuple(numbers)


class Reply:
    """A body, sent after `delay` seconds at `bytes_per_second` (None: at once); with `pause_at`
    (a multiple of CHUNK), the body stops there for `pause` seconds, so that a test can look at
    a download that stands still halfway. With `cut_at`, the connection closes after that many
    body bytes. With `serves_ranges`, a request for "bytes=<n>-" inside the body is answered 206
    with the rest from byte n; without, the Range header is ignored."""

    def __init__(self, body, delay=0.0, bytes_per_second=None, pause_at=None, pause=0.0, cut_at=None,
                 serves_ranges=False):
        self.body = body
        self.delay = delay
        self.bytes_per_second = bytes_per_second
        self.pause_at = pause_at
        self.pause = pause
        self.cut_at = cut_at
        self.serves_ranges = serves_ranges


class LoopbackServer:
    def __init__(self):
        self.replies = {}
        self.requests = []
        self.ranges = []  # the Range header of each request, None where it had none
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
        asked = handler.headers.get('Range')
        self.ranges.append(asked)
        reply = self.replies.get(handler.path)
        if reply is None:
            handler.send_error(404)
            return
        if self.closed.wait(reply.delay):
            return
        body, first = reply.body, 0
        wanted = re.fullmatch(r'bytes=(\d+)-', asked or '')
        if reply.serves_ranges and wanted and 0 < int(wanted.group(1)) < len(body):
            first = int(wanted.group(1))
            body = body[first:]
        try:
            handler.send_response(206 if first else 200)
            handler.send_header('Content-Type', 'application/octet-stream')
            handler.send_header('Content-Length', str(len(body)))
            if first:
                handler.send_header('Content-Range', 'bytes %d-%d/%d' % (first, len(reply.body) - 1, len(reply.body)))
            handler.send_header('Last-Modified', 'Mon, 01 Jan 2024 00:00:00 GMT')
            handler.end_headers()
            if with_body:
                self._send_body(handler, reply, body)
        except (BrokenPipeError, ConnectionResetError):
            handler.close_connection = True  # a probe reads the headers and hangs up

    def _send_body(self, handler, reply, body):
        end = len(body) if reply.cut_at is None else min(reply.cut_at, len(body))
        if end < len(body):
            handler.close_connection = True  # the client is left short
        if reply.bytes_per_second is None:
            handler.wfile.write(body[:end])
            return
        start = time.monotonic()
        for offset in range(0, end, CHUNK):
            if offset == reply.pause_at:
                start += reply.pause
            due = start + offset / reply.bytes_per_second
            if self.closed.wait(max(0.0, due - time.monotonic())):
                handler.close_connection = True
                return
            handler.wfile.write(body[offset:min(offset + CHUNK, end)])
            handler.wfile.flush()


class Mirrors:
    """The product server (server list and reload page) and one mirror with the package; with
    `second` (its reply's settings), a second mirror with it. With `signed_with` (a private key's
    PEM file), the list is signed for the package."""

    def __init__(self, package_body, list_delay=0.0, list_text=None, second=None, signed_with=None,
                 **package_reply):
        self.product = LoopbackServer()
        self.mirror = LoopbackServer()
        self.second = LoopbackServer() if second is not None else None
        self.package = package_body
        # "{mirror}" and "{second}" in a list of the test's own stand for the mirrors' URL prefixes.
        list_text = (list_text or '1 {mirror}\r\n*EOF*\r\n').format(
            mirror=self.mirror.url('/quillon/'), second=self.second.url('/quillon/') if self.second else '')
        if signed_with:
            list_text = sign_list(list_text, package_body, signed_with)
        self.product.serve(LIST_PATH, Reply(list_text.encode(), delay=list_delay))
        self.product.serve(RELOAD_PATH, Reply(b'<html><body>Download Quillon by hand.</body></html>'))
        self.mirror.serve('/quillon/' + PACKAGE_NAME, Reply(package_body, **package_reply))
        if self.second:
            self.second.serve('/quillon/' + PACKAGE_NAME, Reply(package_body, **second))

    @property
    def host(self):
        return '127.0.0.1:%d' % self.product.port

    @property
    def reload_url(self):
        return self.product.url(RELOAD_PATH)

    def close(self):
        self.product.close()
        self.mirror.close()
        if self.second:
            self.second.close()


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
