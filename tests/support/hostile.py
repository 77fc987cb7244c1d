"""Hostile servers on 127.0.0.1 for the hostile-server tests: answers for ScriptedOrigin that
drip, never end, lie, break off or end in a flood of trailers, a CONNECT proxy that plays the
origin on the tunnel's own socket (so that a reset reaches the client unchanged), a minimal
HTTP/2 origin that resets its stream in the middle of the body, and a page of hits for them to
send."""

import fcntl
import os
import shutil
import socket
import ssl
import struct
import subprocess
import termios
import threading
import time
import zlib

from .servers import Request, ThreadedServer, read_exactly, read_head, server_tls_context


def wait_until_received(conn, timeout=10.0):
    """Returns once the client's kernel has acknowledged every byte sent on `conn` (nothing
    left in the send queue), so that what the server does next (a reset, an alert, a frame)
    comes after them and cannot make them be discarded."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        unacknowledged = struct.unpack("i", fcntl.ioctl(conn.fileno(), termios.TIOCOUTQ,
                                                        bytes(4)))[0]
        if unacknowledged == 0:
            return
        time.sleep(0.001)


def hits_page(count):
    """A page of `count` hits, and the length of its part that holds the first half of them."""
    head = b'<!DOCTYPE html><html><body><ul class="search_results_subjects">\n'
    hits = [(f'<li><a href="/book/subject/{n}/"><div><span>Title {n}</span>'
             f'<p><span class="rating-star-small-full"></span><span>8.{n}</span></p>'
             f'</div></a></li>\n').encode() for n in range(count)]
    page = head + b"".join(hits) + b"</ul>" + b"<p>the rest of the page</p>" * 200
    return page, len(head) + sum(len(h) for h in hits[:count // 2])


def _head(status=200, fields=()):
    lines = [f"HTTP/1.1 {status} Hostile", *(f"{name}: {value}" for name, value in fields)]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def drip(prefix, interval=1.0):
    """An answer that announces a huge body, sends `prefix` at once, then one byte every
    `interval` seconds until the client goes."""
    def send(conn, request):
        conn.sendall(_head(fields=[("Content-Length", 1 << 40)]) + prefix)
        while True:
            time.sleep(interval)
            conn.sendall(b" ")
    return send


def endless(prefix, filler=b" " * 65536):
    """A body without a length, `prefix` and then `filler` for ever, as fast as it goes."""
    def send(conn, request):
        conn.sendall(_head(fields=[("Connection", "close")]) + prefix)
        while True:
            conn.sendall(filler)
    return send


def endless_gzip(prefix, block=1 << 20):
    """A gzip body without a length: `prefix`, then zeros for ever (each MiB some bytes)."""
    def send(conn, request):
        encoder = zlib.compressobj(wbits=31)
        conn.sendall(_head(fields=[("Content-Encoding", "gzip"), ("Connection", "close")]) +
                     encoder.compress(prefix) + encoder.flush(zlib.Z_SYNC_FLUSH))
        zeros = bytes(block)
        while True:
            conn.sendall(encoder.compress(zeros) + encoder.flush(zlib.Z_SYNC_FLUSH))
    return send


def trailers(body, total, line=b"T:\r\n", block=1 << 20):
    """A chunked answer: `body` as one chunk, the last chunk, then `total` bytes of trailer
    lines `line` and the blank line that ends them, as fast as they go."""
    def send(conn, request):
        conn.sendall(_head(fields=[("Transfer-Encoding", "chunked"), ("Connection", "close")]) +
                     b"%x\r\n" % len(body) + body + b"\r\n0\r\n")
        lines = line * max(1, block // len(line))
        sent = 0
        while sent < total:
            part = lines[:total - sent]
            conn.sendall(part)
            sent += len(part)
        conn.sendall(b"\r\n")
    return send


def _send_partly(conn, body, sent):
    conn.sendall(_head(fields=[("Content-Length", len(body))]) + body[:sent])
    wait_until_received(conn)


def close_notify_mid_body(body, sent):
    """The TLS close_notify alert after `sent` of the announced bytes."""
    def send(conn, request):
        _send_partly(conn, body, sent)
        conn.unwrap()
    return send


# A fatal internal_error alert as a bare TLS record, outside the session's protection.
FATAL_ALERT_RECORD = bytes([21, 3, 3, 0, 2, 2, 80])


def fatal_alert_mid_body(body, sent):
    """A fatal TLS alert record on the wire after `sent` of the announced bytes."""
    def send(conn, request):
        _send_partly(conn, body, sent)
        with socket.socket(fileno=os.dup(conn.fileno())) as raw:
            raw.sendall(FATAL_ALERT_RECORD)
        wait_until_received(conn)
    return send


def reset_mid_body(body, sent):
    """A TCP reset (SO_LINGER 0, then close) after `sent` of the announced bytes."""
    def send(conn, request):
        _send_partly(conn, body, sent)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
    return send


class TunnelEndOrigin(ThreadedServer):
    """A CONNECT proxy that is its own origin: it answers CONNECT, takes the TLS handshake on
    the same socket and runs `answer(tls, Request)`, so that whatever it does to the
    connection reaches the client as it is. `requests` lists the requests that came."""

    def __init__(self, cert_and_key, answer):
        self._context = server_tls_context(cert_and_key)
        self._answer = answer
        self.requests = []
        super().__init__()

    def handle(self, conn):
        connect, _ = read_head(conn)
        if not connect.startswith(b"CONNECT "):
            return
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        with self.wrap(conn, self._context) as tls:
            raw, _ = read_head(tls)
            if raw:
                request = Request(raw)
                self.requests.append(request)
                self._answer(tls, request)


# HTTP/2 frame types and flags (RFC 9113).
DATA, HEADERS, RST_STREAM, SETTINGS, GOAWAY = 0x0, 0x1, 0x3, 0x4, 0x7
END_HEADERS, ACK = 0x4, 0x1
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
STATUS_200 = b"\x88"  # HPACK: indexed field 8 of the static table, ":status: 200"


def _frame(kind, flags, stream, payload=b""):
    return struct.pack("!I", len(payload))[1:] + bytes([kind, flags]) + \
        struct.pack("!I", stream) + payload


MAX_FRAME_PAYLOAD = 16384  # the initial SETTINGS_MAX_FRAME_SIZE


class Http2StreamReset(ThreadedServer):
    """An HTTPS origin that speaks just enough HTTP/2 (ALPN "h2"): to each request it answers
    ":status 200" and `data` in DATA frames, then RST_STREAM with `error_code`; with `data`
    None it resets the stream at once, before any answer. `requests` counts the request
    streams opened; `protocols` lists what ALPN chose on each connection."""

    def __init__(self, cert_and_key, data, error_code):
        self._context = server_tls_context(cert_and_key, alpn=("h2",))
        self._data = data
        self._error_code = error_code
        self._lock = threading.Lock()
        self.requests = 0
        self.protocols = []
        super().__init__()

    def handle(self, conn):
        with self.wrap(conn, self._context) as tls:
            self.protocols.append(tls.selected_alpn_protocol())
            if read_exactly(tls, len(PREFACE)) == PREFACE:
                self._serve_frames(tls)

    def _serve_frames(self, tls):
        tls.sendall(_frame(SETTINGS, 0, 0))
        while True:
            length, kind, flags, stream = self._read_frame_head(tls)
            read_exactly(tls, length)
            if kind == SETTINGS and not flags & ACK:
                tls.sendall(_frame(SETTINGS, ACK, 0))
            elif kind == HEADERS:
                with self._lock:
                    self.requests += 1
                self._answer(tls, stream)
            elif kind == GOAWAY:
                return

    @staticmethod
    def _read_frame_head(conn):
        head = read_exactly(conn, 9)
        length = struct.unpack("!I", b"\0" + head[:3])[0]
        stream = struct.unpack("!I", head[5:9])[0] & 0x7FFFFFFF
        return length, head[3], head[4], stream

    def _answer(self, tls, stream):
        if self._data is not None:
            tls.sendall(_frame(HEADERS, END_HEADERS, stream, STATUS_200))
            for at in range(0, len(self._data), MAX_FRAME_PAYLOAD):
                tls.sendall(_frame(DATA, 0, stream, self._data[at:at + MAX_FRAME_PAYLOAD]))
            wait_until_received(tls)
        tls.sendall(_frame(RST_STREAM, 0, stream, struct.pack("!I", self._error_code)))


# Run as a prefix: binds a UDP socket on the name server's port and keeps it, unread, in the
# program it then runs: every query waits for an answer that never comes.
_SILENT_NAME_SERVER = (
    "import os, socket, sys\n"
    "server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "server.bind(('127.0.0.1', 53))\n"
    "server.set_inheritable(True)\n"
    "os.execvp(sys.argv[1], sys.argv[1:])\n")


def stalled_lookup_prefix(folder):
    """A command prefix that runs a program in namespaces of its own (no network but loopback,
    a resolv.conf written into `folder` with the resolver's own time-outs long) beside a name
    server that never answers; None where that cannot be made (not root, no unshare or ip)."""
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        return None
    if subprocess.run(["unshare", "-n", "-m", "true"], capture_output=True).returncode != 0:
        return None
    resolv_conf = os.path.join(folder, "resolv.conf")
    with open(resolv_conf, "w") as out:
        out.write("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n")
    setup = 'ip link set lo up && mount --bind "$0" /etc/resolv.conf && exec "$@"'
    return ["unshare", "-n", "-m", "sh", "-c", setup, resolv_conf,
            "python3", "-c", _SILENT_NAME_SERVER]
