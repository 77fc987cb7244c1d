"""Servers on 127.0.0.1 for the process tests: the threaded server they are built on, and a
scriptable HTTPS origin. Each listens on an ephemeral port, runs until `stop()` (or the end of
its `with` block) and records what its clients sent. Proxies are in proxies.py, nghttpd and
nginx origins in server_programs.py."""

import dataclasses
import select
import socket
import ssl
import threading
import time
import warnings

LOOPBACK = "127.0.0.1"
LOOPBACK6 = "::1"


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


def wait_for(read, enough, timeout=5.0):
    """`read()` once `enough(value)` holds, or its last value after `timeout` seconds. For a
    server's record that is written after its answer has gone out (nginx writes its access log
    in its log phase, after the response), so a client that has finished can be ahead of it."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if enough(value) or time.monotonic() >= deadline:
            return value
        time.sleep(0.01)


def server_tls_context(cert_and_key, alpn=("http/1.1",), tls_version=None):
    """A server's TLS context; `tls_version` (an ssl.TLSVersion) makes it offer that version
    alone, with the ciphers of every security level, so that TLS 1.0 and 1.1 work too."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*cert_and_key)
    if alpn:
        context.set_alpn_protocols(list(alpn))
    if tls_version:
        with warnings.catch_warnings():  # ssl calls the old versions deprecated
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = context.maximum_version = tls_version
        context.set_ciphers("@SECLEVEL=0:ALL")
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


def read_exactly(conn, count):
    """`count` bytes from `conn`; OSError when it closes before."""
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise OSError("closed")
        data += chunk
    return data


def pipe(a, b, idle_timeout=60.0, silenced=None, released=None, on_reply=None):
    """Copies bytes both ways until either side closes; `on_reply(n)` is told of each n bytes
    passed from `b` to `a`, once they have gone. Once the event `silenced` is set, nothing more
    goes either way and neither side is closed, as over a link gone dead, until the event
    `released`."""
    sockets = [a, b]
    beat = idle_timeout if silenced is None else 0.02
    waited = 0.0
    try:
        while True:
            if silenced is not None and silenced.is_set():
                released.wait(idle_timeout)
                return
            readable, _, _ = select.select(sockets, [], [], beat)
            if not readable:
                waited += beat
                if waited >= idle_timeout:
                    return
                continue
            waited = 0.0
            for source in readable:
                data = source.recv(65536)
                if not data:
                    return
                (b if source is a else a).sendall(data)
                if source is b and on_reply is not None:
                    on_reply(len(data))
    except OSError:
        return


class ThreadedServer:
    """Accepts on 127.0.0.1:<ephemeral> (on ::1 with `ipv6`) and runs `handle(conn)` in a
    thread per connection. `connections` counts the connections accepted."""

    # Loopback, for every test; a benchmark's server in a network namespace of its own, across
    # a delayed link from the program (bench/latency_link.py), listens on that link's address.
    address = LOOPBACK

    def __init__(self, ipv6=False):
        self._listener = socket.create_server((LOOPBACK6, 0), family=socket.AF_INET6) if ipv6 \
            else socket.create_server((self.address, 0))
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
    announces them all), then close the connection. `send(conn, keep_open=True)` leaves the
    connection open for the next request; `with_body=False` sends the header alone, as to HEAD."""
    status: int = 200
    headers: list = dataclasses.field(default_factory=list)
    body: bytes = b""
    reason: str = "Scripted"
    cut_after: int = None

    def send(self, conn, keep_open=False, with_body=True):
        head = [f"HTTP/1.1 {self.status} {self.reason}"]
        names = {name.lower() for name, _ in self.headers}
        head += [f"{name}: {value}" for name, value in self.headers]
        if "content-length" not in names and "transfer-encoding" not in names:
            head.append(f"Content-Length: {len(self.body)}")
        if not keep_open:
            head.append("Connection: close")
        body = self.body if self.cut_after is None else self.body[:self.cut_after]
        if not with_body:  # the answer to HEAD: the header alone, its length the GET's
            body = b""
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
    def method(self):
        return self.request_line.split(" ", 1)[0]

    @property
    def path(self):
        return self.target.split("?", 1)[0]


class ScriptedOrigin(ThreadedServer):
    """HTTPS over HTTP/1.1 (offered by ALPN). `routes` maps a request target ("/search/?...")
    or a path (without query) to a Response, or to a function (conn, Request) that does as it
    likes with the TLS socket; the target is looked up first. Anything else gets a 404.
    `requests` lists what came, in order. `tls_version`: the one TLS version it offers.
    A subclass with `keep_alive` set answers any number of requests on a connection."""

    keep_alive = False

    def __init__(self, cert_and_key, routes=None, tls_version=None):
        self._context = server_tls_context(cert_and_key, tls_version=tls_version)
        self.routes = dict(routes or {})
        self.requests = []
        super().__init__()

    def handle(self, conn):
        with self.wrap(conn, self._context) as tls:
            if self.keep_alive:
                while self._answer(tls):
                    pass
                return
            if not self._answer(tls):
                return
            try:
                tls.unwrap()
            except (OSError, ssl.SSLError, ValueError):
                pass

    def _answer(self, tls):
        """Answers one request on `tls`; False when none came."""
        raw, _ = read_head(tls)
        if not raw:
            return False
        request = Request(raw)
        self.requests.append(request)
        action = self.routes.get(request.target) or self.routes.get(request.path) or \
            Response(404, body=b"no such page")
        if callable(action):
            action(tls, request)
        else:
            action.send(tls, keep_open=self.keep_alive, with_body=request.method != "HEAD")
        return True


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


class StalledListener:
    """A port on 127.0.0.1 where no connection ever completes: its accept queue is held full,
    so the kernel drops every further SYN (a connection set-up that hangs in TCP itself)."""

    def __init__(self):
        self._listener = socket.create_server((LOOPBACK, 0), backlog=0)
        self.port = self._listener.getsockname()[1]
        self._filler = socket.create_connection((LOOPBACK, self.port), timeout=5)

    def stop(self):
        self._filler.close()
        self._listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
