"""Hostile servers behind the test proxy: a body that drips or never ends, huge header blocks,
a flood of trailers, lying lengths, a body broken off by a reset, a TLS alert or an HTTP/2
stream reset, a server that never answers. Each run ends within our bounds with what was read
so far (or nothing), nothing on standard error and exit status 0. The exact page body is checked
at the fetch seam (FETCH_PAGE_BIN); the real program shows by its rows how much of a page of hits
was read."""

import functools
import json
import time
import unittest

from support import hostile
from support.harness import FETCH_PAGE, HOST, ProcessTest, run
from support.program import bound_options, production_bounds, through_proxy, timed_side_by_side
from support.servers import Response, ScriptedOrigin, SilentServer, StalledListener

# The bounds as the build has them, and the short ones the fetch seam is given instead.
BOUNDS = production_bounds(FETCH_PAGE)
SHORT_MS = 300
LONG_MS = 20_000  # a bound that must not be what ends the run
MARGIN_SECONDS = 2.5  # start-up and a loaded machine

PAGE, HALF = hostile.hits_page(6)


class Case(ProcessTest):
    def fetch(self, proxy, **bounds):
        """The page body that fetchSearchPage gives, with the program's bounds but `bounds`."""
        result = run([*bound_options(**bounds), "book", "x"], through_proxy(proxy),
                     binary=FETCH_PAGE)
        self.assertQuietSuccess(result)
        return result.stdout

    def rows(self, proxy):
        """The number of rows in the real program's document."""
        result = run(["book", "x"], through_proxy(proxy))
        self.assertQuietSuccess(result)
        self.assertTrue(result.stdout.endswith(b"}\n"))
        return len(json.loads(result.stdout)["items"])

    def origin(self, answer):
        """A ScriptedOrigin giving `answer` to the search page, and a proxy in front of it."""
        return self.behind_proxy(ScriptedOrigin(self.certs.host, {"/search/": answer}))


class Bounds(Case):
    """Each bound on the request's time, the TLS handshake and the body's size, set short
    through the fetch seam; the body bound also as the program has it. The production-length
    runs of the time bounds are production_bounds_test (CTest label "slow")."""

    def test_a_body_that_drips_ends_at_the_request_bound_with_what_came(self):
        proxy = self.origin(hostile.drip(PAGE[:HALF], interval=0.05))
        started = time.monotonic()
        body = self.fetch(proxy, request_ms=SHORT_MS)
        elapsed = time.monotonic() - started
        self.assertEqual(body[:HALF], PAGE[:HALF])
        self.assertGreater(len(body), HALF)
        self.assertEqual(body[HALF:].strip(b" "), b"")
        self.assertGreaterEqual(elapsed, SHORT_MS / 1000)
        self.assertLess(elapsed, SHORT_MS / 1000 + MARGIN_SECONDS)

    def test_an_endless_body_ends_at_the_size_bound_with_what_came(self):
        short = 300_000
        for name, answer, filler, limit in (
                ("plain", hostile.endless(PAGE[:HALF]), b" ", short),
                ("gzip", hostile.endless_gzip(PAGE[:HALF]), b"\0", short),
                ("plain, the program's bound", hostile.endless(PAGE[:HALF]), b" ", None)):
            with self.subTest(name):
                options = {"body_bytes": limit} if limit else {}
                body = self.fetch(self.origin(answer), **options)
                self.assertEqual(len(body), limit or BOUNDS["body_bytes"])
                self.assertEqual(body[:HALF], PAGE[:HALF])
                self.assertEqual(body[HALF:].strip(filler), b"")
        self.assertEqual(self.rows(self.origin(hostile.endless(PAGE[:HALF]))), 3)

    def stalled_runs(self, proxies, **bounds):
        """Runs the fetch seam through each of `proxies` (name: proxy) at once, with `bounds`;
        asserts each gave the empty page quietly and returns the seconds each took."""
        options = bound_options(**bounds)
        outcomes = timed_side_by_side({name: functools.partial(run, [*options, "book", "x"],
                                                               through_proxy(proxy),
                                                               binary=FETCH_PAGE)
                                       for name, proxy in proxies.items()})
        for name, (result, _) in outcomes.items():
            with self.subTest(name):
                self.assertEqual((result.stdout, result.stderr, result.returncode), (b"", b"", 0))
        return {name: elapsed for name, (_, elapsed) in outcomes.items()}

    def silent_hops(self):
        """A silent server behind the proxy (no TLS handshake), and a silent proxy (no answer
        to CONNECT): TCP stands, and nothing more happens."""
        silent_proxy = SilentServer()
        self.addCleanup(silent_proxy.stop)
        return {"origin": self.behind_proxy(SilentServer()), "proxy": silent_proxy}

    def test_a_server_that_never_answers_ends_at_the_handshake_bound(self):
        # libcurl looks at the handshake's progress about once a second.
        for name, elapsed in self.stalled_runs(self.silent_hops(), handshake_ms=SHORT_MS,
                                               connect_ms=LONG_MS).items():
            with self.subTest(name):
                self.assertGreaterEqual(elapsed, SHORT_MS / 1000)
                self.assertLess(elapsed, SHORT_MS / 1000 + 1 + MARGIN_SECONDS)

    def test_connection_set_up_ends_at_its_bound_in_tcp_and_after(self):
        stalled = StalledListener()  # TCP itself never completes
        self.addCleanup(stalled.stop)
        hops = {**self.silent_hops(), "tcp": stalled}
        for name, elapsed in self.stalled_runs(hops, connect_ms=SHORT_MS,
                                               handshake_ms=LONG_MS).items():
            with self.subTest(name):
                self.assertGreaterEqual(elapsed, SHORT_MS / 1000)
                self.assertLess(elapsed, SHORT_MS / 1000 + MARGIN_SECONDS)


