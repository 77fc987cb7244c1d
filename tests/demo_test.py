"""scripts/demo as a newcomer runs it, on the program under test: the program's document for the
fixture page, its rows as a table, the request the origin received; and, stopped mid-run, no
process and no file left behind."""

import contextlib
import ctypes
import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from support.fixtures import expected_document
from support.harness import BINARY, EMPTY_DOCUMENT, HOST, ROOT

DEMO = ROOT / "scripts" / "demo"
PR_SET_CHILD_SUBREAPER = 36


def start_demo(program, args, temp):
    """scripts/demo on `program`, its temporary files in the folder `temp`."""
    return subprocess.Popen([DEMO, "--binary", program, *args],
                            env={**os.environ, "TMPDIR": temp}, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def section(lines, heading):
    """The indented lines under `heading`."""
    start = lines.index(heading) + 1
    end = next((i for i in range(start, len(lines)) if not lines[i].startswith("  ")),
               len(lines))
    return [line.strip() for line in lines[start:end]]


class Demo(unittest.TestCase):
    def test_the_document_its_rows_and_the_request_for_a_category_and_an_unknown_type(self):
        movie = "GET /search/?type=movie&query=dune HTTP/1.1"
        book = "GET /search/?type=book&query=the%20three%20body HTTP/1.1"
        cases = [((), expected_document("movie"), movie),
                 (("movie", "dune"), expected_document("movie"), movie),
                 (("book", "the", "three", "body"), expected_document("book"), book),
                 (("books", "x"), EMPTY_DOCUMENT, None)]
        for args, document, request_line in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as temp:
                demo = start_demo(BINARY, args, temp)
                stdout, stderr = demo.communicate(timeout=120)
                self.assertEqual((demo.returncode, stderr), (0, b""))
                self.assertEqual(os.listdir(temp), [])
                raw_lines = stdout.split(b"\n")
                self.assertIn(document.rstrip(b"\n"), raw_lines)
                lines = stdout.decode().splitlines()
                items = json.loads(document)["items"]
                if items:
                    table = section(lines, f"{len(items)} rows:")
                    self.assertEqual(table[0].split(), ["title", "stars", "and", "score",
                                                        "address"])
                    for item, row in zip(items, table[1:], strict=True):
                        self.assertEqual(row.split(), [*item["title"].split(),
                                                       *item["subtitle"].split(), item["arg"]])
                    origin = section(lines, "The origin received:")
                    self.assertEqual(origin[:2], [request_line, f"Host: {HOST}"])
                    self.assertIn(f"The proxy was asked for: CONNECT {HOST}:443 HTTP/1.1",
                                  lines)
                else:
                    self.assertIn("No rows.", lines)
                    self.assertIn("The origin received no request.", lines)


@contextlib.contextmanager
def adopting_orphans():
    """While it lasts, this process adopts the orphaned descendants of its children, so that a
    process a child leaves behind shows up among this process's children."""
    prctl = ctypes.CDLL(None, use_errno=True).prctl
    if prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
    try:
        yield
    finally:
        prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)


def children():
    pids = set()
    for path in glob.glob(f"/proc/{os.getpid()}/task/*/children"):
        with open(path) as listing:
            pids.update(int(pid) for pid in listing.read().split())
    return pids


@unittest.skipUnless(sys.platform.startswith("linux"), "needs /proc and a child subreaper")
class Stopped(unittest.TestCase):
    def test_sigint_or_sigterm_while_the_program_runs_leaves_nothing_behind(self):
        for signum in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signum.name), tempfile.TemporaryDirectory() as folder:
                # A program that says it started, then runs until it is stopped. It says so
                # with a shell builtin: a child of its own (an mv) could still be exiting when
                # the program is stopped, and come to this test as an orphan.
                started = os.path.join(folder, "started")
                stand_in = os.path.join(folder, "stand-in")
                with open(stand_in, "w") as script:
                    script.write(f"#!/bin/sh\n: >'{started}'\nexec sleep 600\n")
                os.chmod(stand_in, 0o755)
                temp = os.path.join(folder, "temp")
                os.mkdir(temp)
                with adopting_orphans():
                    before = children()
                    demo = start_demo(stand_in, ["movie", "dune"], temp)
                    deadline = time.monotonic() + 60
                    while not os.path.exists(started) and demo.poll() is None and \
                            time.monotonic() < deadline:
                        time.sleep(0.01)
                    self.assertTrue(os.path.exists(started), "the demo never ran the program")
                    demo.send_signal(signum)
                    _, stderr = demo.communicate(timeout=60)
                    left = children() - before
                    for pid in left:
                        with contextlib.suppress(OSError):
                            os.kill(pid, signal.SIGKILL)
                            os.waitpid(pid, 0)
                self.assertEqual(left, set())
                self.assertEqual(os.listdir(temp), [])
                self.assertEqual(demo.returncode, 128 + signum, stderr)


if __name__ == "__main__":
    unittest.main()
