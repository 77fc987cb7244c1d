"""Hostile servers behind the test proxy: a body that drips or never ends, huge header blocks,
lying lengths, a body broken off by a reset, a TLS alert or an HTTP/2 stream reset, a server
that never answers. Each run ends within our bounds with what was read so far (or nothing),
nothing on standard error and exit status 0. The exact page body is checked at the fetch seam
(FETCH_PAGE_BIN); the real program shows by its rows how much of a page of hits was read."""

import json
import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import hostile  # noqa: E402
from support.certs import TestCertificates  # noqa: E402
from support.program import program_env, through_proxy  # noqa: E402
from support.proxies import ConnectProxy  # noqa: E402
from support.servers import Response, ScriptedOrigin, SilentServer  # noqa: E402

FETCH_PAGE = os.environ["FETCH_PAGE_BIN"]
BINARY = os.environ["REVIEW_SEARCH_BIN"]
HOST = os.environ.get("SEARCH_HOST", "m.reviews.invalid")

# The bounds that the request stage sets.
REQUEST_SECONDS = 120
HANDSHAKE_SECONDS = 10
BODY_LIMIT = 64 << 20

certs = None


def setUpModule():
    global certs
    certs = TestCertificates(HOST)


def tearDownModule():
    certs.close()


def hit(number):
    return (f'<li><a href="/book/subject/{number}/"><div><span>Title {number}</span>'
            f'<p><span class="rating-star-small-full"></span><span>8.{number}</span></p>'
            f'</div></a></li>\n').encode()


