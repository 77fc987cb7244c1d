"""The kept connection (REVIEW_SEARCH_KEEP_CONNECTION=1): searches share the keeper's
connection, each settings get a keeper of their own, a keeper that fails costs a search nothing
but its own request, the keeper's socket is the user's alone, and the keeper ends when it
should. Each test has a TMPDIR of its own and ends the keepers it started."""

import json
import os
import random
import resource
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from support.certs import Authority
from support.fixtures import expected_document, page
from support.harness import (BINARY, EMPTY_DOCUMENT, SHORT_DEADLINE_BINARY, ProcessTest, run,
                             test_env)
from support.keepers import SWITCH, KeepAliveOrigin, KeeperFolder
from support.program import through_proxy
from support.proxies import ConnectProxy
from support.server_programs import NghttpdOrigin
from support.servers import Response, wait_for

DOCUMENT = expected_document("book")
ROUTES = {"/search/": Response(body=page("book"))}
DEBUG = {"REVIEW_SEARCH_DEBUG": "1"}
SHORT_IDLE_BINARY = os.environ.get("KEEPER_SHORT_IDLE_BIN")
BODY_BOUND = 16 << 20  # the request's body bound


class Held:
    """An answer held until `release()` the first time the search for "held" asks for it; at
    once to every other request."""

    def __init__(self):
        self.arrived = threading.Event()
        self._released = threading.Event()
        self._first = True

    def __call__(self, conn, request):
        first = self._first and request.target.endswith("query=held")
        if first:
            self._first = False
            self.arrived.set()
            self._released.wait(60)
        ROUTES["/search/"].send(conn, keep_open=True)

    def release(self):
        self._released.set()


