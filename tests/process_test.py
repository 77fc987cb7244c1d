"""The program as a process: arguments in, one document out, nothing on standard error; and so
in every condition of the process that it is started in or meets on the way: a reader of its
output that goes or is non-blocking, standard descriptors closed, memory that runs out, a run
that blocks past the whole-run deadline."""

import fcntl
import json
import os
import re
import tempfile
import resource
import signal
import subprocess
import threading
import time
import unittest

from support import hostile
from support.harness import (BINARY, CATEGORIES, EMPTY_DOCUMENT, SANITIZED,
                             SHORT_DEADLINE_BINARY, ProcessTest, certificates, run, search_target,
                             test_env)
from support.program import through_proxy
from support.proxies import ConnectProxy
from support.servers import Response, ScriptedOrigin

HITS = 2000  # a document of some 300 KB, several times what a pipe holds
ON_PROC = os.path.isdir("/proc/self/fd")
PATH_ALONE = {"PATH": os.environ.get("PATH", "")}  # the environment of a run without a request


class UnknownSearchType(ProcessTest):
    def test_types_outside_the_table_print_the_empty_document(self):
        for args in (["Book", "anything"], ["books", "x"], [" book"], [""], ["MUSIC"],
                     ["movie ", "a", "b"]):
            with self.subTest(args=args):
                self.assertQuietSuccess(run(args, env=PATH_ALONE, timeout=60), EMPTY_DOCUMENT)


class NoArguments(unittest.TestCase):
    def test_prints_usage_on_standard_error_and_exits_2(self):
        result = run([], env=PATH_ALONE, timeout=60)
        self.assertEqual(result.stdout, b"")
        usage = re.fullmatch(rb"usage: review-search <([a-z|]+)> \[words\.\.\.\]\n", result.stderr)
        self.assertIsNotNone(usage, result.stderr)
        # The program's table and the workflow's Script Filters name the same categories.
        self.assertEqual(sorted(usage.group(1).decode().split("|")), sorted(CATEGORIES))
        self.assertEqual(result.returncode, 2)


class HeldPage:
    """An answer that waits for `release()` before it sends `page`, so that a test can look at
    the run while it waits for the page (its descriptors, its address space)."""

    def __init__(self, page):
        self.page = page
        self.arrived = threading.Event()
        self._released = threading.Event()

    def __call__(self, conn, request):
        self.arrived.set()
        self._released.wait(60)
        Response(200, body=self.page).send(conn)

    def release(self):
        self._released.set()


class Origin:
    """The test origin behind a CONNECT proxy, for the whole module: every search answers with
    a page of HITS hits, unless a test gives its query an answer of its own."""

    def __init__(self):
        self.page, _ = hostile.hits_page(HITS)
        self.origin = ScriptedOrigin(certificates().host,
                                     {"/search/": Response(200, body=self.page)})
        self.proxy = ConnectProxy(self.origin.port)
        self.env = test_env(through_proxy(self.proxy))
        self._queries = 0

    def answer(self, action):
        """A new query whose search `action` answers."""
        self._queries += 1
        query = f"q{self._queries}"
        self.origin.routes[search_target(query)] = action
        return query

    def start(self, query="hits", binary=BINARY, env=None, **popen):
        return subprocess.Popen([binary, "book", query], env={**self.env, **(env or {})},
                                **popen)

    def close(self):
        self.proxy.stop()
        self.origin.stop()


origin = None
DOCUMENT = None  # the document of the page of HITS hits


def setUpModule():
    global origin, DOCUMENT
    origin = Origin()
    result = run(["book", "hits"], env=origin.env, timeout=60)
    DOCUMENT = result.stdout
    assert len(json.loads(DOCUMENT)["items"]) == HITS and len(DOCUMENT) > 4 * 65536, result


def tearDownModule():
    origin.close()


def finish(run):
    """What `run` wrote to the pipes it has; a run that does not end in time is killed."""
    try:
        return run.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        run.communicate()
        raise


def read_all(fd, size=65536, pause=0.0):
    data = b""
    while chunk := os.read(fd, size):
        data += chunk
        time.sleep(pause)
    return data


def set_non_blocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


class ReaderGone(unittest.TestCase):
    def test_a_reader_that_goes_ends_the_write_and_the_run_exits_0(self):
        # (the stream whose reader goes, the bytes it reads before it goes)
        cases = {"stdout, before the document": ("stdout", 0),
                 "stdout, after 4 KiB of it": ("stdout", 4096),
                 "stderr, before the diagnostics": ("stderr", 0)}
        for name, (stream, taken) in cases.items():
            with self.subTest(name):
                read_end, write_end = os.pipe()
                others = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE,
                          stream: write_end}
                run = origin.start(env={"REVIEW_SEARCH_DEBUG": "1"} if stream == "stderr"
                                   else None, **others)
                os.close(write_end)
                data = b""
                while len(data) < taken:
                    data += os.read(read_end, taken - len(data))
                os.close(read_end)
                stdout, stderr = finish(run)
                self.assertEqual(run.returncode, 0)
                if stream == "stderr":
                    self.assertEqual(stdout, DOCUMENT)
                else:
                    self.assertEqual(stderr, b"")


