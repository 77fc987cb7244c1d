"""The search page request over real HTTPS: what goes on the wire, the outcome of each kind of
answer, failures, and the proxy environment. The page body is checked at the fetch seam
(FETCH_PAGE_BIN writes what fetchSearchPage gives); the whole program is run too."""

import functools
import gzip
import os
import re
import shutil
import ssl
import subprocess
import tempfile
import time
import unittest
import zlib

from support.harness import (BINARY, EMPTY_DOCUMENT, FETCH_PAGE, HOST, ProcessTest, run,
                             search_target)
from support.program import bound_options, through_proxy as via
from support.proxies import ConnectProxy, Socks5Proxy
from support.server_programs import NghttpdOrigin, NginxOrigin
from support.servers import Response, ScriptedOrigin, SilentServer

USER_AGENT = re.compile(r"review-search/\d+\.\d+\.\d+")
PAGE = b"<html><body><ul class=\"search_results_subjects\"></ul>" + b"x" * 3000 + b"</body></html>"

# A run of the fetch seam, which writes the page body that fetchSearchPage gives.
fetch_page = functools.partial(run, binary=FETCH_PAGE)


class Case(ProcessTest):
    def fetch(self, proxy, query="x", search_type="book", extra=None, **kwargs):
        result = fetch_page([search_type, query], {**via(proxy, **kwargs), **(extra or {})})
        self.assertQuietSuccess(result)
        return result.stdout


class OnTheWire(Case):
    """Exactly what reaches the site, over HTTP/1.1 and over HTTP/2 chosen by ALPN."""

    def test_http1_request_head_is_the_request_line_and_three_fields(self):
        with ScriptedOrigin(self.certs.host, {"/search/": Response(body=PAGE)}) as origin, \
                ConnectProxy(origin.port) as proxy:
            self.assertEqual(self.fetch(proxy, "a b", "music"), PAGE)
        [request] = origin.requests
        lines = request.raw.decode("latin-1").split("\r\n")
        self.assertEqual(lines[0], "GET /search/?type=music&query=a%20b HTTP/1.1")
        self.assertEqual(lines[1], f"Host: {HOST}")
        self.assertRegex(lines[2], r"^User-Agent: review-search/\d+\.\d+\.\d+$")
        self.assertEqual(lines[3:], ["Accept-Encoding: gzip", "", ""])
        [connect] = proxy.requests
        self.assertEqual(connect.request_line, f"CONNECT {HOST}:443 HTTP/1.1")

    @unittest.skipUnless(shutil.which("nghttpd"), "nghttpd (Debian nghttp2-server) is missing")
    def test_http2_header_fields_through_the_tunnel(self):
        with tempfile.TemporaryDirectory() as docroot:
            os.makedirs(os.path.join(docroot, "search"))
            with open(os.path.join(docroot, "search", "index.html"), "wb") as page:
                page.write(PAGE)
            with NghttpdOrigin(self.certs.host, docroot) as origin, \
                    ConnectProxy(origin.port) as proxy:
                self.assertEqual(self.fetch(proxy, "x y", "movie"), PAGE)
                [fields] = origin.header_fields()
        self.assertEqual([name for name, _ in fields],
                         [":method", ":path", ":scheme", ":authority", "user-agent",
                          "accept-encoding"])
        values = dict(fields)
        self.assertEqual(values[":method"], "GET")
        self.assertEqual(values[":path"], search_target("x%20y", "movie"))
        self.assertEqual(values[":scheme"], "https")
        self.assertEqual(values[":authority"], HOST)
        self.assertRegex(values["user-agent"], USER_AGENT)
        self.assertEqual(values["accept-encoding"], "gzip")

    def test_search_text_is_percent_encoded_as_a_query_value(self):
        cases = {
            "": "",
            "two words": "two%20words",
            "a&type=x": "a%26type%3Dx",
            "#+%/?": "%23%2B%25%2F%3F",
            "\u4e2d": "%E4%B8%AD",
            "AZaz09-._~": "AZaz09-._~",
            "  edge ": "%20%20edge%20",
        }
        with ScriptedOrigin(self.certs.host, {"/search/": Response(body=b"ok")}) as origin, \
                ConnectProxy(origin.port) as proxy:
            for query in cases:
                self.fetch(proxy, query)
        self.assertEqual([r.target for r in origin.requests],
                         [search_target(encoded) for encoded in cases.values()])