class KeeperCase(ProcessTest):
    def setUp(self):
        self.keepers = KeeperFolder()
        self.addCleanup(self.keepers.close)

    def serve(self, routes=ROUTES):
        """A keep-alive origin and a CONNECT proxy to it, stopped at the test's end."""
        origin = KeepAliveOrigin(self.certs.host, routes)
        self.addCleanup(origin.stop)
        proxy = ConnectProxy(origin.port)
        self.addCleanup(proxy.stop)
        return origin, proxy

    def search(self, proxy, words=("dune",), extra=None, binary=None):
        return run(["book", *words], self.keepers.env({**through_proxy(proxy), **(extra or {})}),
                   binary=binary, timeout=60)

    def start_search(self, proxy, words, extra=None):
        env = test_env(self.keepers.env({**through_proxy(proxy), **DEBUG, **(extra or {})}))
        return subprocess.Popen([BINARY, "book", *words], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def assertThroughKeeper(self, result, connection, document=DOCUMENT):
        self.assertEqual((result.stdout, result.returncode), (document, 0))
        self.assertIn(b", through the keeper on a " + connection + b" connection\n", result.stderr)

    def assertOwnRequest(self, result, fault, document=DOCUMENT):
        self.assertEqual((result.stdout, result.returncode), (document, 0), result.stderr)
        self.assertIn(b", not through the keeper: " + fault + b"\n", result.stderr)


class SharedConnection(KeeperCase):
    def test_later_searches_ride_on_the_first_ones_connection(self):
        origin, proxy = self.serve()
        self.assertThroughKeeper(self.search(proxy, extra=DEBUG), b"new")
        for words in (["two"], ["three", "words"]):
            self.assertThroughKeeper(self.search(proxy, words, DEBUG), b"kept")
        self.assertEqual((origin.connections, proxy.connections), (1, 1))
        self.assertEqual([request.target for request in origin.requests],
                         [f"/search/?type=book&query={q}" for q in ("dune", "two", "three%20words")])
        self.assertEqual(len(self.keepers.keepers()), 1)

    def test_the_request_on_the_wire_is_the_one_a_search_makes_itself(self):
        origin, proxy = self.serve()
        run(["book", "dune"], through_proxy(proxy), timeout=60)
        self.search(proxy)
        self.search(proxy)
        own, first, kept = (request.raw for request in origin.requests)
        self.assertEqual(own, first)
        self.assertEqual(own, kept)

    def test_two_searches_at_once_from_cold_start_one_keeper_and_two_connections(self):
        together = threading.Barrier(2, timeout=20)

        def answer(conn, request):
            together.wait()
            ROUTES["/search/"].send(conn, keep_open=True)
        origin, proxy = self.serve({"/search/": answer})
        searches = [self.start_search(proxy, [word]) for word in ("one", "two")]
        for search in searches:
            stdout, stderr = search.communicate(timeout=60)
            self.assertThroughKeeper(subprocess.CompletedProcess([], search.returncode, stdout,
                                                                 stderr), b"new")
        self.assertEqual(len(self.keepers.keepers()), 1)
        self.assertEqual(origin.connections, 2)
        origin.routes = ROUTES
        self.assertThroughKeeper(self.search(proxy, extra=DEBUG), b"kept")
        self.assertEqual(origin.connections, 2)

    def test_changed_proxy_settings_get_a_keeper_of_their_own_and_never_the_old_proxy(self):
        origin_a, proxy_a = self.serve()
        origin_b, proxy_b = self.serve()
        self.assertThroughKeeper(self.search(proxy_a, extra=DEBUG), b"new")
        self.assertThroughKeeper(self.search(proxy_b, extra=DEBUG), b"new")
        self.assertThroughKeeper(self.search(proxy_a, extra=DEBUG), b"kept")
        self.assertEqual((len(origin_a.requests), origin_a.connections, proxy_a.connections),
                         (2, 1, 1))
        self.assertEqual((len(origin_b.requests), origin_b.connections, proxy_b.connections),
                         (1, 1, 1))
        self.assertEqual(len(self.keepers.keepers()), 2)
        self.assertEqual(len(self.keepers.sockets()), 2)

    def test_a_failures_words_come_through_the_keeper_as_the_search_would_say_them(self):
        origin = KeepAliveOrigin(self.certs.untrusted, ROUTES)
        self.addCleanup(origin.stop)
        proxy = ConnectProxy(origin.port)
        self.addCleanup(proxy.stop)
        own = run(["book", "dune"], {**through_proxy(proxy), **DEBUG}, timeout=60)
        kept = self.search(proxy, extra=DEBUG)
        self.assertThroughKeeper(kept, b"new", EMPTY_DOCUMENT)
        outcome = [line for line in own.stderr.splitlines() if b"outcome: " in line]
        self.assertIn(b"certificate", outcome[0])
        self.assertEqual([line for line in kept.stderr.splitlines() if b"outcome: " in line],
                         outcome)

    def test_a_kept_connection_the_server_drops_gets_the_request_again_on_a_new_one(self):
        dropped = []

        def drop_the_second(conn, request):
            if len(dropped) == 0 and len(origin.requests) == 2:
                dropped.append(request)
                conn.close()
                raise OSError("dropped")
            ROUTES["/search/"].send(conn, keep_open=True)
        origin, proxy = self.serve({"/search/": drop_the_second})
        self.search(proxy)
        result = self.search(proxy, extra=DEBUG)
        self.assertThroughKeeper(result, b"new")
        self.assertEqual(len(dropped), 1)
        self.assertEqual((len(origin.requests), origin.connections), (3, 2))


VERSION = 2


def frame(kind, payload=b"", version=VERSION):
    return b"RS" + bytes([version, kind]) + struct.pack("!I", len(payload)) + payload


def text(value):
    return struct.pack("!H", len(value)) + value


def page_payload(body, sent=1):
    """A Page frame's payload: a sent request answered 200 over HTTP/1.1 with `body`."""
    return (bytes([sent]) + text(b"") + struct.pack("!i", 0) + text(b"No error") + text(b"") +
            text(b"HTTP/1.1") + struct.pack("!HH", 200, 200) + bytes(1) + bytes(8) + bytes(1) +
            bytes(9) + bytes(16) + bytes(1) + bytes(32) + bytes(1) +
            struct.pack("!I", len(body)) + body)


ACCEPTED, WORKING, PAGE = frame(2), frame(3), 4
GOOD_PAGE = frame(PAGE, page_payload(page("book")))
BROKE, SILENT, CLOSED = (b"the keeper's answer broke the protocol",
                         b"the keeper stopped answering", b"the keeper closed the connection")
# name: (what the keeper answers, whether it then holds the connection open, the fault named)
ANSWERS = {
    "not the protocol": (b"HTTP/1.1 200 OK\r\n\r\n", False, BROKE),
    "another version": (frame(2, version=VERSION - 1), True, BROKE),
    "a page before it accepted": (GOOD_PAGE, True, BROKE),
    "accepted twice": (ACCEPTED + ACCEPTED, True, BROKE),
    "a page past its bound": (ACCEPTED + frame(PAGE)[:4] + b"\xff\xff\xff\xff", True, BROKE),
    "a page field past its bound": (ACCEPTED + frame(PAGE, page_payload(b"", sent=2)), True,
                                    BROKE),
    "a byte after the page": (ACCEPTED + GOOD_PAGE + b"x", True, BROKE),
    "nothing": (b"", True, SILENT),
    "silence after working": (ACCEPTED + WORKING, True, SILENT),
    "the page cut short": (ACCEPTED + GOOD_PAGE[:-10], False, CLOSED),
    "closed at once": (b"", False, CLOSED),
}


class FakeKeeper:
    """Listens on a keeper's socket path, reads one search and answers `answer`."""

    def __init__(self, path, answer, hold):
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._listener.bind(path)
        os.chmod(path, 0o600)
        self._listener.listen(1)
        self._answer, self._hold = answer, hold
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        conn, _ = self._listener.accept()
        with conn:
            head = conn.recv(8, socket.MSG_WAITALL)
            length = struct.unpack("!I", head[4:8])[0]
            conn.recv(length, socket.MSG_WAITALL)
            conn.sendall(self._answer)
            if self._hold:
                self._done.wait(30)

    def close(self):
        self._done.set()
        self._thread.join(10)
        self._listener.close()


class FailingKeeper(KeeperCase):
    def warm_keeper(self, proxy):
        self.search(proxy)
        [pid] = self.keepers.wait_for_keepers(1)
        return pid

    def test_a_keeper_killed_or_stopped_mid_search_leaves_the_search_its_own_request(self):
        for name, signum, fault in (("killed", signal.SIGKILL, CLOSED),
                                    ("stopped", signal.SIGSTOP, SILENT)):
            with self.subTest(name):
                held = Held()
                origin, proxy = self.serve({"/search/": held})
                pid = self.warm_keeper(proxy)
                search = self.start_search(proxy, ["held"])
                self.assertTrue(held.arrived.wait(30))
                os.kill(pid, signum)
                stdout, stderr = search.communicate(timeout=60)
                held.release()
                self.assertOwnRequest(subprocess.CompletedProcess([], search.returncode, stdout,
                                                                  stderr), fault)
                # The keeper had sent the request: the search's own is a second GET.
                self.assertEqual([r.target for r in origin.requests].count(
                    "/search/?type=book&query=held"), 2)
                # The failed keeper is not asked again: the next search starts a new one.
                self.assertThroughKeeper(self.search(proxy, extra=DEBUG), b"new")
                self.keepers.close()
                self.keepers = KeeperFolder()
                self.addCleanup(self.keepers.close)

    def test_a_keeper_stopped_before_the_search_costs_it_no_request(self):
        origin, proxy = self.serve()
        os.kill(self.warm_keeper(proxy), signal.SIGSTOP)
        self.assertOwnRequest(self.search(proxy, extra=DEBUG), SILENT)
        self.assertEqual(len(origin.requests), 2)

    def test_a_keeper_that_breaks_the_protocol_leaves_the_search_its_own_request(self):
        origin, proxy = self.serve()
        os.kill(self.warm_keeper(proxy), signal.SIGKILL)
        self.keepers.wait_for_keepers(0)
        [name] = self.keepers.sockets()
        path = os.path.join(self.keepers.folder, name)
        for case, (answer, hold, fault) in ANSWERS.items():
            with self.subTest(case):
                if os.path.exists(path):
                    os.unlink(path)
                fake = FakeKeeper(path, answer, hold)
                try:
                    result = self.search(proxy, extra=DEBUG)
                finally:
                    fake.close()
                self.assertOwnRequest(result, fault)
                self.assertFalse(os.path.exists(path), "the failed keeper's socket is left")
                stop = self.keepers.keepers()
                for pid in stop:  # a keeper the search may have started meanwhile
                    os.kill(pid, signal.SIGKILL)
                self.keepers.wait_for_keepers(0)


class Place(KeeperCase):
    def test_a_directory_that_is_not_the_users_alone_is_refused(self):
        cases = {"open to others": (0o755, None, b"its directory is open to other users"),
                 "open to the group": (0o770, None, b"its directory is open to other users"),
                 "a symbolic link": (0o700, "link", b"its directory is not a directory")}
        if os.getuid() == 0:
            cases["another owner"] = (0o700, "chown", b"its directory belongs to another user")
        origin, proxy = self.serve()
        for name, (mode, how, fault) in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.keepers.folder, ignore_errors=True)
                if os.path.islink(self.keepers.folder):
                    os.unlink(self.keepers.folder)
                target = self.keepers.folder + ".target" if how == "link" else \
                    self.keepers.folder
                shutil.rmtree(target, ignore_errors=True)
                os.mkdir(target)
                os.chmod(target, mode)
                if how == "link":
                    os.symlink(target, self.keepers.folder)
                if how == "chown":
                    os.chown(target, 65534, 65534)
                self.assertOwnRequest(self.search(proxy, extra=DEBUG), fault)
                self.assertEqual(self.keepers.keepers(), [])
                self.assertEqual(os.listdir(target), [])

    def test_alfreds_cache_is_made_private_unless_its_socket_path_would_be_too_long(self):
        origin, proxy = self.serve()
        short = os.path.join(self.keepers.tmpdir, "Workflow Data", "bundle")
        long = os.path.join(self.keepers.tmpdir, "c" * 90)
        for cache, where in ((short, short), (long, self.keepers.folder)):
            with self.subTest(cache=cache):
                self.search(proxy, extra={"alfred_workflow_cache": cache})
                self.assertEqual(os.stat(where).st_mode & 0o777, 0o700)
                self.assertEqual(len([n for n in os.listdir(where) if n.endswith(".sock")]), 1)
        self.assertEqual(len(self.keepers.wait_for_keepers(2)), 2)

    def test_no_directory_short_enough_means_no_keeper(self):
        origin, proxy = self.serve()
        tmpdir = os.path.join(self.keepers.tmpdir, "t" * 90)
        os.mkdir(tmpdir)
        self.assertOwnRequest(self.search(proxy, extra={**DEBUG, "TMPDIR": tmpdir}),
                              b"its socket's path would be too long")
        self.assertEqual(os.listdir(tmpdir), [])