class NonBlockingOutput(unittest.TestCase):
    def test_a_non_blocking_stdout_gets_the_whole_document(self):
        # (seconds before the first read, bytes a read takes, seconds between reads)
        cases = {"read in small pieces": (0, 4096, 0.001),
                 "read once the pipe is full": (0.5, 65536, 0)}
        for name, (wait, size, pause) in cases.items():
            with self.subTest(name):
                read_end, write_end = os.pipe()
                set_non_blocking(write_end)
                run = origin.start(stdout=write_end, stderr=subprocess.PIPE)
                os.close(write_end)
                time.sleep(wait)
                document = read_all(read_end, size, pause)
                os.close(read_end)
                self.assertEqual(finish(run), (None, b""))
                self.assertEqual(run.returncode, 0)
                self.assertEqual(document, DOCUMENT)


@unittest.skipUnless(ON_PROC, "looks at the run's descriptors in /proc")
class ClosedDescriptors(unittest.TestCase):
    def test_closed_standard_descriptors_are_opened_on_dev_null(self):
        # Closed, each would be taken by the next file or socket that the run opens (libcurl's
        # wake-up socket, say), and the document or the diagnostics written into that.
        for closed in ((0,), (1,), (2,), (0, 1, 2)):
            with self.subTest(closed=closed):
                held = HeldPage(origin.page)
                query = origin.answer(held)
                run = origin.start(query, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE,
                                   preexec_fn=lambda closed=closed: [os.close(fd)
                                                                     for fd in closed])
                try:
                    self.assertTrue(held.arrived.wait(30))
                    # The request is under way: the run's sockets are open by now.
                    self.assertEqual([os.readlink(f"/proc/{run.pid}/fd/{fd}") for fd in closed],
                                     ["/dev/null"] * len(closed))
                finally:
                    held.release()
                stdout, stderr = finish(run)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(stdout, b"" if 1 in closed else DOCUMENT)
                self.assertEqual(stderr, b"")


@unittest.skipIf(SANITIZED, "AddressSanitizer reserves more address space than RLIMIT_AS allows")
@unittest.skipUnless(ON_PROC and hasattr(resource, "prlimit"), "sets RLIMIT_AS on a live run")
class OutOfMemory(unittest.TestCase):
    def test_memory_that_runs_out_gives_the_empty_document(self):
        # The run's address space is bounded to what it holds when the page is due and 16 MiB:
        # the page arrives whole, and its tree (700,000 elements, within the tree's node bound,
        # some tens of MiB) does not fit. Set on the live run, the bound needs no guess at what the
        # libraries take, which differs from one build to another.
        pages = {"700,000 elements": b"<p>" * 700_000}
        for name, page in pages.items():
            with self.subTest(name):
                held = HeldPage(page)
                run = origin.start(origin.answer(held), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
                try:
                    self.assertTrue(held.arrived.wait(30))
                    with open(f"/proc/{run.pid}/status") as status:
                        [size_kib] = [int(line.split()[1]) for line in status
                                      if line.startswith("VmSize:")]
                    hard = resource.prlimit(run.pid, resource.RLIMIT_AS)[1]
                    resource.prlimit(run.pid, resource.RLIMIT_AS,
                                     ((size_kib << 10) + (16 << 20), hard))
                finally:
                    held.release()
                stdout, stderr = finish(run)
                self.assertEqual((stdout, stderr, run.returncode), (EMPTY_DOCUMENT, b"", 0))


class WholeRunDeadline(unittest.TestCase):
    def test_a_run_that_blocks_ends_at_the_deadline_with_exit_0(self):
        # The program built with a deadline of two seconds; each run here would block for
        # minutes or for ever without it. (the page's answer, whether stdout is non-blocking,
        # whether its reader reads)
        page, half = hostile.hits_page(6)
        cases = {
            "a page that drips": (hostile.drip(page[:half]), False, True),
            "a reader that takes nothing": (Response(200, body=origin.page), False, False),
            "a non-blocking reader that takes nothing": (Response(200, body=origin.page), True,
                                                         False),
        }
        for name, (answer, non_blocking, reads) in cases.items():
            with self.subTest(name):
                read_end, write_end = os.pipe()
                if non_blocking:
                    set_non_blocking(write_end)
                run = origin.start(origin.answer(answer), binary=SHORT_DEADLINE_BINARY,
                                   stdout=write_end, stderr=subprocess.PIPE)
                os.close(write_end)
                document = read_all(read_end) if reads else b""
                self.assertEqual(finish(run), (None, b""))
                self.assertEqual(run.returncode, 0)
                if reads:
                    # Nothing was written yet: the empty document, not the hits come so far.
                    self.assertEqual(document, EMPTY_DOCUMENT)
                else:
                    # A document cut at what the pipe holds, and no second one after it.
                    document = read_all(read_end)
                    self.assertTrue(0 < len(document) < len(DOCUMENT))
                    self.assertTrue(DOCUMENT.startswith(document))
                os.close(read_end)

    def test_a_document_being_written_at_the_deadline_is_finished(self):
        # The whole document is written before the deadline but for what the pipe cannot hold;
        # its reader begins after the deadline and takes it promptly, within the grace second.
        read_end, write_end = os.pipe()
        started = time.monotonic()
        run = origin.start(binary=SHORT_DEADLINE_BINARY, stdout=write_end, stderr=subprocess.PIPE)
        os.close(write_end)
        time.sleep(max(0.0, started + 2.3 - time.monotonic()))  # the test build's 2 s, passed
        document = read_all(read_end)
        os.close(read_end)
        self.assertEqual(finish(run), (None, b""))
        self.assertEqual((document, run.returncode), (DOCUMENT, 0))

    def test_the_deadlines_say_why_when_asked(self):
        # (the answer, the trust file, the title): a page that drips reaches the whole run's
        # deadline; a trust file that never gives its bytes holds the TLS handshake, and so the
        # connection's set-up, past the set-up's own deadline.
        page, _ = hostile.hits_page(6)
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "roots.pem")
            os.mkfifo(fifo)
            cases = {
                "the whole run": (hostile.drip(page[:10]), {}, "The site did not answer in time"),
                "the set-up": (Response(200, body=origin.page), {"SSL_CERT_FILE": fifo},
                               "The site could not be reached: setting up the connection took "
                               "too long"),
            }
            for name, (answer, env, title) in cases.items():
                with self.subTest(name):
                    query = origin.answer(answer)
                    run = origin.start(query, binary=SHORT_DEADLINE_BINARY,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       env={**env, "REVIEW_SEARCH_EXPLAIN": "1"})
                    stdout, stderr = finish(run)
                    [row] = json.loads(stdout)["items"]
                    self.assertEqual((row["title"], row["type"], stderr, run.returncode),
                                     (title, "default", b"", 0))
                    self.assertTrue(row["arg"].endswith(f"/search/?type=book&query={query}"))
                    self.assertTrue(stdout.endswith(b"}\n"))


