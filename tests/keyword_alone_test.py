"""The keyword alone: with REVIEW_SEARCH_PROMPT=1 and no words, the one row that asks for them,
at once and with no request to the site; without the variable, or with words, the search as
ever, the empty text's included."""

import json
import threading
import unittest

from support.fixtures import expected_document, page
from support.harness import CATEGORIES, EMPTY_DOCUMENT, ProcessTest, run, search_target
from support.program import through_proxy
from support.keepers import variant_env
from support.servers import Response, ScriptedOrigin, wait_for

PROMPT = {"REVIEW_SEARCH_PROMPT": "1"}
# What each category's search finds, as the row says it.
NOUNS = {"book": "books", "movie": "films", "music": "music"}


def prompt_document(search_type):
    row = {"type": "default", "title": f"Search {NOUNS[search_type]} on the review site",
           "subtitle": "Type the words to look for", "arg": "",
           "icon": {"path": f"imgs/{search_type}.png"}, "valid": False}
    return json.dumps({"items": [row]}, separators=(",", ":")).encode() + b"\n"


class HeldAnswers:
    """Holds every request's answer until `release()`, then sends the book page."""

    def __init__(self):
        self._released = threading.Event()

    def __call__(self, conn, request):
        self._released.wait(60)
        Response(200, body=page("book")).send(conn)

    def release(self):
        self._released.set()


class KeywordAlone(ProcessTest):
    def test_the_row_comes_at_once_while_the_site_holds_its_answer(self):
        held = HeldAnswers()
        origin = ScriptedOrigin(self.certs.host, {"/search/": held})
        proxy = self.behind_proxy(origin)
        self.addCleanup(held.release)
        self.assertEqual(sorted(CATEGORIES), sorted(NOUNS))
        for search_type in CATEGORIES:
            for words in ([], [""]):
                with self.subTest(search_type=search_type, words=words):
                    # A request would wait for the held answer past the run's time-out.
                    result = run([search_type, *words], {**through_proxy(proxy), **PROMPT},
                                 timeout=30)
                    self.assertQuietSuccess(result, prompt_document(search_type))
        # A type outside the table gets the empty document, as without the variable.
        self.assertQuietSuccess(run(["Book"], {**through_proxy(proxy), **PROMPT}, timeout=30),
                                EMPTY_DOCUMENT)
        # No search of its own; with the connection kept, the keeper's one warming HEAD (the
        # later prompts find it still under way), which no run waited for.
        warming = ["HEAD"] if variant_env() else []
        methods = wait_for(lambda: [request.method for request in origin.requests],
                           lambda methods: len(methods) >= len(warming))
        self.assertEqual(methods, warming)

    def test_without_the_variable_or_with_words_the_search_is_as_ever(self):
        routes = {search_target(query): Response(200, body=page("book"))
                  for query in ("", "%20", "dune")}
        origin = ScriptedOrigin(self.certs.host, routes)
        proxy = self.behind_proxy(origin)
        cases = [({}, [], ""), ({}, [""], ""), ({"REVIEW_SEARCH_PROMPT": "0"}, [], ""),
                 ({"REVIEW_SEARCH_PROMPT": "1 "}, [""], ""),
                 ({"REVIEW_SEARCH_PROMPT": "true"}, [], ""),
                 (PROMPT, ["dune"], "dune"), (PROMPT, ["", ""], "%20")]
        for setting, words, query in cases:
            with self.subTest(setting=setting, words=words):
                result = run(["book", *words], {**through_proxy(proxy), **setting}, timeout=60)
                self.assertQuietSuccess(result, expected_document("book"))
                self.assertEqual(origin.requests[-1].target, search_target(query))
        self.assertEqual(len(origin.requests), len(cases))


if __name__ == "__main__":
    unittest.main()
