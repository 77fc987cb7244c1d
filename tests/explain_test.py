"""An empty list that says why, on request: with REVIEW_SEARCH_EXPLAIN=1 a search of a known
category whose document would hold no row holds one row instead, of type "default", whose title
names the cause, whose arg is the search address and whose icon is the category's. Each cause
is made on loopback: an origin behind the test proxy, proxies that refuse, a closed port, an
unusable proxy setting. Without the setting each of these prints the empty document, and a page
with hits gives the same document either way."""

import json
import unittest
from urllib.parse import quote

from support.fixtures import expected_document, page
from support.harness import EMPTY_DOCUMENT, HOST, ProcessTest, run
from support.hostile import endless, trailers
from support.program import through_proxy
from support.proxies import ConnectProxy, Socks5Proxy
from support.servers import Response, ScriptedOrigin, free_port

SUBTITLE = "↩ opens this search on the site"
LIST = b'<ul class="search_results_subjects">'
# A hit whose titles are nested 20,000 deep: reading it passes the extraction's work bound.
NESTED_TITLES = LIST + b'<li><a href="/movie/2/">' + b"<div><span><object><a>" * 20000 + b"x"
# A hit whose title is 6 MiB of "<", each written as the six bytes \u003c: its row alone
# passes the document's bound of 32 MiB.
WIDE_TITLE = (LIST + b'<li><a href="/movie/1/"><div><span>' + b"<" * (6 << 20) +
              b"</span></div></a></li></ul>")

PAGES = {
    "nothing": Response(200, body=b"<html><body>" + LIST + b"</ul><p>0 results</p></body></html>"),
    "redesigned": Response(200, body=b"<html><body><ol class=results><li>a</li></ol></body></html>"),
    "empty": Response(200),
    "moved": Response(302, [("Location", f"https://{HOST}/elsewhere")], LIST + b"</ul>"),
    "missing": Response(404, body=b"<html><body>no such page</body></html>"),
    "busy": Response(503, body=b"<html><body>try again later</body></html>"),
    "huge": endless(b"<html><body>"),
    "trailers": trailers(b"<html><body>", 1 << 20),
    "nested": Response(200, body=NESTED_TITLES),
    "wide": Response(200, body=WIDE_TITLE),
    "hits": Response(200, body=page("movie")),
}


def search_address(words):
    """The address the program asks for, its search text percent-encoded byte by byte."""
    return f"https://{HOST}/search/?type=movie&query={quote(' '.join(words), safe='')}"


def json_text(text):
    """`text` as the program writes a JSON string (none of these hold a control character)."""
    return json.dumps(text, ensure_ascii=False).replace("<", "\\u003c").replace(
        ">", "\\u003e").replace("&", "\\u0026")


def explained(title, words, icon="imgs/movie.png"):
    """The document of the one row that says why a search of `words` found nothing."""
    row = (f'{{"type":"default","title":{json_text(title)},"subtitle":{json_text(SUBTITLE)},'
           f'"arg":{json_text(search_address(words))},"icon":{{"path":"{icon}"}}}}')
    return f'{{"items":[{row}]}}\n'.encode()