def gzipped(data):
    return gzip.compress(data, mtime=0)


def deflated(data):
    return zlib.compress(data)


def early_hints_then(response):
    def send(conn, request):
        conn.sendall(b"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n")
        response.send(conn)
    return send


LONG_TEXT = b"".join(b"line %d of the page\n" % i for i in range(20000))
DAMAGED_GZIP = bytearray(gzipped(LONG_TEXT))
DAMAGED_GZIP[len(DAMAGED_GZIP) // 2:len(DAMAGED_GZIP) // 2 + 64] = b"\xff" * 64
LOCATION = [("Location", "https://elsewhere.invalid/next")]
GZIP = [("Content-Encoding", "gzip")]

PREFIX = "a proper prefix of LONG_TEXT"
DAMAGED = "shorter than LONG_TEXT, beginning as it does"

# name: (answer, the page body expected)
OUTCOMES = {
    "ok": (Response(200, body=PAGE), PAGE),
    "not-found": (Response(404, body=b"<p>missing</p>"), b"<p>missing</p>"),
    "server-error": (Response(500, body=b"<p>oops</p>"), b"<p>oops</p>"),
    "multiple-choices": (Response(300, LOCATION, b"choose"), b"choose"),
    "use-proxy": (Response(305, LOCATION, b"proxy"), b"proxy"),
    "moved": (Response(301, LOCATION, b"moved"), b""),
    "found": (Response(302, LOCATION, b"found"), b""),
    "see-other": (Response(303, LOCATION, b"other"), b""),
    "found-no-location": (Response(302, [], b"found"), b""),
    "see-other-bad-location": (Response(303, [("Location", "http://[bad")], b"x"), b""),
    "temporary": (Response(307, LOCATION, b"temporary"), b""),
    "permanent": (Response(308, LOCATION, b"permanent"), b""),
    "temporary-no-location": (Response(307, [], b"kept"), b"kept"),
    "permanent-empty-location": (Response(308, [("Location", "")], b"kept"), b"kept"),
    "gzip": (Response(200, GZIP, gzipped(PAGE)), PAGE),
    "gzip-not-found": (Response(404, GZIP, gzipped(b"missing")), b"missing"),
    "gzip-upper-case": (Response(200, [("Content-Encoding", "GZIP")], gzipped(PAGE)), PAGE),
    "gzip-two-members": (Response(200, GZIP, gzipped(b"one,") + gzipped(b"two")), b"one,two"),
    "gzip-damaged": (Response(200, GZIP, bytes(DAMAGED_GZIP)), DAMAGED),
    "gzip-cut-off": (Response(200, GZIP, gzipped(LONG_TEXT), cut_after=30000), PREFIX),
    "cut-off": (Response(200, body=LONG_TEXT, cut_after=5000), LONG_TEXT[:5000]),
    "brotli": (Response(200, [("Content-Encoding", "br")], b"\x0b\x02\x80hi\x03"),
               b"\x0b\x02\x80hi\x03"),
    "deflate": (Response(200, [("Content-Encoding", "deflate")], deflated(PAGE)), deflated(PAGE)),
    "gzip-then-br": (Response(200, [("Content-Encoding", "gzip, br")], b"\x01\x02"), b"\x01\x02"),
    "empty": (Response(200, body=b""), b""),
    "early-hints": (early_hints_then(Response(200, GZIP, gzipped(PAGE))), PAGE),
}


class Outcomes(Case):
    """Each kind of answer and the page body it leaves; the status itself is never looked at."""

    def test_every_row_of_the_outcome_table(self):
        routes = {search_target(name): answer for name, (answer, _) in OUTCOMES.items()}
        with ScriptedOrigin(self.certs.host, routes) as origin, ConnectProxy(origin.port) as proxy:
            for name, (_, expected) in OUTCOMES.items():
                with self.subTest(name):
                    body = self.fetch(proxy, name)
                    if expected in (PREFIX, DAMAGED):
                        # zlib may give out a few wrong bytes before it sees the damage
                        self.assertLess(len(body), len(LONG_TEXT))
                        self.assertGreater(len(body), 1000)
                        self.assertTrue(LONG_TEXT.startswith(body if expected == PREFIX
                                                             else body[:1000]))
                    else:
                        self.assertEqual(body, expected)
        # One request per run: no redirect was followed, nothing was tried twice.
        self.assertEqual([r.target for r in origin.requests],
                         [search_target(name) for name in OUTCOMES])

    def test_the_program_prints_the_empty_document_after_a_page_and_after_a_failure(self):
        with ScriptedOrigin(self.certs.host, {"/search/": Response(body=PAGE)}) as origin, \
                ConnectProxy(origin.port) as proxy:
            for env in (via(proxy), {"HTTPS_PROXY": "http://127.0.0.1:1"}):
                with self.subTest(env=env):
                    result = run(["book", "some", "words"], env)
                    self.assertEqual(result.stdout, EMPTY_DOCUMENT)
                    self.assertQuietSuccess(result)
        self.assertEqual(origin.requests[0].target, search_target("some%20words"))


class Failures(Case):
    """No answer at all: an empty page, nothing on standard error, exit status 0."""

    def test_untrusted_authority_and_wrong_name_give_the_empty_page(self):
        for name, cert in (("untrusted", self.certs.untrusted),
                           ("other name", self.certs.other_name)):
            with self.subTest(name), ScriptedOrigin(cert, {"/search/": Response(body=PAGE)}) \
                    as origin, ConnectProxy(origin.port) as proxy:
                self.assertEqual(self.fetch(proxy), b"")
                self.assertEqual(origin.requests, [])

    @unittest.skipUnless(HOST.endswith(".invalid"), "the search host might resolve")
    def test_a_name_that_does_not_resolve_gives_the_empty_page(self):
        result = fetch_page(["book", "x"], {})
        self.assertEqual(result.stdout, b"")
        self.assertQuietSuccess(result)

    def test_a_stalled_tls_handshake_ends_at_its_own_bound(self):
        # Short bounds through the seam; libcurl looks at the handshake about once a second.
        with SilentServer() as silent, ConnectProxy(silent.port) as proxy:
            started = time.monotonic()
            result = fetch_page(bound_options(handshake_ms=200, connect_ms=20_000) +
                                ["book", "x"], via(proxy))
            self.assertEqual(result.stdout, b"")
            self.assertQuietSuccess(result)
            # Well before the bound on connection set-up.
            self.assertLess(time.monotonic() - started, 5)


class TlsFloor(Case):
    """TLS 1.2 at least, to the site and to an https proxy. This system's OpenSSL refuses
    TLS 1.0 and 1.1 by default, others allow them: OPENSSL_CONF lowers its floor to TLS 1.0
    here, so that only the request stage's own floor stands in the way."""

    def test_a_server_offering_only_tls_1_0_or_1_1_gets_no_request(self):
        with tempfile.NamedTemporaryFile("w", suffix=".cnf") as config:
            config.write("openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                         "system_default = lowered\n[lowered]\nMinProtocol = TLSv1\n"
                         "CipherString = DEFAULT@SECLEVEL=0\n")
            config.flush()
            lowered = {"OPENSSL_CONF": config.name}
            for version, expected in ((ssl.TLSVersion.TLSv1, b""), (ssl.TLSVersion.TLSv1_1, b""),
                                      (ssl.TLSVersion.TLSv1_2, PAGE)):
                with self.subTest(version=version.name), \
                        ScriptedOrigin(self.certs.host, {"/search/": Response(body=PAGE)},
                                       tls_version=version) as old_origin, \
                        ConnectProxy(old_origin.port) as proxy, \
                        ScriptedOrigin(self.certs.host,
                                       {"/search/": Response(body=PAGE)}) as origin, \
                        ConnectProxy(origin.port, tls=self.certs.loopback,
                                     tls_version=version) as old_proxy:
                    self.assertEqual(self.fetch(proxy, extra=lowered), expected)
                    self.assertEqual(self.fetch(old_proxy, scheme="https", extra=lowered),
                                     expected)
                    if not expected:
                        self.assertEqual((old_origin.requests, old_proxy.requests), ([], []))


class CheckedSettings(Case):
    """A libcurl option that does not take makes the client refuse to send. Through the fetch
    seam, each option the request stage sets is made to fail in turn."""

    # Among them, those that the request's safety rests on.
    VITAL = {"SSL_VERIFYPEER", "SSL_VERIFYHOST", "PROXY_SSL_VERIFYPEER", "PROXY_SSL_VERIFYHOST",
             "CAINFO", "PROXY_CAINFO", "CONNECTTIMEOUT_MS", "TIMEOUT_MS", "XFERINFOFUNCTION",
             "FOLLOWLOCATION", "PROXY", "SUPPRESS_CONNECT_HEADERS", "SSLVERSION",
             "PROXY_SSLVERSION"}
    # Those an older libcurl may lack (an older macOS's): the page is fetched without them.
    OPTIONAL = {"TCP_KEEPALIVE", "TCP_KEEPIDLE", "TCP_KEEPINTVL", "HTTP_VERSION", "COOKIEFILE",
                "HEADEROPT", "PREREQFUNCTION", "PREREQDATA", "FORBID_REUSE", "ERRORBUFFER"}

    def test_any_option_that_does_not_take_leaves_the_request_unsent(self):
        with ScriptedOrigin(self.certs.host, {"/search/": Response(body=PAGE)}) as origin, \
                ConnectProxy(origin.port) as proxy:
            self.assertEqual(self.fetch(proxy), PAGE)
            listed = fetch_page(["--settings", "book", "x"], via(proxy))
            self.assertQuietSuccess(listed)
            # The client's own table names every option it sets.
            self.assertNotIn(b"without a name", listed.stdout)
            names = list(dict.fromkeys(listed.stdout.decode().split()))
            self.assertLessEqual(self.VITAL, set(names))
            self.assertTrue({"PROTOCOLS_STR", "PROTOCOLS"} & set(names))
            self.assertLessEqual(self.OPTIONAL, set(names))
            for name in names:
                with self.subTest(name):
                    result = fetch_page(["book", "x"],
                                        {**via(proxy), "FETCH_PAGE_FAILING_SETTING": name})
                    self.assertEqual(result.stdout, PAGE if name in self.OPTIONAL else b"")
                    self.assertQuietSuccess(result)
            # The page, the list and one request per optional setting, nothing after.
            self.assertEqual(proxy.connections, 2 + len(self.OPTIONAL))
            # The diagnostics name each option that the request cannot go without.
            for name in set(names) - self.OPTIONAL:
                said = fetch_page(["book", "x"], {**via(proxy), "FETCH_PAGE_FAILING_SETTING": name,
                                                  "REVIEW_SEARCH_DEBUG": "1"})
                self.assertIn(f"request: not sent, libcurl did not take the option {name}:"
                              .encode(), said.stderr)


class TrustStore(Case):
    """SSL_CERT_FILE and SSL_CERT_DIR take the place of the built-in trust locations."""

    def test_a_certificate_folder_alone_and_the_built_in_store(self):
        with tempfile.TemporaryDirectory() as folder, \
                ScriptedOrigin(self.certs.host, {"/search/": Response(body=PAGE)}) as origin, \
                ConnectProxy(origin.port) as proxy:
            with open(self.certs.trusted_ca_file, "rb") as ca, \
                    open(os.path.join(folder, "test-ca.pem"), "wb") as copy:
                copy.write(ca.read())
            subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True)
            for trust, expected in (({"SSL_CERT_FILE": None, "SSL_CERT_DIR": folder}, PAGE),
                                    ({"SSL_CERT_FILE": None}, b"")):
                with self.subTest(trust=trust):
                    result = fetch_page(["book", "x"], {**via(proxy), **trust})
                    self.assertEqual(result.stdout, expected)
                    self.assertQuietSuccess(result)