def hits_page(count):
    """A page of `count` hits, and the length of its part that holds the first half of them."""
    head = b'<!DOCTYPE html><html><body><ul class="search_results_subjects">\n'
    hits = [hit(number) for number in range(count)]
    page = head + b"".join(hits) + b"</ul>" + b"<p>the rest of the page</p>" * 200
    return page, len(head) + sum(len(h) for h in hits[:count // 2])


PAGE, HALF = hits_page(6)


def run(binary, proxy, timeout=200):
    env = program_env(certs.trusted_ca_file, through_proxy(proxy))
    return subprocess.run([binary, "book", "x"], env=env, capture_output=True, timeout=timeout)


class Case(unittest.TestCase):
    def fetch(self, proxy):
        """The page body that fetchSearchPage gives."""
        result = run(FETCH_PAGE, proxy)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        return result.stdout

    def rows(self, proxy):
        """The number of rows in the real program's document."""
        result = run(BINARY, proxy)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.endswith(b"}\n"))
        return len(json.loads(result.stdout)["items"])

    def origin_proxy(self, origin):
        """A proxy in front of `origin`; both stop when the test ends."""
        self.addCleanup(origin.stop)
        proxy = ConnectProxy(origin.port)
        self.addCleanup(proxy.stop)
        return proxy

    def origin(self, answer):
        """A ScriptedOrigin giving `answer` to the search page, and a proxy in front of it."""
        return self.origin_proxy(ScriptedOrigin(certs.host, {"/search/": answer}))


class Bounds(Case):
    """The bounds on the request's time, the body's size and the TLS handshake."""

    def test_a_body_that_drips_ends_at_the_request_bound_with_what_came(self):
        proxy = self.origin(hostile.drip(PAGE[:HALF]))
        started = time.monotonic()
        self.assertEqual(self.rows(proxy), 3)
        elapsed = time.monotonic() - started
        self.assertGreater(elapsed, REQUEST_SECONDS - 2)
        self.assertLess(elapsed, REQUEST_SECONDS + 30)

    def test_an_endless_body_ends_at_the_size_bound_with_what_came(self):
        for name, answer, filler in (
                ("plain", hostile.endless(PAGE[:HALF]), b" "),
                ("gzip", hostile.endless_gzip(PAGE[:HALF]), b"\0")):
            with self.subTest(name):
                body = self.fetch(self.origin(answer))
                self.assertEqual(len(body), BODY_LIMIT)
                self.assertEqual(body[:HALF], PAGE[:HALF])
                self.assertEqual(body[HALF:].strip(filler), b"")
        self.assertEqual(self.rows(self.origin(hostile.endless(PAGE[:HALF]))), 3)

    def test_a_server_that_never_answers_ends_at_the_handshake_bound(self):
        # Silent behind the proxy (no TLS handshake) and the proxy itself silent (no CONNECT
        # answer): both run at once to keep the test short.
        silent_proxy = SilentServer()
        self.addCleanup(silent_proxy.stop)
        proxies = {"origin": self.origin_proxy(SilentServer()), "proxy": silent_proxy}
        outcomes = {}

        def measure(name, proxy):
            started = time.monotonic()
            result = run(FETCH_PAGE, proxy)
            outcomes[name] = (result, time.monotonic() - started)

        threads = [threading.Thread(target=measure, args=item) for item in proxies.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, (result, elapsed) in outcomes.items():
            with self.subTest(name):
                self.assertEqual((result.stdout, result.stderr, result.returncode), (b"", b"", 0))
                self.assertGreater(elapsed, HANDSHAKE_SECONDS - 0.5)
                self.assertLess(elapsed, HANDSHAKE_SECONDS + 8)


class HeaderBlocks(Case):
    """Header blocks far larger than any page needs: libcurl's limits decide, quietly."""

    def test_a_megabyte_of_header_fields(self):
        cases = {
            "many fields": [(f"X-Filler-{i}", "v" * 50) for i in range(16384)],
            "one field": [("X-Filler", "v" * (1 << 20))],
        }
        for name, fields in cases.items():
            with self.subTest(name):
                self.assertIn(self.fetch(self.origin(Response(200, fields, PAGE))), (b"", PAGE))

    def test_thousands_of_set_cookie_fields(self):
        cookies = [("Set-Cookie", f"c{i}=v{i}; Path=/; Domain={HOST}") for i in range(5000)]
        cookies += [("Set-Cookie", "broken; Domain=invalid; Expires=never")] * 100
        proxy = self.origin(Response(200, cookies, PAGE))
        self.assertEqual(self.fetch(proxy), PAGE)
        self.assertEqual(self.rows(proxy), 6)


class BrokenBodies(Case):
    """A body that ends before its announced end gives the bytes read up to there."""

    def test_content_length_that_lies(self):
        cases = {
            "announces more": (len(PAGE) + 1000, PAGE),
            "announces less": (HALF, PAGE[:HALF]),
        }
        for name, (length, expected) in cases.items():
            with self.subTest(name):
                answer = Response(200, [("Content-Length", str(length))], PAGE)
                self.assertEqual(self.fetch(self.origin(answer)), expected)

    def test_connection_reset_and_tls_alerts_mid_body(self):
        cases = {
            "reset": None,
            "close_notify": hostile.close_notify_mid_body(PAGE, HALF),
            "fatal alert": hostile.fatal_alert_mid_body(PAGE, HALF),
        }
        for name, answer in cases.items():
            with self.subTest(name):
                if answer is None:  # the reset must reach the client unchanged: no relay
                    proxy = hostile.TunnelEndOrigin(certs.host,
                                                    hostile.reset_mid_body(PAGE, HALF))
                    self.addCleanup(proxy.stop)
                else:
                    proxy = self.origin(answer)
                self.assertEqual(self.fetch(proxy), PAGE[:HALF])
                self.assertEqual(self.rows(proxy), 3)

    def test_http2_stream_reset_mid_body(self):
        internal_error, refused_stream, cancel = 0x2, 0x7, 0x8
        for code in (internal_error, refused_stream, cancel):
            with self.subTest(error_code=code):
                origin = hostile.Http2StreamReset(certs.host, PAGE[:HALF], code)
                proxy = self.origin_proxy(origin)
                self.assertEqual(self.fetch(proxy), PAGE[:HALF])
                self.assertEqual(self.rows(proxy), 3)
                self.assertEqual(origin.protocols, ["h2", "h2"])
                self.assertEqual(origin.requests, 2)

    def test_http2_stream_refused_before_any_answer_is_not_tried_again(self):
        refused_stream = 0x7
        origin = hostile.Http2StreamReset(certs.host, None, refused_stream)
        self.assertEqual(self.fetch(self.origin_proxy(origin)), b"")
        self.assertEqual(origin.requests, 1)


if __name__ == "__main__":
    unittest.main()
