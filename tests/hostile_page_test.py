"""Pages that make reading the hits, or the document, grow with the square of the page, served
by an origin behind the test proxy to the real program: title or score spans nested in each
other, hits nested in hits around one long text or one element of many attributes, a hit list
whose class comes after many attributes; and links that are not paths. Each run ends with exit
status 0, nothing on standard error and a valid document of at most 32 MiB, holding the hits
read before the extraction's work bound (or the document's bound) and no more, and it peaks
within 256 MiB of memory. How long the runs take is measured by bench/worst_memory."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from support.harness import BINARY, SANITIZED, SITE_DOMAIN, certificates, test_env
from support.program import through_proxy
from support.proxies import ConnectProxy
from support.servers import Response, ScriptedOrigin

DOCUMENT_BOUND = 32 << 20
MEMORY_GOAL_KIB = 256 << 10
GIVE_UP_SECONDS = 300  # a run that takes this long has lost its bounds

LIST = b'<ul class="search_results_subjects">'
FIRST = b'<li><a href="/book/subject/1/"><div><span>First</span></div></a></li>'
HIT = b'<li><a href="/book/subject/2/">'

# Starts each run and gives its exit status and peak resident memory in KiB. Linux counts in a
# process's peak the peak of the process it was started from (the memory it shared until exec),
# so the runs are started from this small process, not from the test with its pages.
LAUNCHER = """
import json, os, subprocess, sys, threading
for line in sys.stdin:
    job = json.loads(line)
    with open(job["out"], "wb") as out, open(job["err"], "wb") as err:
        process = subprocess.Popen(job["argv"], env=job["env"], stdout=out, stderr=err)
        watchdog = threading.Timer(job["give_up"], process.kill)
        watchdog.start()
        _, status, usage = os.wait4(process.pid, 0)
        watchdog.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
    print(json.dumps([process.returncode, usage.ru_maxrss]), flush=True)
"""

launcher = None


def setUpModule():
    global launcher
    launcher = subprocess.Popen([sys.executable, "-c", LAUNCHER], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)


def tearDownModule():
    launcher.stdin.close()
    launcher.wait(timeout=60)


def attributes(count):
    return b"".join(b" a%d" % i for i in range(count))


def run_on(page):
    """Runs the program on `page`; gives its exit status, standard output and error, and its
    peak resident memory in KiB."""
    with ScriptedOrigin(certificates().host, {"/search/": Response(body=page)}) as origin, \
            ConnectProxy(origin.port) as proxy, tempfile.TemporaryDirectory() as folder:
        out, err = os.path.join(folder, "out"), os.path.join(folder, "err")
        job = {"argv": [BINARY, "book", "x"], "out": out, "err": err, "give_up": GIVE_UP_SECONDS,
               "env": test_env(through_proxy(proxy))}
        launcher.stdin.write(json.dumps(job) + "\n")
        launcher.stdin.flush()
        status, peak_kib = json.loads(launcher.stdout.readline())
        with open(out, "rb") as stdout, open(err, "rb") as stderr:
            return status, stdout.read(), stderr.read(), peak_kib


class HostilePages(unittest.TestCase):
    def check_run(self, page):
        """The rows of a run on `page`, once it has kept every promise."""
        status, stdout, stderr, peak_kib = run_on(page)
        self.assertEqual((status, stderr), (0, b""))
        self.assertTrue(stdout.endswith(b"}\n"))
        self.assertLessEqual(len(stdout) - 1, DOCUMENT_BOUND)
        if not SANITIZED:
            self.assertLessEqual(peak_kib, MEMORY_GOAL_KIB)
        document = json.loads(stdout)
        self.assertEqual(list(document), ["items"])
        return document["items"]

    def test_nested_shapes_end_with_the_hits_before_the_bound(self):
        text = b">" * (16 << 20)
        cases = (
            # name, hits after the first, at least and at most how many of them are read
            ("title spans nested 300 deep around 1 MiB",
             HIT + b"<div><span><object><a>" * 300 + b">" * (1 << 20), 0, 0),
            ("title spans nested 60,000 deep", HIT + b"<div><span><object><a>" * 60000 + b">",
             0, 0),
            ("score spans nested 30,000 deep", HIT + b"<div><p><span><object><a>" * 30000 + b">",
             0, 0),
            # Two are read, each with the whole text as its title; the document holds neither.
            ("eight hits nested around 16 MiB", (LIST + HIT + b"<div><span>") * 8 + text, 0, 0),
            ("hits nested 3,000 deep around an element of 1.5 million attributes",
             (LIST + b"<li>") * 3000 + b"<p" + attributes(1_500_000) + b">", 1, 2999),
        )
        for name, hits, least, most in cases:
            with self.subTest(name):
                rows = self.check_run(LIST + FIRST + hits)
                self.assertEqual(rows[0]["title"], "First")
                self.assertGreaterEqual(len(rows) - 1, least)
                self.assertLessEqual(len(rows) - 1, most)

        # 60,000 attributes: within the 65,536 a tag keeps, so that the class is kept and every
        # test of it looks at all of them.
        with self.subTest("a hit list whose class follows 60,000 attributes"):
            rows = self.check_run(b"<ul" + attributes(60_000) +
                                  b' class="search_results_subjects">' + FIRST + b"<li>" * 100000)
            self.assertEqual(rows[0]["title"], "First")
            self.assertGreater(len(rows), 1)
            self.assertLess(len(rows), 100001)

    def test_a_link_that_is_not_a_path_gives_the_hosts_address_alone(self):
        base = f"https://book.{SITE_DOMAIN}"
        links = (
            ("/book/subject/3/", base + "/subject/3/"),
            ("?q=1", base + "?q=1"),
            ("#top", base + "#top"),
            ("@elsewhere.example/x", base),
            (".elsewhere.example/x", base),
            ("x/1/", base),
            (":8443/x", base),
        )
        hits = b"".join(b'<li><a href="%s">t</a></li>' % href.encode() for href, _ in links)
        rows = self.check_run(LIST + hits)
        self.assertEqual([row["arg"] for row in rows], [arg for _, arg in links])


if __name__ == "__main__":
    unittest.main()
