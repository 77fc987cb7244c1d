"""Diagnostics on request: with REVIEW_SEARCH_DEBUG=1 the program writes, besides the same
document and exit status 0, a few lines on standard error naming the route, the outcome, the
body's sizes, the hits and the time of each stage; never a cookie, a credential or a header
field's value. With the variable unset or set to anything but "1", standard error stays empty."""

import gzip
import os
import subprocess
import unittest

from support.fixtures import expected_document, page
from support.harness import EMPTY_DOCUMENT, HOST, ProcessTest, run, search_target
from support.program import through_proxy
from support.proxies import LOOPBACK_INTERFACE, ConnectProxy
from support.servers import Response, ScriptedOrigin

PREFIX = b"review-search: "

# What must never reach standard error: they are in the proxy's credentials, a cookie, a
# header field and a redirect's target.
USER, PASSWORD = "agent", "pass-WORD-7"
SECRETS = (b"pass-WORD", b"agent", b"cookie-VALUE", b"field-VALUE", b"location-VALUE",
           b"Set-Cookie", b"Scripted")


PAGE = page("movie")
DOCUMENT = expected_document("movie")
FIELDS = [("Set-Cookie", f"sid=cookie-VALUE; Domain={HOST}"), ("X-Note", "field-VALUE")]
ROUTES = {
    search_target("ok", "movie"):
        Response(200, FIELDS + [("Content-Encoding", "gzip")], gzip.compress(PAGE, mtime=0)),
    search_target("moved", "movie"):
        Response(302, FIELDS + [("Location", "https://elsewhere.invalid/location-VALUE")], PAGE),
}