class KeptConnectionGoneSilent(KeeperCase):
    def test_a_kept_connection_that_says_nothing_gives_way_to_a_new_one(self):
        origin, proxy = self.serve()
        self.search(proxy)
        proxy.silence()  # no FIN, no reset: a laptop woken on another network
        result = self.search(proxy, ["again"], DEBUG)
        self.assertThroughKeeper(result, b"new")
        self.assertEqual(proxy.connections, 2)
        # The GET on the dead connection never reached the site; the one on the new one did.
        self.assertEqual([r.target for r in origin.requests][-1], "/search/?type=book&query=again")
        self.assertThroughKeeper(self.search(proxy, ["third"], DEBUG), b"kept")
        self.assertEqual(proxy.connections, 2)


class HeldConnect(ConnectProxy):
    """A CONNECT proxy that holds its next tunnel's set-up until `release()`."""

    def __init__(self, upstream_port):
        self.arrived, self._go = threading.Event(), threading.Event()
        super().__init__(upstream_port)

    def _tunnel(self, conn):
        if not self._go.is_set():
            self.arrived.set()
            self._go.wait(30)
        super()._tunnel(conn)

    def release(self):
        self._go.set()


class EndedSearch(KeeperCase):
    """A search that Alfred ends mid-request leaves its connection to the next one."""

    def end(self, search):
        search.send_signal(signal.SIGTERM)
        search.communicate(timeout=60)

    def test_a_search_ended_during_its_connections_set_up(self):
        origin = KeepAliveOrigin(self.certs.host, ROUTES)
        self.addCleanup(origin.stop)
        proxy = HeldConnect(origin.port)
        self.addCleanup(proxy.stop)
        search = self.start_search(proxy, ["ended"])
        self.assertTrue(proxy.arrived.wait(30))
        self.end(search)
        proxy.release()
        # The keeper finishes the set-up and makes the request; its answer has reached the keeper.
        answer = len(ROUTES["/search/"].body)
        wait_for(lambda: proxy.replied, lambda replied: replied > answer, timeout=30)
        self.assertThroughKeeper(self.search(proxy, ["next"], DEBUG), b"kept")
        self.assertEqual((proxy.connections, origin.connections), (1, 1))

    def test_a_search_ended_while_its_http_1_1_answer_comes(self):
        body = page("book") + b"<!--" + b"x" * 200_000 + b"-->"
        released = threading.Event()
        begun = threading.Event()

        def in_two_halves(conn, request):
            if request.target.endswith("query=ended"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) +
                             body[:1000])
                begun.set()
                released.wait(30)
                conn.sendall(body[1000:])
                return
            ROUTES["/search/"].send(conn, keep_open=True)
        origin, proxy = self.serve({"/search/": in_two_halves})
        self.search(proxy)
        search = self.start_search(proxy, ["ended"])
        self.assertTrue(begun.wait(30))
        self.end(search)
        released.set()
        self.assertThroughKeeper(self.search(proxy, ["next"], DEBUG), b"kept")
        self.assertEqual((proxy.connections, origin.connections), (1, 1))