class HeaderBlocks(Case):
    """Header blocks far larger than any page needs: libcurl's limits decide, quietly; the
    trailer lines after a chunked body, which libcurl keeps without a limit, ours does."""

    def test_a_megabyte_of_header_fields(self):
        cases = {
            "many fields": [(f"X-Filler-{i}", "v" * 50) for i in range(16384)],
            "one field": [("X-Filler", "v" * (1 << 20))],
        }
        for name, fields in cases.items():
            with self.subTest(name):
                self.assertIn(self.fetch(self.origin(Response(200, fields, PAGE))), (b"", PAGE))

    def test_trailers_after_the_body_end_at_their_bound_with_the_page_kept(self):
        cases = {  # name: (trailer bytes, line, whether the bound ends the transfer)
            "a few fields": (3 * 13, b"Checksum: 1\r\n", False),
            "60 MB of short lines": (60_000_000, b"T:\r\n", True),
            "long lines": (4 << 20, b"T: " + b"x" * 2000 + b"\r\n", True),  # libcurl: < 4 KiB
        }
        for name, (total, line, cut) in cases.items():
            with self.subTest(name):
                proxy = self.origin(hostile.trailers(PAGE, total, line))
                self.assertEqual(self.fetch(proxy), PAGE)
                self.assertEqual(self.rows(proxy), 6)
                said = run(["book", "x"],
                           {**through_proxy(proxy), "REVIEW_SEARCH_DEBUG": "1"}).stderr
                self.assertIn(b"trailers: ", said)
                self.assertEqual(b"cut at their bound" in said, cut)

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
                    proxy = hostile.TunnelEndOrigin(self.certs.host,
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
                origin = hostile.Http2StreamReset(self.certs.host, PAGE[:HALF], code)
                proxy = self.behind_proxy(origin)
                self.assertEqual(self.fetch(proxy), PAGE[:HALF])
                self.assertEqual(self.rows(proxy), 3)
                self.assertEqual(origin.protocols, ["h2", "h2"])
                self.assertEqual(origin.requests, 2)

    def test_http2_stream_refused_before_any_answer_is_not_tried_again(self):
        refused_stream = 0x7
        origin = hostile.Http2StreamReset(self.certs.host, None, refused_stream)
        self.assertEqual(self.fetch(self.behind_proxy(origin)), b"")
        self.assertEqual(origin.requests, 1)


if __name__ == "__main__":
    unittest.main()