class ProxyEnvironment(Case):
    """The proxy variables as the real program reads them."""

    def setUp(self):
        self.origin = ScriptedOrigin(self.certs.host, {"/search/": Response(body=PAGE)})
        self.addCleanup(self.origin.stop)

    def proxy(self, **kwargs):
        proxy = ConnectProxy(self.origin.port, **kwargs)
        self.addCleanup(proxy.stop)
        return proxy

    def test_spellings_and_their_order(self):
        first, second = self.proxy(), self.proxy()
        url = "http://127.0.0.1:{}".format
        cases = [
            ({"HTTPS_PROXY": url(first.port), "https_proxy": url(second.port)}, first),
            ({"HTTPS_PROXY": "", "https_proxy": url(second.port)}, second),
            ({"HTTP_PROXY": url(first.port), "http_proxy": url(second.port)}, first),
            ({"http_proxy": url(second.port)}, second),
            ({"HTTPS_PROXY": "127.0.0.1:%d" % first.port, "HTTP_PROXY": url(second.port)}, first),
        ]
        for env, used in cases:
            with self.subTest(env=env):
                before = (len(first.requests), len(second.requests))
                result = fetch_page(["book", "x"], env)
                self.assertEqual(result.stdout, PAGE)
                self.assertQuietSuccess(result)
                after = (len(first.requests), len(second.requests))
                self.assertEqual(after[0] - before[0], 1 if used is first else 0)
                self.assertEqual(after[1] - before[1], 1 if used is second else 0)

    def unusable_settings(self, proxy):
        """Proxy settings that are set but cannot be used; each names the test proxy where
        it can, so that a run that used or ignored it would show."""
        at = f"127.0.0.1:{proxy.port}"
        return {
            "trailing space": {"HTTPS_PROXY": f"http://{at} "},
            "trailing line feed": {"HTTPS_PROXY": f"http://{at}\n"},
            "unencoded @ in the credentials": {"HTTPS_PROXY": f"http://agent:s3cr@t@{at}"},
            "bad escape": {"https_proxy": f"http://agent:s3cr%zz@{at}"},
            "NUL in the credentials": {"HTTPS_PROXY": f"http://agent%00:x@{at}"},
            "port 65536": {"HTTPS_PROXY": "http://127.0.0.1:65536"},
            "port 0": {"HTTPS_PROXY": "127.0.0.1:0"},
            "socks4": {"HTTPS_PROXY": f"socks4://{at}"},
            "garbage": {"HTTPS_PROXY": "::garbage::"},
            "unusable HTTPS, usable HTTP": {"HTTPS_PROXY": "http://[::1",
                                            "HTTP_PROXY": f"http://{at}"},
            "unusable HTTP": {"http_proxy": f"socks4a://{at}"},
        }

    def test_an_unusable_proxy_setting_makes_no_connection(self):
        proxy = self.proxy()
        for name, env in self.unusable_settings(proxy).items():
            with self.subTest(name):
                result = run(["book", "x"], env)
                self.assertEqual(result.stdout, EMPTY_DOCUMENT)
                self.assertQuietSuccess(result)
        self.assertEqual(proxy.connections, 0)
        self.assertEqual(self.origin.connections, 0)

    @unittest.skipUnless(shutil.which("strace"), "strace is missing")
    def test_an_unusable_proxy_setting_makes_no_name_lookup(self):
        """Traced with strace, every connect made to fail so that nothing leaves the machine:
        a direct run opens the resolver's files; a run with an unusable setting opens none
        and makes no socket at all."""
        def trace(env):
            with tempfile.NamedTemporaryFile(prefix="review-search-trace-") as log:
                # LeakSanitizer cannot run under ptrace.
                leaks_off = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
                strace = ["strace", "-f", "-qq", "-o", log.name,
                          "-e", "trace=socket,connect,openat,open,write",
                          "-e", "inject=connect:error=ENETUNREACH"]
                result = run(["book", "x"], {**env, "ASAN_OPTIONS": leaks_off}, prefix=strace)
                self.assertEqual(result.stdout, EMPTY_DOCUMENT)
                calls = log.read().decode("latin-1")
            self.assertIn('write(1, "{\\"items\\":[]}\\n"', calls)  # the trace saw the run
            lookup = re.search(r'"/etc/(hosts|resolv\.conf|nsswitch\.conf)"|nscd', calls)
            return lookup is not None, re.search(r"\b(socket|connect)\(", calls) is not None

        self.assertEqual(trace({})[0], True)  # direct: the search host is looked up
        for name, env in self.unusable_settings(self.proxy()).items():
            with self.subTest(name):
                self.assertEqual(trace(env), (False, False))

    def test_request_method_with_only_an_http_proxy_makes_no_request(self):
        proxy = self.proxy()
        for no_proxy in ("", "*"):
            env = {"REQUEST_METHOD": "GET", "HTTP_PROXY": f"http://127.0.0.1:{proxy.port}",
                   "NO_PROXY": no_proxy}
            result = fetch_page(["book", "x"], env)
            self.assertEqual(result.stdout, b"")
            self.assertQuietSuccess(result)
        self.assertEqual(proxy.connections, 0)
        self.assertEqual(self.origin.connections, 0)

    def test_request_method_leaves_the_https_proxy_alone(self):
        proxy = self.proxy()
        result = fetch_page(["book", "x"], {"REQUEST_METHOD": "GET", **via(proxy)})
        self.assertEqual(result.stdout, PAGE)

    @unittest.skipUnless(HOST.endswith(".invalid"), "the search host might resolve")
    def test_no_proxy_sends_the_request_past_the_proxy(self):
        proxy = self.proxy()
        for no_proxy in ("*", HOST.upper(), "." + HOST.split(".", 1)[1], f" {HOST}:443 "):
            result = fetch_page(["book", "x"], {**via(proxy), "no_proxy": no_proxy})
            self.assertEqual(result.stdout, b"")
            self.assertQuietSuccess(result)
        self.assertEqual(proxy.connections, 0)

    def test_https_proxy_with_its_certificate_verified(self):
        trusted = self.proxy(tls=self.certs.loopback)
        self.assertEqual(self.fetch(trusted, scheme="https"), PAGE)
        untrusted = self.proxy(tls=self.certs.other_name)
        self.assertEqual(self.fetch(untrusted, scheme="https"), b"")
        self.assertEqual(untrusted.requests, [])

    def test_proxy_credentials_are_used_and_never_shown(self):
        proxy = self.proxy(credentials="agent:s3cr@t")
        self.assertEqual(self.fetch(proxy, userinfo="agent:s3cr%40t@"), PAGE)
        self.assertIn(b"Proxy-Authorization: Basic ", proxy.requests[-1].raw)
        self.assertEqual(self.fetch(proxy, userinfo="agent:wrong@"), b"")

    def test_socks5_gets_the_host_name_unresolved(self):
        with Socks5Proxy(self.origin.port) as plain, \
                Socks5Proxy(self.origin.port, credentials="agent:s3cr@t") as guarded:
            self.assertEqual(self.fetch(plain, scheme="socks5"), PAGE)
            self.assertEqual(self.fetch(guarded, scheme="SOCKS5", userinfo="agent:s3cr%40t@"), PAGE)
        self.assertEqual([(r.host, r.port) for r in plain.requests], [(HOST, 443)])
        self.assertEqual([(r.username, r.password) for r in guarded.requests],
                         [("agent", "s3cr@t")])