class EmptyListExplained(ProcessTest):
    def setUp(self):
        routes = {search_address([name])[len(f"https://{HOST}"):]: answer
                  for name, answer in PAGES.items()}
        routes[search_address(["no", "such&thing"])[len(f"https://{HOST}"):]] = PAGES["nothing"]
        trusted = self.started(ScriptedOrigin(self.certs.host, routes))
        untrusted = self.started(ScriptedOrigin(self.certs.untrusted, routes))
        self.proxies = {
            "trusted": self.started(ConnectProxy(trusted.port)),
            "untrusted": self.started(ConnectProxy(untrusted.port)),
            "demanding": self.started(ConnectProxy(trusted.port, credentials="a:b")),
            "socks": self.started(Socks5Proxy(trusted.port, credentials="a:b")),
        }

    def started(self, server):
        self.addCleanup(server.stop)
        return server

    def search(self, words, proxy_env, explain="1", search_type="movie"):
        return run([search_type, *words], {**proxy_env, "REVIEW_SEARCH_EXPLAIN": explain},
                   timeout=120)

    def test_each_cause_gives_one_row_that_names_it_with_the_setting_on_and_none_off(self):
        via = through_proxy(self.proxies["trusted"])
        cases = {
            "list there and empty": (["nothing"], via, "The site found nothing for these words"),
            "words encoded in the arg": (["no", "such&thing"], via,
                                         "The site found nothing for these words"),
            "no results list": (["redesigned"], via,
                                "The page has no results list: the site's page may have changed"),
            "an empty 200": (["empty"], via,
                             "The page has no results list: the site's page may have changed"),
            "redirect": (["moved"], via, "The site answered with a redirect (status 302)"),
            "not found": (["missing"], via, "The site answered with an error (status 404)"),
            "unavailable": (["busy"], via, "The site answered with an error (status 503)"),
            "body bound": (["huge"], via,
                           "The site's answer passed the bound on its size (16 MiB)"),
            "trailer bound": (["trailers"], via,
                              "The site's answer passed the bound on the lines after its body"),
            "extraction bound": (["nested"], via,
                                 "The page passed the bound on the work of reading its hits"),
            "document bound": (["wide"], via,
                               "The hits passed the bound on the document's size (32 MiB)"),
            "untrusted certificate": (["nothing"], through_proxy(self.proxies["untrusted"]),
                                      "The site could not be reached: the secure connection "
                                      "(TLS) failed"),
            "connection refused": (["nothing"], {"HTTPS_PROXY": f"http://127.0.0.1:{free_port()}"},
                                   "The site could not be reached: connection refused or timed "
                                   "out"),
            "proxy's name not found": (["nothing"], {"HTTPS_PROXY": "http://proxy.invalid:3128"},
                                       "The site could not be reached: the proxy's name was not "
                                       "found"),
            "proxy answers 407": (["nothing"], through_proxy(self.proxies["demanding"]),
                                  "The proxy refused the connection to the site (status 407)"),
            "SOCKS proxy refuses": (["nothing"], through_proxy(self.proxies["socks"], "socks5h"),
                                    "The proxy refused the connection to the site"),
            "unusable proxy setting": (["nothing"], {"https_proxy": "http://a:b@127.0.0.1:65536"},
                                       "The proxy setting https_proxy cannot be used: its port "
                                       "is outside 1-65535"),
            "HTTP proxy under CGI": (["nothing"], {"HTTP_PROXY": "http://127.0.0.1:1",
                                                   "REQUEST_METHOD": "GET"},
                                     "The proxy setting HTTP_PROXY cannot be used: it is an "
                                     "HTTP proxy setting and REQUEST_METHOD is set"),
        }
        if HOST.endswith(".invalid"):  # a name that never resolves
            cases["name not found"] = (["nothing"], {},
                                       "The site could not be reached: its name was not found")
        for name, (words, proxy_env, title) in cases.items():
            with self.subTest(name):
                self.assertQuietSuccess(self.search(words, proxy_env),
                                        explained(title, words))
                self.assertQuietSuccess(self.search(words, proxy_env, explain=None),
                                        EMPTY_DOCUMENT)

    def test_a_page_with_hits_is_the_same_document_either_way(self):
        via = through_proxy(self.proxies["trusted"])
        for explain in (None, "0", "1"):
            with self.subTest(explain=explain):
                self.assertQuietSuccess(self.search(["hits"], via, explain),
                                        expected_document("movie"))

    def test_only_exactly_1_switches_it_on(self):
        via = through_proxy(self.proxies["trusted"])
        for explain in ("", "0", "true", "yes", " 1", "1 ", "11", "01"):
            with self.subTest(explain=explain):
                self.assertQuietSuccess(self.search(["nothing"], via, explain), EMPTY_DOCUMENT)

    def test_no_search_to_explain_without_a_category_or_an_argument(self):
        for search_type in ("Movie", "books", ""):
            with self.subTest(search_type=search_type):
                self.assertQuietSuccess(self.search(["nothing"], {}, search_type=search_type),
                                        EMPTY_DOCUMENT)
        usage = run([], {"REVIEW_SEARCH_EXPLAIN": "1"})
        self.assertEqual((usage.returncode, usage.stdout), (2, b""))
        self.assertIn(b"usage:", usage.stderr)


if __name__ == "__main__":
    unittest.main()