class Diagnostics(ProcessTest):
    def run_program(self, words, proxy_env, debug="1", stderr=subprocess.PIPE,
                    search_type="movie"):
        return run([search_type, *words], {**proxy_env, "REVIEW_SEARCH_DEBUG": debug},
                   stdout=subprocess.PIPE, stderr=stderr, timeout=60)

    def setUp(self):
        self.origins = {}
        servers = {}
        for name, cert in (("trusted", self.certs.host), ("untrusted", self.certs.untrusted)):
            servers[name] = origin = ScriptedOrigin(cert, ROUTES)
            self.addCleanup(origin.stop)
            proxy = ConnectProxy(origin.port, credentials=f"{USER}:{PASSWORD}")
            self.addCleanup(proxy.stop)
            self.origins[name] = through_proxy(proxy, userinfo=f"{USER}:{PASSWORD}@")
        # The trusted origin behind a proxy on ::1 too, named with its zone (RFC 6874).
        self.zoned = ConnectProxy(servers["trusted"].port, credentials=f"{USER}:{PASSWORD}",
                                  ipv6=True)
        self.addCleanup(self.zoned.stop)
        self.origins["zoned"] = {"HTTPS_PROXY": f"http://{USER}:{PASSWORD}@"
                                 f"[::1%25{LOOPBACK_INTERFACE}]:{self.zoned.port}"}

    def test_each_outcome_is_named_and_the_document_stays_the_same(self):
        trusted = self.origins["trusted"]
        port = trusted["HTTPS_PROXY"].rsplit(":", 1)[1]
        proxy_route = b"route: proxy http://127.0.0.1:" + port.encode() + b", from HTTPS_PROXY"
        # The zone as the libcurl that runs reads it: after "%25", or after "%" before 7.65.
        zoned_route = f"]:{self.zoned.port}, from HTTPS_PROXY".encode()
        cases = {
            "success": (["ok"], trusted, DOCUMENT,
                        [proxy_route, b"outcome: libcurl 0 (", b"HTTP/1.1 200", b"after gzip",
                         b"hits: 2", b"time: lookup "]),
            "IPv6 proxy with a zone": (["ok"], self.origins["zoned"], DOCUMENT,
                                       [b"route: proxy http://[::1%", zoned_route,
                                        b"outcome: libcurl 0 (", b"HTTP/1.1 200", b"hits: 2"]),
            "refused redirect": (["moved"], trusted, EMPTY_DOCUMENT,
                                 [b"HTTP/1.1 302, redirect refused", b"hits: 0"]),
            "untrusted certificate": (["ok"], self.origins["untrusted"], EMPTY_DOCUMENT,
                                      [b"outcome: libcurl 60 (", b"certificate", b"no answer"]),
        }
        if HOST.endswith(".invalid"):  # a name that never resolves
            cases["unresolvable host"] = (["ok"], {}, EMPTY_DOCUMENT,
                                          [b"route: direct", b"outcome: libcurl 6 ("])
        for name, (words, proxy_env, document, named) in cases.items():
            with self.subTest(name):
                result = self.run_program(words, proxy_env)
                self.assertEqual((result.stdout, result.returncode), (document, 0))
                self.assertEqual(self.run_program(words, proxy_env, debug=None).stdout, document)
                lines = result.stderr.splitlines()
                self.assertTrue(lines)
                self.assertTrue(all(line.startswith(PREFIX) for line in lines), lines)
                for fragment in named:
                    self.assertIn(fragment, result.stderr)
                for secret in SECRETS:
                    self.assertNotIn(secret, result.stderr)
                self.assertEqual(result.stderr.count(b"time: "), 1)
        self.assertEqual(len(self.zoned.requests), 2)  # both runs of its row went through it

    def test_an_unusable_proxy_setting_is_named_with_why_and_never_its_value(self):
        secret = f"{USER}:{PASSWORD}"
        cases = {
            f"http://{secret}@127.0.0.1:65536": b"its port is outside 1-65535",
            f"socks4://{secret}@127.0.0.1:1080":
                b"its scheme is not http, https, socks5 or socks5h",
            f"http://{secret}%zz@127.0.0.1:1":
                b"its credentials hold a bad percent escape or a NUL byte",
            f"http://{secret}@127.0.0.1:1\n": b"it does not parse",
            f"http://{secret}@b\u00fccher.invalid:1": b"its host name is not ASCII",
        }
        for value, why in cases.items():
            with self.subTest(why=why):
                result = self.run_program(["ok"], {"https_proxy": value})
                self.assertEqual((result.stdout, result.returncode), (EMPTY_DOCUMENT, 0))
                self.assertIn(b"route: none, https_proxy cannot be used: " + why + b"; no request",
                              result.stderr)
                self.assertNotIn(b"outcome:", result.stderr)
                for fragment in SECRETS + (b"127.0.0.1", b"socks4:"):
                    self.assertNotIn(fragment, result.stderr)

    def test_a_search_type_outside_the_table_says_no_request_was_made(self):
        result = self.run_program(["x"], {}, search_type="Movie")
        self.assertEqual((result.stdout, result.returncode), (EMPTY_DOCUMENT, 0))
        self.assertIn(b"hits: none", result.stderr)
        self.assertNotIn(b"route:", result.stderr)

    def test_any_other_value_leaves_standard_error_empty(self):
        for debug in (None, "", "0", "yes", "true", " 1", "1 ", "11"):
            with self.subTest(debug=debug):
                result = self.run_program(["ok"], self.origins["trusted"], debug=debug)
                self.assertEqual((result.stdout, result.stderr, result.returncode),
                                 (DOCUMENT, b"", 0))

    def test_a_standard_error_that_cannot_be_written_changes_nothing(self):
        reader, writer = os.pipe()
        os.close(reader)  # a pipe nobody reads: a write to it raises SIGPIPE
        self.addCleanup(os.close, writer)
        cases = {"closed pipe": writer}
        if os.path.exists("/dev/full"):  # every write fails with ENOSPC
            cases["full device"] = open("/dev/full", "wb")
            self.addCleanup(cases["full device"].close)
        for name, stderr in cases.items():
            with self.subTest(name):
                result = self.run_program(["ok"], self.origins["trusted"], stderr=stderr)
                self.assertEqual((result.stdout, result.returncode), (DOCUMENT, 0))


if __name__ == "__main__":
    unittest.main()
