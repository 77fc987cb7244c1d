"""The delayed link that the latency benchmarks run over (bench/keeper_latency,
bench/typing_sessions): the two network namespaces of bench/latency_link.sh, rs-near and rs-far,
joined by a wirefilter that holds every frame a given time each way. TCP's handshake, TLS, a
proxy's CONNECT and TCP's slow start all pay the round trip then, as over a real network, where
a relay on loopback could delay only the bytes. Benchmarks only: the tests stay on loopback.

A benchmark calls `run_inside(ms)` first. As root, that makes the link, runs the benchmark again
in rs-near, with a mount namespace of its own whose /etc/hosts gives the search host the far
address, removes the link when that run ends and exits with its status; in the run inside it
returns at once. The program, curl and the keepers then run where the benchmark runs, in
rs-near; the origins and proxies are made within `far()`, in rs-far: nginx listens there on the
far address's port 443 as well as on loopback, the proxy on the far address."""

import contextlib
import ctypes
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import support.server_programs as programs
from support.harness import HOST
from support.proxies import ConnectProxy
from support.server_programs import NGINX_CONF, NginxOrigin

NEAR, FAR = "192.0.2.1", "192.0.2.2"  # TEST-NET-1, inside the two namespaces only
LINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "latency_link.sh")
_INSIDE = "REVIEW_SEARCH_BENCH_LINK_HOSTS"  # set in the run inside: its hosts file
_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def run_inside(delay_ms):
    """Returns in the run inside the link; elsewhere makes the link of `delay_ms` each way, runs
    this benchmark again inside it and exits with that run's status."""
    if os.environ.get(_INSIDE):
        subprocess.run(["mount", "--bind", os.environ[_INSIDE], "/etc/hosts"], check=True)
        return
    if os.geteuid() != 0:
        sys.exit("needs root, for the delayed link's network namespaces")
    # One link at a time: another benchmark's is left alone, never taken down.
    if any(os.path.exists(f"/run/netns/{name}") for name in ("rs-near", "rs-far")):
        sys.exit("the delayed link is there already: another benchmark is using it (or one "
                 f"that was killed left it; then `{LINK} down`)")
    if subprocess.run([LINK, "up", str(delay_ms)]).returncode != 0:
        subprocess.run([LINK, "down"])
        sys.exit(f"the delayed link could not be made ({LINK} up {delay_ms})")
    # The hosts file of the run inside, which gives the search host the far address.
    with tempfile.TemporaryDirectory(prefix="review-search-link-") as folder:
        hosts = os.path.join(folder, "hosts")
        with open(hosts, "w") as out:
            out.write(f"127.0.0.1 localhost\n{FAR} {HOST}\n")
        os.chmod(folder, 0o755)
        os.chmod(hosts, 0o644)
        try:
            inside = subprocess.run(["ip", "netns", "exec", "rs-near", "unshare", "-m",
                                     sys.executable, *sys.argv],
                                    env={**os.environ, _INSIDE: hosts})
        finally:
            subprocess.run([LINK, "down"])
    sys.exit(inside.returncode)


def _set_network_namespace(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        if _libc.setns(fd, _CLONE_NEWNET) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"setns {path}: {os.strerror(error)}")
    finally:
        os.close(fd)


@contextlib.contextmanager
def far():
    """The calling thread in rs-far while within. A thread's network namespace is its own, and
    what it makes there stays there: its sockets, the threads it starts and their sockets, the
    processes it starts."""
    home = f"/proc/self/task/{threading.get_native_id()}/ns/net"
    home_fd = os.open(home, os.O_RDONLY)
    try:
        _set_network_namespace("/run/netns/rs-far")
        try:
            yield
        finally:
            if _libc.setns(home_fd, _CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back to rs-near")
    finally:
        os.close(home_fd)


class FarProxy(ConnectProxy):
    """The test CONNECT proxy on the far address, with Nagle's algorithm off as proxies in use
    have it; it joins each client to the origin on rs-far's loopback, without delay."""

    address = FAR

    def handle(self, conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().handle(conn)


class Origin(NginxOrigin):
    """nginx as NginxOrigin has it, on the far address's port 443 as well, with HTTP/2 or not
    and TLS 1.2 alone or not; its access log's lines end with the request's connection."""

    def __init__(self, cert_and_key, docroot, http2=True, tls12_only=False, extra=""):
        conf = NGINX_CONF.replace("        listen {address}:{port} ssl http2;\n",
                                  "        listen {address}:{port} ssl http2;\n"
                                  f"        listen {FAR}:443 ssl http2;\n")
        if not http2:
            conf = conf.replace(" ssl http2;", " ssl;")
        # nginx before 1.23.4 offers TLS 1.3 only when told to.
        protocols = "TLSv1.2" if tls12_only else "TLSv1.2 TLSv1.3"
        conf = conf.replace("root {docroot};",
                            f"root {{docroot}};\n        ssl_protocols {protocols};")
        # Each request's connection last in its line of the access log, for the counts of TLS
        # handshakes.
        conf = conf.replace("\\t$status';", "\\t$status\\t$connection';")
        saved, programs.NGINX_CONF = programs.NGINX_CONF, conf
        try:
            super().__init__(cert_and_key, docroot, extra=extra)
        finally:
            programs.NGINX_CONF = saved


def round_trip():
    """(the TCP handshake's time, the median time of a small message there and back) across
    the link, in seconds."""
    with far():
        echo = socket.create_server((FAR, 0))

        def serve():
            conn, _ = echo.accept()
            with conn:
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                while data := conn.recv(64):
                    conn.sendall(data)
        threading.Thread(target=serve, daemon=True).start()
    started = time.monotonic()
    with socket.create_connection((FAR, echo.getsockname()[1])) as conn:
        handshake = time.monotonic() - started
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        times = []
        for _ in range(20):
            started = time.monotonic()
            conn.sendall(b"ping")
            conn.recv(64)
            times.append(time.monotonic() - started)
    echo.close()
    return handshake, statistics.median(times)
