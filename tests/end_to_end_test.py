"""The whole job: the real program fetches a search page through the test proxy from a test
HTTPS origin and prints the document of its hits, byte for byte."""

import gzip
import os
import tempfile
import unittest

from support.fixtures import expected_document, page
from support.harness import CATEGORIES, EMPTY_DOCUMENT, ProcessTest, run, search_target
from support.program import through_proxy
from support.proxies import ConnectProxy
from support.server_programs import NginxOrigin
from support.servers import Response, ScriptedOrigin


class EndToEnd(ProcessTest):
    def test_each_category_over_http1_plain_gzip_and_as_a_404(self):
        gzip_field = [("Content-Encoding", "gzip")]
        routes = {}
        for search_type in CATEGORIES:
            body = page(search_type)
            routes[search_target("plain", search_type)] = Response(200, body=body)
            routes[search_target("gzip", search_type)] = \
                Response(200, gzip_field, gzip.compress(body, mtime=0))
            routes[search_target("not%20found", search_type)] = Response(404, body=body)
        with ScriptedOrigin(self.certs.host, routes) as origin, ConnectProxy(origin.port) as proxy:
            for search_type in CATEGORIES:
                for words in (["plain"], ["gzip"], ["not", "found"]):
                    with self.subTest(search_type=search_type, words=words):
                        self.assertQuietSuccess(run([search_type, *words],
                                                    through_proxy(proxy)),
                                                expected_document(search_type))
        self.assertEqual(len(origin.requests), 3 * len(CATEGORIES))

    def test_http2_with_gzip_from_nginx(self):
        with tempfile.TemporaryDirectory() as docroot:
            os.chmod(docroot, 0o755)
            os.makedirs(os.path.join(docroot, "search"))
            with open(os.path.join(docroot, "search", "index.html"), "wb") as out:
                out.write(page("movie"))
            os.chmod(os.path.join(docroot, "search"), 0o755)
            with NginxOrigin(self.certs.host, docroot) as origin, \
                    ConnectProxy(origin.port) as proxy:
                self.assertQuietSuccess(run(["movie", "dune"], through_proxy(proxy)),
                                        expected_document("movie"))
                [entry] = origin.access_log(expected=1)
        self.assertEqual(entry["protocol"], "HTTP/2.0")
        self.assertEqual(entry["request"], "GET " + search_target("dune", "movie") + " HTTP/2.0")

    def test_a_page_without_hits_and_a_redirect_print_the_empty_document(self):
        routes = {search_target("none", "book"): Response(200, body=b"<ul><li>x</li></ul>"),
                  search_target("moved", "book"):
                      Response(302, [("Location", "/elsewhere")], page("book"))}
        with ScriptedOrigin(self.certs.host, routes) as origin, ConnectProxy(origin.port) as proxy:
            for word in ("none", "moved"):
                with self.subTest(word):
                    self.assertQuietSuccess(run(["book", word], through_proxy(proxy)),
                                            EMPTY_DOCUMENT)


if __name__ == "__main__":
    unittest.main()