class Warming(KeeperCase):
    def test_the_keyword_alone_warms_the_connection_the_words_search_rides(self):
        origin, proxy = self.serve()
        prompt = self.search(proxy, [], {"REVIEW_SEARCH_PROMPT": "1"})
        self.assertEqual(json.loads(prompt.stdout)["items"][0]["valid"], False)
        # The words' search comes while the HEAD is under way or after it: it rides its
        # connection either way (over HTTP/1.1 by waiting for the HEAD's answer).
        self.assertThroughKeeper(self.search(proxy, ["three", "body"], DEBUG), b"kept")
        self.assertEqual((proxy.connections, len(proxy.requests), origin.connections), (1, 1, 1))
        self.assertEqual([(r.method, r.target) for r in origin.requests],
                         [("HEAD", "/search/?type=book&query="),
                          ("GET", "/search/?type=book&query=three%20body")])

    def test_a_warm_connection_is_not_warmed_again(self):
        origin, proxy = self.serve()
        self.search(proxy)
        self.search(proxy, [], {"REVIEW_SEARCH_PROMPT": "1"})
        self.assertThroughKeeper(self.search(proxy, ["again"], DEBUG), b"kept")
        self.assertEqual([r.method for r in origin.requests], ["GET", "GET"])


@unittest.skipUnless(shutil.which("nghttpd"), "nghttpd (Debian nghttp2-server) is missing")
class Multiplexed(KeeperCase):
    def test_searches_at_once_share_one_http2_connection(self):
        with tempfile.TemporaryDirectory() as docroot:
            os.makedirs(os.path.join(docroot, "search"))
            with open(os.path.join(docroot, "search", "index.html"), "wb") as file:
                file.write(page("book"))
            with NghttpdOrigin(self.certs.host, docroot) as origin, \
                    ConnectProxy(origin.port) as proxy:
                prompt = self.search(proxy, [], {"REVIEW_SEARCH_PROMPT": "1"})
                self.assertEqual(prompt.returncode, 0)
                searches = [self.start_search(proxy, [f"w{n}"]) for n in range(3)]
                for search in searches:
                    stdout, stderr = search.communicate(timeout=60)
                    self.assertEqual(stdout, DOCUMENT)
                    self.assertIn(b"HTTP/2 200", stderr)
                    self.assertIn(b", through the keeper on a kept connection\n", stderr)
                # The warming HEAD and the three GETs, as streams of the one connection.
                self.assertEqual(len(origin.header_fields(expected=4)), 4)
                self.assertEqual(proxy.connections, 1)


