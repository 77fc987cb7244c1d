"""Whole runs of the real program under valgrind's memcheck, through the test proxy against the
test origin: no memory error, nothing definitely lost, and the document still right. Runs on the
plain build only: valgrind and AddressSanitizer do not mix."""

import gzip
import os
import shutil
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

from support.fixtures import expected_document, page
from support.harness import EMPTY_DOCUMENT, SANITIZED, ProcessTest, run
from support.program import through_proxy
from support.proxies import ConnectProxy
from support.servers import Response, ScriptedOrigin

ERROR_STATUS = 99


PAGE = page("book")
EXPECTED = expected_document("book")
GZIP = [("Content-Encoding", "gzip")]


@unittest.skipIf(SANITIZED, "valgrind does not run a binary built with AddressSanitizer")
@unittest.skipUnless(shutil.which("valgrind"), "valgrind is missing")
class Memcheck(ProcessTest):
    def memcheck(self, answer):
        """The program's result and valgrind's report for one run against `answer`."""
        with ScriptedOrigin(self.certs.host, {"/search/": answer}) as origin, \
                ConnectProxy(origin.port) as proxy, tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "memcheck.log")
            valgrind = ["valgrind", "--tool=memcheck", f"--error-exitcode={ERROR_STATUS}",
                        "--leak-check=full", "--errors-for-leak-kinds=definite",
                        "--show-leak-kinds=definite", f"--log-file={report}"]
            result = run(["book", "three", "body"], through_proxy(proxy), prefix=valgrind,
                         timeout=300)
            with open(report) as log:
                return result, log.read()

    def test_whole_runs_have_no_error_and_lose_nothing(self):
        damaged = bytearray(gzip.compress(PAGE * 20, mtime=0))
        damaged[len(damaged) // 2:] = b"\xff" * (len(damaged) - len(damaged) // 2)
        cases = {
            "plain page": (Response(200, body=PAGE), EXPECTED),
            "gzip page": (Response(200, GZIP, gzip.compress(PAGE, mtime=0)), EXPECTED),
            "damaged gzip": (Response(200, GZIP, bytes(damaged)), None),
            "refused redirect": (Response(302, [("Location", "https://elsewhere.invalid/")]),
                                 EMPTY_DOCUMENT),
        }
        # Side by side: each run takes valgrind a second or two, and they share nothing.
        with ThreadPoolExecutor(len(cases)) as pool:
            runs = {name: pool.submit(self.memcheck, answer)
                    for name, (answer, _) in cases.items()}
        for name, (_, expected) in cases.items():
            with self.subTest(name):
                result, report = runs[name].result()
                self.assertEqual(result.returncode, 0, report)
                self.assertIn("ERROR SUMMARY: 0 errors", report)
                self.assertEqual(result.stderr, b"")
                if expected is not None:
                    self.assertEqual(result.stdout, expected)
                else:
                    self.assertTrue(result.stdout.startswith(b'{"items":['))


if __name__ == "__main__":
    unittest.main()