@unittest.skipUnless(shutil.which("nginx"), "nginx (Debian nginx-light) is missing")
class NginxOriginRun(Case):
    """An nginx origin choosing HTTP/2 by ALPN and compressing with gzip."""

    def test_gzip_over_http2_and_the_program_s_document(self):
        with tempfile.TemporaryDirectory() as docroot:
            os.chmod(docroot, 0o755)
            os.makedirs(os.path.join(docroot, "search"), mode=0o755)
            with open(os.path.join(docroot, "search", "index.html"), "wb") as page:
                page.write(PAGE)
            with NginxOrigin(self.certs.host, docroot) as origin, \
                    ConnectProxy(origin.port) as proxy:
                self.assertEqual(self.fetch(proxy, "a b"), PAGE)
                result = run(["book", "a"], via(proxy))
                self.assertEqual(result.stdout, EMPTY_DOCUMENT)
                self.assertQuietSuccess(result)
                log = origin.access_log(expected=2)
        self.assertEqual(len(log), 2)
        self.assertEqual(log[0]["request"], "GET " + search_target("a%20b") + " HTTP/2.0")
        self.assertEqual((log[0]["host"], log[0]["accept_encoding"], log[0]["accept"],
                          log[0]["cookie"], log[0]["status"]), (HOST, "gzip", "-", "-", "200"))


if __name__ == "__main__":
    unittest.main()
