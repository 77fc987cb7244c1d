"""The request stage's time bounds at their production length, each run once by the real
program, which always has them: the whole request, the TLS handshake and the connection
set-up. Each class is a CTest test of its own, labelled "slow" (left out of `ctest -LE slow`);
hostile_server_test covers the same bounds set short through the fetch seam."""

import functools
import json
import tempfile
import unittest

from support import hostile
from support.harness import EMPTY_DOCUMENT, FETCH_PAGE, ProcessTest, run
from support.program import production_bounds, through_proxy, timed_side_by_side
from support.servers import ScriptedOrigin, SilentServer, StalledListener

BOUNDS = production_bounds(FETCH_PAGE)
MARGIN_SECONDS = 8  # start-up, libcurl's once-a-second look at the handshake, a loaded machine


class Case(ProcessTest):
    def timed_runs(self, proxies):
        """Runs the program through each of `proxies` (name: proxy) at once; the result and
        the seconds taken of each."""
        return timed_side_by_side({name: functools.partial(run, ["book", "x"],
                                                           through_proxy(proxy), timeout=600)
                                   for name, proxy in proxies.items()})

    def assert_ended_at(self, outcomes, bound_ms, document=EMPTY_DOCUMENT):
        for name, (result, elapsed) in outcomes.items():
            with self.subTest(name):
                self.assertQuietSuccess(result, document)
                self.assertGreater(elapsed, bound_ms / 1000 - 0.5)
                self.assertLess(elapsed, bound_ms / 1000 + MARGIN_SECONDS)


class RequestDeadline(Case):
    def test_a_body_that_drips_ends_at_the_request_bound_with_what_came(self):
        page, half = hostile.hits_page(6)
        proxy = self.behind_proxy(ScriptedOrigin(self.certs.host,
                                                 {"/search/": hostile.drip(page[:half])}))
        outcomes = self.timed_runs({"drip": proxy})
        [(result, _)] = outcomes.values()
        self.assertEqual(len(json.loads(result.stdout)["items"]), 3)  # the first half's hits
        self.assert_ended_at(outcomes, BOUNDS["request_ms"], result.stdout)


class HandshakeBound(Case):
    def test_a_silent_server_and_a_silent_proxy_end_at_the_handshake_bound(self):
        proxies = {"origin": self.behind_proxy(SilentServer()),
                   "proxy": self.serve(SilentServer())}
        self.assert_ended_at(self.timed_runs(proxies), BOUNDS["handshake_ms"])


class ConnectBound(Case):
    def test_a_connection_that_never_completes_ends_at_the_connect_bound(self):
        with tempfile.TemporaryDirectory() as folder:
            runs = {"tcp": functools.partial(run, ["book", "x"],
                                             through_proxy(self.serve(StalledListener())),
                                             timeout=600)}
            # A direct run whose name's look-up never ends: libcurl may wait for its resolver
            # thread past its own bound, the run's set-up deadline does not.
            prefix = hostile.stalled_lookup_prefix(folder)
            if prefix is not None:
                runs["name lookup"] = functools.partial(run, ["book", "x"], prefix=prefix,
                                                        timeout=600)
            self.assert_ended_at(timed_side_by_side(runs), BOUNDS["connect_ms"])


if __name__ == "__main__":
    unittest.main()
