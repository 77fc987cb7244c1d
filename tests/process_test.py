"""The program as a process: arguments in, one document out, nothing on standard error."""

import os
import subprocess
import unittest

BINARY = os.environ["REVIEW_SEARCH_BIN"]


def run(*args):
    return subprocess.run([BINARY, *args], capture_output=True, timeout=60,
                          env={"PATH": os.environ.get("PATH", "")})


class UnknownSearchType(unittest.TestCase):
    def test_types_outside_the_table_print_the_empty_document(self):
        for args in (["Book", "anything"], ["books", "x"], [" book"], [""], ["MUSIC"],
                     ["movie ", "a", "b"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.stdout, b'{"items":[]}\n')
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)


class NoArguments(unittest.TestCase):
    def test_prints_usage_on_standard_error_and_exits_2(self):
        result = run()
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(b"usage: "))
        self.assertEqual(result.stderr.count(b"\n"), 1)
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