class WhatTheParentHandsOver(unittest.TestCase):
    """A signal mask, an alarm, the interval timers and the resource limits survive exec: none
    of them may end a run without a valid document and exit status 0, nor keep the deadline
    from ending it."""

    @staticmethod
    def block_alarm():
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})

    @staticmethod
    def pending_alarm():
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
        os.kill(os.getpid(), signal.SIGALRM)

    def test_inherited_signals_and_timers(self):
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "roots.pem")
            os.mkfifo(fifo)  # a trust file that never gives its bytes: only the deadline ends it
            blocked = {"SSL_CERT_FILE": fifo}
            # (what the parent does before exec, the program, its environment, the document)
            cases = {
                "SIGALRM blocked": (self.block_alarm, SHORT_DEADLINE_BINARY, blocked,
                                    EMPTY_DOCUMENT),
                "SIGALRM blocked and pending": (self.pending_alarm, BINARY, {}, DOCUMENT),
            }
            for name, (before_exec, binary, env, document) in cases.items():
                with self.subTest(name):
                    run = origin.start(binary=binary, env=env, preexec_fn=before_exec,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assertEqual(finish(run), (document, b""))
                    self.assertEqual(run.returncode, 0)

    @unittest.skipIf(SANITIZED, "the sanitizers' start may itself take the 50 ms of CPU time")
    def test_a_profiling_timer_left_running(self):
        # Due after 50 ms of CPU time, more than any start takes, and a third of what a page of
        # 80,000 hits (11 MB) takes to read and write.
        page, _ = hostile.hits_page(80_000)
        run = origin.start(origin.answer(Response(200, body=page)), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE,
                           preexec_fn=lambda: signal.setitimer(signal.ITIMER_PROF, 0.05, 0.001))
        stdout, stderr = finish(run)
        self.assertEqual((len(json.loads(stdout)["items"]), stderr, run.returncode),
                         (80_000, b"", 0))

    def test_a_cpu_time_limit_ends_the_run_as_the_deadline(self):
        # The kernel's SIGXCPU at the soft limit, sent while the run waits for its page.
        held = HeldPage(origin.page)
        run = origin.start(origin.answer(held), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertTrue(held.arrived.wait(30))
            run.send_signal(signal.SIGXCPU)
            self.assertEqual(finish(run), (EMPTY_DOCUMENT, b""))
        finally:
            held.release()
        self.assertEqual(run.returncode, 0)

    def test_a_file_size_limit_ends_the_write_not_the_run(self):
        limit = 1000
        soft_and_hard = (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1])
        with tempfile.TemporaryFile() as out:
            run = origin.start(stdout=out, stderr=subprocess.PIPE,
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                                     soft_and_hard))
            self.assertEqual(finish(run), (None, b""))
            self.assertEqual(run.returncode, 0)
            out.seek(0)
            self.assertEqual(out.read(), DOCUMENT[:limit])


if __name__ == "__main__":
    unittest.main()
