"""Origins run as real server programs in a temporary folder: nghttpd (HTTP/2, and a log of
each request's header fields) and nginx (HTTP/2 and HTTP/1.1 by ALPN, gzip, an access log)."""

import os
import subprocess
import tempfile

from .servers import LOOPBACK, free_port, wait_for, wait_for_port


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
    order, pseudo-header fields first: a list of lists of (name, value), waiting (bounded) until
    `expected` requests are there."""

    def __init__(self, cert_and_key, docroot):
        super().__init__()
        self._log = os.path.join(self.folder, "nghttpd.log")
        cert, key = cert_and_key
        self._start(["nghttpd", "-v", f"--address={LOOPBACK}", f"--htdocs={docroot}",
                     str(self.port), key, cert], self._log)

    def header_fields(self, expected=1):
        return wait_for(self._header_fields, lambda streams: len(streams) >= expected)

    def _header_fields(self):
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
    cookie, status ("-" where a field was absent), waiting (bounded) until `expected` requests
    are there: nginx writes a request's line only after its answer has gone out."""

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

    def access_log(self, expected):
        return wait_for(self._access_log, lambda entries: len(entries) >= expected)

    def _access_log(self):
        path = os.path.join(self.folder, "access.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as log:
            # A line still being written is not an entry yet.
            return [dict(zip(self.FIELDS, line[:-1].split("\t"))) for line in log
                    if line.endswith("\n")]
