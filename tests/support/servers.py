"""Servers on 127.0.0.1 for the process tests: a scriptable HTTPS origin, nghttpd and nginx
origins, a CONNECT proxy and a SOCKS5 proxy. Each listens on an ephemeral port, runs until
`stop()` (or the end of its `with` block) and records what its clients sent."""

import base64
import dataclasses
import os
import select
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time

LOOPBACK = "127.0.0.1"


def free_port():
    """A port that was free a moment ago, for servers that must be told their port."""
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def wait_for_port(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection((LOOPBACK, port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.02)
    raise TimeoutError(f"nothing listens on {LOOPBACK}:{port}")


def server_tls_context(cert_and_key, alpn=("http/1.1",)):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*cert_and_key)
    if alpn:
        context.set_alpn_protocols(list(alpn))
    return context


def read_head(conn, limit=1 << 20):
    """The bytes up to and including the blank line that ends a request head."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
        if len(data) > limit:
            break
    head, _, rest = data.partition(b"\r\n\r\n")
    return head + b"\r\n\r\n" if _ else data, rest


def pipe(a, b, idle_timeout=60.0):
    """Copies bytes both ways until either side closes."""
    sockets = [a, b]
    try:
        while True:
            readable, _, _ = select.select(sockets, [], [], idle_timeout)
            if not readable:
                return
            for source in readable:
                data = source.recv(65536)
                if not data:
                    return
                (b if source is a else a).sendall(data)
    except OSError:
        return


class ThreadedServer:
    """Accepts on 127.0.0.1:<ephemeral> and runs `handle(conn)` in a thread per connection.
    `connections` counts the connections accepted."""

    def __init__(self):
        self._listener = socket.create_server((LOOPBACK, 0))
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._open = set()
        self._stopped = False
        self.connections = 0
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)
        self._thread.start()

    def handle(self, conn):
        raise NotImplementedError

    def wrap(self, conn, context):
        """`conn` under TLS as the server side; `stop()` shuts the wrapped socket down too."""
        tls = context.wrap_socket(conn, server_side=True)
        with self._lock:
            self._open.add(tls)
        return tls

    def _accept_loop(self):
        while not self._stopped:
            try:
                # A closed listener does not wake a blocked accept everywhere: poll instead.
                if not select.select([self._listener], [], [], 0.1)[0]:
                    continue
                conn, _ = self._listener.accept()
            except (OSError, ValueError):
                return
            with self._lock:
                if self._stopped:
                    conn.close()
                    return
                self._open.add(conn)
                self.connections += 1
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.settimeout(60)
            self.handle(conn)
        except (OSError, ssl.SSLError):
            pass
        finally:
            with self._lock:
                self._open.discard(conn)
            conn.close()

    def stop(self):
        with self._lock:
            self._stopped = True
            conns = list(self._open)
        self._thread.join(timeout=5)
        self._listener.close()
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except (OSError, ValueError):
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


@dataclasses.dataclass
class Response:
    """One scripted answer. `cut_after`: send only that many body bytes (after a header that
    announces them all), then close the connection."""
    status: int = 200
    headers: list = dataclasses.field(default_factory=list)
    body: bytes = b""
    reason: str = "Scripted"
    cut_after: int = None

    def send(self, conn):
        head = [f"HTTP/1.1 {self.status} {self.reason}"]
        names = {name.lower() for name, _ in self.headers}
        head += [f"{name}: {value}" for name, value in self.headers]
        if "content-length" not in names and "transfer-encoding" not in names:
            head.append(f"Content-Length: {len(self.body)}")
        head.append("Connection: close")
        body = self.body if self.cut_after is None else self.body[:self.cut_after]
        conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)


@dataclasses.dataclass
class Request:
    raw: bytes  # the request head exactly as received, the blank line included

    @property
    def request_line(self):
        return self.raw.split(b"\r\n", 1)[0].decode("latin-1")

    @property
    def target(self):
        return self.request_line.split(" ")[1]

    @property
    def path(self):
        return self.target.split("?", 1)[0]


class ScriptedOrigin(ThreadedServer):
    """HTTPS over HTTP/1.1 (offered by ALPN). `routes` maps a request target ("/search/?...")
    or a path (without query) to a Response, or to a function (conn, Request) that does as it
    likes with the TLS socket; the target is looked up first. Anything else gets a 404.
    `requests` lists what came, in order."""

    def __init__(self, cert_and_key, routes=None):
        self._context = server_tls_context(cert_and_key)
        self.routes = dict(routes or {})
        self.requests = []
        super().__init__()

    def handle(self, conn):
        with self.wrap(conn, self._context) as tls:
            raw, _ = read_head(tls)
            if not raw:
                return
            request = Request(raw)
            self.requests.append(request)
            action = self.routes.get(request.target) or self.routes.get(request.path) or \
                Response(404, body=b"no such page")
            if callable(action):
                action(tls, request)
            else:
                action.send(tls)
            try:
                tls.unwrap()
            except (OSError, ssl.SSLError, ValueError):
                pass


class SilentServer(ThreadedServer):
    """Accepts connections and never says a word (a stalled TLS handshake, for instance)."""

    def __init__(self):
        self._release = threading.Event()
        super().__init__()

    def handle(self, conn):
        while not self._release.is_set() and conn.recv(65536):
            pass

    def stop(self):
        self._release.set()
        super().stop()


class ConnectProxy(ThreadedServer):
    """An HTTP proxy that answers CONNECT by joining the client to 127.0.0.1:`upstream_port`,
    whatever host it named. `tls`: a (cert, key) pair makes it an https proxy. `credentials`:
    a "user:password" that it demands (407 otherwise). `requests` lists the CONNECT heads."""

    def __init__(self, upstream_port, tls=None, credentials=None):
        self.upstream_port = upstream_port
        self._context = server_tls_context(tls, alpn=None) if tls else None
        self._credentials = credentials
        self.requests = []
        super().__init__()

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
            pipe(conn, upstream)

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

    @staticmethod
    def _read(conn, count):
        data = b""
        while len(data) < count:
            chunk = conn.recv(count - len(data))
            if not chunk:
                raise OSError("closed")
            data += chunk
        return data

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


class _ProcessServer:
    """A server program run in a temporary folder of its own, stopped with SIGTERM."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix=f"review-search-{type(self).__name__}-")
        self.folder = self._tmp.name
        os.chmod(self.folder, 0o755)  # nginx workers may run as another user
        self.port = free_port()
        self._process = None

    def _start(self, command, output):
        self._output = open(output, "wb")
        self._process = subprocess.Popen(command, stdout=self._output, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL)
        try:
            wait_for_port(self.port)
        except TimeoutError:
            self.stop()
            raise

    def stop(self):
        if self._process and self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        if self._process:
            self._output.close()
        self._tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class NghttpdOrigin(_ProcessServer):
    """nghttpd speaking HTTP/2 only, serving files from `docroot` ("/search/" is
    search/index.html). `header_fields()` gives the fields of each request it received, in
    order, pseudo-header fields first: a list of lists of (name, value)."""

    def __init__(self, cert_and_key, docroot):
        super().__init__()
        self._log = os.path.join(self.folder, "nghttpd.log")
        cert, key = cert_and_key
        self._start(["nghttpd", "-v", f"--address={LOOPBACK}", f"--htdocs={docroot}",
                     str(self.port), key, cert], self._log)

    def header_fields(self):
        streams = {}
        with open(self._log, "rb") as log:
            for line in log.read().decode("utf-8", "replace").splitlines():
                marker = line.find("recv (stream_id=")
                if marker < 0:
                    continue
                stream, _, field = line[marker + len("recv (stream_id="):].partition(") ")
                name, _, value = field[1:].partition(": ") if field.startswith(":") else \
                    field.partition(": ")
                if field.startswith(":"):
                    name = ":" + name
                streams.setdefault(int(stream), []).append((name, value))
        return [streams[key] for key in sorted(streams)]


NGINX_CONF = """\
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 64; }}
http {{
    client_body_temp_path {folder}/client_body;
    proxy_temp_path {folder}/proxy;
    fastcgi_temp_path {folder}/fastcgi;
    uwsgi_temp_path {folder}/uwsgi;
    scgi_temp_path {folder}/scgi;
    types {{ text/html html; }}
    default_type application/octet-stream;
    log_format requests '$server_protocol\\t$request\\t$http_host\\t$http_user_agent\\t'
                        '$http_accept_encoding\\t$http_accept\\t$http_cookie\\t$status';
    access_log {folder}/access.log requests;
    gzip {gzip};
    gzip_min_length 1;
    server {{
        listen {address}:{port} ssl http2;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {docroot};
        index index.html;
        {extra}
    }}
}}
"""


class NginxOrigin(_ProcessServer):
    """nginx speaking HTTP/2 and HTTP/1.1 by ALPN, serving `docroot`, gzip on by default.
    `extra` is put into the server block (locations, return codes...). `access_log()` gives
    one dict per request: protocol, request, host, user_agent, accept_encoding, accept,
    cookie, status ("-" where a field was absent)."""

    FIELDS = ("protocol", "request", "host", "user_agent", "accept_encoding", "accept",
              "cookie", "status")

    def __init__(self, cert_and_key, docroot, gzip=True, extra=""):
        super().__init__()
        cert, key = cert_and_key
        conf = os.path.join(self.folder, "nginx.conf")
        with open(conf, "w") as out:
            out.write(NGINX_CONF.format(folder=self.folder, address=LOOPBACK, port=self.port,
                                        cert=cert, key=key, docroot=docroot,
                                        gzip="on" if gzip else "off", extra=extra))
        self._start(["nginx", "-p", self.folder, "-c", conf, "-e",
                     os.path.join(self.folder, "error.log"), "-g", "daemon off;"],
                    os.path.join(self.folder, "nginx.out"))

    def access_log(self):
        path = os.path.join(self.folder, "access.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as log:
            return [dict(zip(self.FIELDS, line.rstrip("\n").split("\t"))) for line in log]
