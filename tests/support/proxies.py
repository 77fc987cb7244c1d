"""A CONNECT proxy (on 127.0.0.1, or on ::1) and a SOCKS5 proxy on 127.0.0.1 that join every
client to one upstream port, whatever host it named, and record what was asked."""

import base64
import dataclasses
import socket
import struct
import sys
import threading

from .servers import (LOOPBACK, Request, ThreadedServer, pipe, read_exactly, read_head,
                      server_tls_context)

# The loopback interface's name: the zone of ::1 in an address such as http://[::1%25lo]:8080.
LOOPBACK_INTERFACE = "lo0" if sys.platform == "darwin" else "lo"


class ConnectProxy(ThreadedServer):
    """An HTTP proxy that answers CONNECT by joining the client to 127.0.0.1:`upstream_port`,
    whatever host it named. `tls`: a (cert, key) pair makes it an https proxy, offering only
    `tls_version` when given. `credentials`: a "user:password" that it demands (407
    otherwise). `ipv6`: it listens on ::1. `requests` lists the CONNECT heads. `silence()`
    makes the tunnels open then forward nothing more, without closing them. `replied` counts
    the bytes passed from the upstream to the clients, once they have gone."""

    def __init__(self, upstream_port, tls=None, credentials=None, tls_version=None, ipv6=False):
        self.upstream_port = upstream_port
        self._context = server_tls_context(tls, alpn=None, tls_version=tls_version) if tls \
            else None
        self._credentials = credentials
        self.requests = []
        self._silenced = threading.Event()
        self._released = threading.Event()
        self.replied = 0
        super().__init__(ipv6=ipv6)

    def _count_reply(self, n):
        with self._lock:
            self.replied += n

    def silence(self):
        """The tunnels open now go dead, as a NAT that forgot them; later ones work."""
        self._silenced.set()
        self._silenced = threading.Event()

    def stop(self):
        self._released.set()
        super().stop()

    def handle(self, conn):
        if self._context:
            with self.wrap(conn, self._context) as tls:
                self._tunnel(tls)
        else:
            self._tunnel(conn)

    def _tunnel(self, conn):
        raw, early = read_head(conn)
        if not raw:
            return
        request = Request(raw)
        self.requests.append(request)
        if not request.request_line.startswith("CONNECT "):
            conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        if self._credentials and not self._authorised(raw):
            conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
            return
        with socket.create_connection((LOOPBACK, self.upstream_port), timeout=10) as upstream:
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if early:
                upstream.sendall(early)
            upstream.settimeout(None)
            pipe(conn, upstream, silenced=self._silenced, released=self._released,
                 on_reply=self._count_reply)

    def _authorised(self, raw):
        expected = "Basic " + base64.b64encode(self._credentials.encode()).decode()
        for line in raw.decode("latin-1").split("\r\n")[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "proxy-authorization" and value.strip() == expected:
                return True
        return False


@dataclasses.dataclass
class SocksRequest:
    host: str
    port: int
    username: str = None
    password: str = None


class Socks5Proxy(ThreadedServer):
    """A SOCKS5 proxy (RFC 1928, with RFC 1929 when `credentials` "user:password" is given)
    that joins every CONNECT to 127.0.0.1:`upstream_port`. `requests` lists what was asked."""

    def __init__(self, upstream_port, credentials=None):
        self.upstream_port = upstream_port
        self._credentials = credentials
        self.requests = []
        super().__init__()

    _read = staticmethod(read_exactly)

    def handle(self, conn):
        version, method_count = self._read(conn, 2)
        methods = self._read(conn, method_count)
        wanted = 0x02 if self._credentials else 0x00
        if version != 5 or wanted not in methods:
            conn.sendall(b"\x05\xff")
            return
        conn.sendall(bytes([5, wanted]))
        username = password = None
        if wanted == 0x02:
            _, length = self._read(conn, 2)
            username = self._read(conn, length).decode("latin-1")
            password = self._read(conn, self._read(conn, 1)[0]).decode("latin-1")
            accepted = f"{username}:{password}" == self._credentials
            conn.sendall(b"\x01\x00" if accepted else b"\x01\x01")
            if not accepted:
                return
        _, command, _, address_type = self._read(conn, 4)
        if address_type == 0x03:
            host = self._read(conn, self._read(conn, 1)[0]).decode("latin-1")
        elif address_type == 0x01:
            host = socket.inet_ntop(socket.AF_INET, self._read(conn, 4))
        else:
            host = socket.inet_ntop(socket.AF_INET6, self._read(conn, 16))
        (port,) = struct.unpack("!H", self._read(conn, 2))
        self.requests.append(SocksRequest(host, port, username, password))
        if command != 0x01:
            conn.sendall(b"\x05\x07\x00\x01" + bytes(6))
            return
        with socket.create_connection((LOOPBACK, self.upstream_port), timeout=10) as upstream:
            conn.sendall(b"\x05\x00\x00\x01" + socket.inet_aton(LOOPBACK) + struct.pack("!H", 0))
            upstream.settimeout(None)
            pipe(conn, upstream)
