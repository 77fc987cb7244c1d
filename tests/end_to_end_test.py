"""The whole job: the real program fetches a search page through the test proxy from a test
HTTPS origin and prints the document of its hits, byte for byte."""

import gzip
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support.certs import TestCertificates  # noqa: E402
from support.fixtures import expected_document, page  # noqa: E402
from support.program import program_env, through_proxy  # noqa: E402
from support.proxies import ConnectProxy  # noqa: E402
from support.server_programs import NginxOrigin  # noqa: E402
from support.servers import Response, ScriptedOrigin  # noqa: E402

BINARY = os.environ["REVIEW_SEARCH_BIN"]
HOST = os.environ.get("SEARCH_HOST", "m.reviews.invalid")
TYPES = ("book", "movie", "music")

certs = None


def setUpModule():
    global certs
    certs = TestCertificates(HOST)


def tearDownModule():
    certs.close()


def run(args, proxy):
    return subprocess.run([BINARY, *args], env=program_env(certs.trusted_ca_file,
                                                           through_proxy(proxy)),
                          capture_output=True, timeout=90)


class EndToEnd(unittest.TestCase):
    def assert_document(self, result, expected):
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, expected)

    def test_each_category_over_http1_plain_gzip_and_as_a_404(self):
        gzip_field = [("Content-Encoding", "gzip")]
        routes = {}
        for search_type in TYPES:
            body = page(search_type)
            routes[f"/search/?type={search_type}&query=plain"] = Response(200, body=body)
            routes[f"/search/?type={search_type}&query=gzip"] = \
                Response(200, gzip_field, gzip.compress(body, mtime=0))
            routes[f"/search/?type={search_type}&query=not%20found"] = Response(404, body=body)
        with ScriptedOrigin(certs.host, routes) as origin, ConnectProxy(origin.port) as proxy:
            for search_type in TYPES:
                for words in (["plain"], ["gzip"], ["not", "found"]):
                    with self.subTest(search_type=search_type, words=words):
                        self.assert_document(run([search_type, *words], proxy),
                                             expected_document(search_type))
        self.assertEqual(len(origin.requests), 9)

    def test_http2_with_gzip_from_nginx(self):
        with tempfile.TemporaryDirectory() as docroot:
            os.chmod(docroot, 0o755)
            os.makedirs(os.path.join(docroot, "search"))
            with open(os.path.join(docroot, "search", "index.html"), "wb") as out:
                out.write(page("movie"))
            os.chmod(os.path.join(docroot, "search"), 0o755)
            with NginxOrigin(certs.host, docroot) as origin, ConnectProxy(origin.port) as proxy:
                self.assert_document(run(["movie", "dune"], proxy), expected_document("movie"))
                [entry] = origin.access_log()
        self.assertEqual(entry["protocol"], "HTTP/2.0")
        self.assertEqual(entry["request"], "GET /search/?type=movie&query=dune HTTP/2.0")

    def test_a_page_without_hits_and_a_redirect_print_the_empty_document(self):
        routes = {"/search/?type=book&query=none": Response(200, body=b"<ul><li>x</li></ul>"),
                  "/search/?type=book&query=moved":
                      Response(302, [("Location", "/elsewhere")], page("book"))}
        with ScriptedOrigin(certs.host, routes) as origin, ConnectProxy(origin.port) as proxy:
            for word in ("none", "moved"):
                with self.subTest(word):
                    self.assert_document(run(["book", word], proxy), b'{"items":[]}\n')


if __name__ == "__main__":
    unittest.main()