class Load(KeeperCase):
    """What many searches at once, and searches ended as Alfred ends them, leave of the keeper:
    every search its document, and the one keeper with its connection."""

    def test_sixteen_searches_at_once_of_a_page_at_the_body_bound(self):
        fixture = page("book")
        filler = b"<!--" + b"x" * (BODY_BOUND - len(fixture) - 7) + b"-->"
        origin, proxy = self.serve({"/search/": Response(body=fixture + filler)})
        self.search(proxy)
        [keeper] = self.keepers.wait_for_keepers(1)
        searches = [self.start_search(proxy, [f"w{n}"]) for n in range(16)]
        through = 0
        for search in searches:
            stdout, stderr = search.communicate(timeout=120)
            self.assertEqual((stdout, search.returncode), (DOCUMENT, 0), stderr)
            through += b", through the keeper on a " in stderr
        self.assertGreaterEqual(through, 1)
        # Those beyond the keeper's transfers made their own request, and left it well.
        self.assertEqual(self.keepers.keepers(), [keeper])
        self.assertThroughKeeper(self.search(proxy, extra=DEBUG), b"kept")

    def test_a_storm_of_searches_ended_as_alfred_ends_them_leaves_the_keeper_alone(self):
        origin, proxy = self.serve()
        self.search(proxy)
        [keeper] = self.keepers.wait_for_keepers(1)
        chance = random.Random(30)
        env = test_env(self.keepers.env(through_proxy(proxy)))
        for n in range(60):
            search = subprocess.Popen([BINARY, "book", f"storm{n}"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
            time.sleep(chance.uniform(0.001, 0.030))
            how = chance.choice((signal.SIGTERM, signal.SIGKILL))
            if chance.random() < 0.5:
                os.killpg(search.pid, how)
            else:
                search.send_signal(how)
            search.wait(timeout=60)
        self.assertEqual(self.keepers.keepers(), [keeper])
        self.assertThroughKeeper(self.search(proxy, extra=DEBUG), b"kept")
        self.assertEqual(self.keepers.keepers(), [keeper])


class Life(KeeperCase):
    def test_the_keeper_ends_when_its_executable_or_socket_goes(self):
        origin, proxy = self.serve()
        for name in ("replaced", "removed", "socket removed"):
            with self.subTest(name):
                binary = os.path.join(self.keepers.tmpdir, "review-search")
                shutil.copy(BINARY, binary)
                self.assertEqual(self.search(proxy, binary=binary).stdout, DOCUMENT)
                self.assertEqual(len(self.keepers.wait_for_keepers(1)), 1)
                if name == "replaced":
                    shutil.copy(BINARY, binary + ".new")
                    os.replace(binary + ".new", binary)
                elif name == "removed":
                    os.unlink(binary)
                else:
                    for socket_name in self.keepers.sockets():
                        os.unlink(os.path.join(self.keepers.folder, socket_name))
                self.assertEqual(self.keepers.wait_for_keepers(0), [])
                if os.path.exists(binary):
                    os.unlink(binary)

    @unittest.skipUnless(SHORT_IDLE_BINARY, "the short-idle build is not named")
    def test_the_keeper_ends_after_its_idle_bound(self):
        origin, proxy = self.serve()
        self.assertEqual(self.search(proxy, binary=SHORT_IDLE_BINARY).stdout, DOCUMENT)
        self.assertEqual(len(self.keepers.wait_for_keepers(1)), 1)
        self.assertEqual(self.keepers.wait_for_keepers(0, timeout=20), [])
        self.assertEqual(self.keepers.sockets(), [])

    def test_without_the_switch_nothing_is_left_after_the_run(self):
        origin, proxy = self.serve()
        for value in (None, "", "0", "true", "yes", " 1", "1 ", "01", "11"):
            with self.subTest(value=value):
                result = self.search(proxy, extra={SWITCH: value})
                self.assertQuietSuccess(result, DOCUMENT)
                self.assertEqual(self.keepers.keepers(), [])
                self.assertEqual(os.listdir(self.keepers.tmpdir), [])

    def test_a_refused_route_asks_no_keeper(self):
        result = run(["book", "x"], self.keepers.env({"HTTPS_PROXY": "http://[::1"}), timeout=60)
        self.assertQuietSuccess(result, EMPTY_DOCUMENT)
        self.assertEqual(os.listdir(self.keepers.tmpdir), [])



def own_and_kept(test, args, env, **options):
    """The run of `args` with the switch off, then on (in `test`'s keeper folder): both results."""
    own = run(args, {**env, SWITCH: None}, timeout=60, **options)
    kept = run(args, test.keepers.env(env), timeout=60, **options)
    return own, kept


def replace_file(path, source):
    """Another file at `path`, with `source`'s bytes, put in place by a rename."""
    shutil.copy(source, path + ".new")
    os.replace(path + ".new", path)


class FifoWriter:
    """Writes `data` once to the first reader of the FIFO at `path`."""

    def __init__(self, path, data):
        self._path, self._data = path, data
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        try:
            with open(self._path, "wb") as fifo:  # waits for a reader
                fifo.write(self._data)
        except BrokenPipeError:
            pass  # a reader that went before the end

    def close(self):
        reader = os.open(self._path, os.O_RDONLY | os.O_NONBLOCK)  # frees a writer still waiting
        self._thread.join(10)
        os.close(reader)


class TrustStore(KeeperCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="review-search-trust-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_a_trust_file_replaced_at_its_path_gets_a_new_keeper(self):
        origin, proxy = self.serve()
        roots = os.path.join(self.folder, "roots.pem")
        shutil.copy(self.certs.trusted_ca_file, roots)
        other = Authority(self.folder, "Second Authority")
        env = {**through_proxy(proxy), **DEBUG, "SSL_CERT_FILE": roots}
        self.assertThroughKeeper(self.search(proxy, extra=env), b"new")
        self.assertThroughKeeper(self.search(proxy, extra=env), b"kept")
        # Other roots at the same path: the site's certificate is no longer trusted.
        replace_file(roots, other.ca_file)
        own, kept = own_and_kept(self, ["book", "dune"], env)
        self.assertEqual(own.stdout, EMPTY_DOCUMENT)
        self.assertThroughKeeper(kept, b"new", EMPTY_DOCUMENT)
        outcome = [line for line in own.stderr.splitlines() if b"outcome: " in line]
        self.assertIn(b"certificate", outcome[0])
        self.assertEqual([line for line in kept.stderr.splitlines() if b"outcome: " in line],
                         outcome)
        # The first roots again, in another file: trusted again, by a keeper of their own.
        replace_file(roots, self.certs.trusted_ca_file)
        self.assertThroughKeeper(self.search(proxy, extra=env), b"new")
        self.assertEqual(len(self.keepers.wait_for_keepers(3)), 3)

    def test_a_fifo_as_trust_file_gets_no_keeper(self):
        origin, proxy = self.serve()
        fifo = os.path.join(self.folder, "roots.pem")
        os.mkfifo(fifo)
        env = {**through_proxy(proxy), **DEBUG, "SSL_CERT_FILE": fifo}
        with open(self.certs.trusted_ca_file, "rb") as file:
            roots = file.read()
        results = []
        for switch in (None, "1"):  # a writer that gives the roots to each run's one reader
            writer = FifoWriter(fifo, roots)
            try:
                results.append(run(["book", "dune"], self.keepers.env({**env, SWITCH: switch}),
                                   timeout=60))
            finally:
                writer.close()
        own, kept = results
        self.assertEqual(own.stdout, DOCUMENT)
        self.assertOwnRequest(kept, b"the trust file is not a regular file")
        # A FIFO that never gives its bytes holds the search's own request to its set-up
        # deadline, as without the switch, and no keeper is left holding it.
        own, kept = own_and_kept(self, ["book", "dune"], env, binary=SHORT_DEADLINE_BINARY)
        self.assertEqual((kept.stdout, kept.returncode), (own.stdout, 0))
        self.assertEqual(self.keepers.keepers(), [])
        self.assertEqual(self.keepers.sockets(), [])

    def test_a_relative_trust_file_is_read_from_the_searchs_folder(self):
        origin, proxy = self.serve()
        shutil.copy(self.certs.trusted_ca_file, os.path.join(self.folder, "roots.pem"))
        env = {**through_proxy(proxy), **DEBUG, "SSL_CERT_FILE": "roots.pem"}
        own, kept = own_and_kept(self, ["book", "dune"], env, cwd=self.folder)
        self.assertEqual(own.stdout, DOCUMENT)
        self.assertOwnRequest(kept, b"a path setting is relative")
        self.assertEqual(self.keepers.keepers(), [])


def read_only_prefix(folder):
    """A command prefix under which `folder` is read-only for the run and its keeper: as root, a
    read-only bind mount in a mount namespace of the run's own (root passes file modes by);
    else nothing, the folder's mode being 0500."""
    if os.geteuid() != 0:
        os.chmod(folder, 0o500)
        return []
    script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", script, folder]


class PlaceThatFails(KeeperCase):
    def test_a_read_only_cache_gives_way_to_the_temporary_folder(self):
        if os.geteuid() == 0 and subprocess.run(["unshare", "-m", "true"]).returncode != 0:
            self.skipTest("needs a mount namespace of its own (unshare -m)")
        origin, proxy = self.serve()
        cache = os.path.join(self.keepers.tmpdir, "cache")
        os.mkdir(cache, 0o700)
        prefix = read_only_prefix(cache)
        env = {**through_proxy(proxy), **DEBUG, "alfred_workflow_cache": cache}
        own, kept = own_and_kept(self, ["book", "dune"], env, prefix=prefix)
        self.assertEqual(own.stdout, DOCUMENT)
        self.assertThroughKeeper(kept, b"new")
        self.assertThroughKeeper(run(["book", "dune"], self.keepers.env(env), prefix=prefix,
                                     timeout=60), b"kept")
        self.assertEqual(os.listdir(cache), [])
        self.assertEqual(len(self.keepers.sockets()), 1)


class OwnProcess(KeeperCase):
    def test_a_keeper_started_with_too_few_descriptors_ends_and_the_next_serves(self):
        origin, proxy = self.serve()

        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (7, 7))
        env = {**through_proxy(proxy), **DEBUG}
        own, kept = own_and_kept(self, ["book", "dune"], env, preexec_fn=few_descriptors)
        self.assertEqual((kept.stdout, kept.returncode), (own.stdout, 0))
        self.assertIn(b", not through the keeper: a new keeper ended at its start\n",
                      kept.stderr)
        self.assertEqual(self.keepers.keepers(), [])
        searches = [self.start_search(proxy, [f"s{n}"]) for n in range(6)]
        for search in searches:
            stdout, stderr = search.communicate(timeout=60)
            self.assertEqual((stdout, search.returncode), (DOCUMENT, 0))
            # Served, or turned away by a keeper busy with as many requests as it takes.
            self.assertRegex(stderr, b", (through the keeper on a |not through the keeper: the "
                                     b"keeper was busy with other searches\n)")
        self.assertEqual(len(self.keepers.keepers()), 1)

    def test_a_descriptor_handed_to_the_search_is_not_the_keepers(self):
        far = 5000
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard <= far:
            self.skipTest(f"no descriptor {far} to be had")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, far + 1), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        origin, proxy = self.serve()
        read_end, write_end = os.pipe()
        os.dup2(write_end, far)
        os.close(write_end)
        self.addCleanup(os.close, read_end)
        search = subprocess.run(
            [BINARY, "book", "dune"], env=test_env(self.keepers.env(through_proxy(proxy))),
            pass_fds=(far,), capture_output=True, timeout=60)
        os.close(far)
        self.assertEqual(search.stdout, DOCUMENT)
        [pid] = self.keepers.wait_for_keepers(1)
        pipe = os.readlink(f"/proc/self/fd/{read_end}")
        held = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
        self.assertNotIn(str(far), os.listdir(f"/proc/{pid}/fd"))
        self.assertNotIn(pipe, held)
        # So the pipe's reader sees its end as soon as the search has gone.
        os.set_blocking(read_end, False)
        self.assertEqual(os.read(read_end, 1), b"")


if __name__ == "__main__":
    unittest.main()
