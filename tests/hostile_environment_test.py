"""Hostile environments and arguments: junk proxy settings, broken trust store settings, huge
and malformed arguments. Each run still prints one valid document, nothing on standard error,
and exits with status 0.

The runs go into a network namespace of their own where one can be made (as root), so that no
junk address ever leads to traffic off this machine; elsewhere only loopback or unparseable
addresses are used."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from support import hostile
from support.harness import EMPTY_DOCUMENT, SHORT_DEADLINE_BINARY, ProcessTest, run
from support.program import program_env, through_proxy
from support.proxies import ConnectProxy
from support.servers import Response, ScriptedOrigin

PROXY_VARIABLES = ("HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy")


def isolated_prefix():
    """unshare -n when it works here: a namespace with no network at all."""
    if shutil.which("unshare") and os.geteuid() == 0:
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
        if probe.returncode == 0:
            return ["unshare", "-n"]
    return []


PREFIX = isolated_prefix()


class HostileEnvironment(ProcessTest):
    def assert_valid_empty_run(self, args, env):
        """A run with `args`, in the namespace and with PATH and `env` as its whole
        environment, prints the empty document alone and exits with status 0."""
        result = run(args, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **env},
                     prefix=PREFIX, timeout=120)
        self.assertQuietSuccess(result, EMPTY_DOCUMENT)

    def test_junk_in_every_proxy_variable(self):
        if not PREFIX:
            self.skipTest("needs a network namespace of its own (root and unshare)")
        junk = [
            "\x01\x02\x1b[31m\x7f",
            "x" * 100_000,
            "http://" + "a" * 100_000 + ":8080",
            "http://[::1",
            "http://127.0.0.1:99999",
            "http://user:pa ss@127.0.0.1:1",
            "ftp://127.0.0.1:1",
            "gopher://",
            "://",
            "http://",
            "socks5://",
            "socks4a://127.0.0.1:1",
            "https://127.0.0.1:1",
            "%00%0d%0a",
            "http://127.0.0.1:1/path?query#frag",
            "\xe4\xb8\xad\xe6\x96\x87:80",
            " ",
        ]
        no_proxy_junk = ["", "*,,,", "1.2.3.4/99", "::::", "[", ".", "*.", "x" * 100_000,
                         "\x01", "m.reviews.invalid:notaport"]
        for value in junk:
            for no_proxy in no_proxy_junk[:3] if len(value) > 1000 else no_proxy_junk:
                env = {name: value for name in PROXY_VARIABLES}
                env.update({"NO_PROXY": no_proxy, "no_proxy": no_proxy,
                            "REQUEST_METHOD": "GET" if len(no_proxy) % 2 else ""})
                with self.subTest(proxy=value[:40], no_proxy=no_proxy[:40]):
                    self.assert_valid_empty_run(["book", "dune"], env)

    def test_broken_trust_store_settings(self):
        with tempfile.TemporaryDirectory() as folder:
            garbage = os.path.join(folder, "garbage.pem")
            with open(garbage, "wb") as file:
                file.write(b"-----BEGIN CERTIFICATE-----\n\x00\xff junk\n" * 1000)
            for env in ({"SSL_CERT_FILE": os.path.join(folder, "missing.pem")},
                        {"SSL_CERT_FILE": garbage},
                        {"SSL_CERT_DIR": garbage},
                        {"SSL_CERT_DIR": folder, "SSL_CERT_FILE": folder},
                        {"SSL_CERT_FILE": "\x01" * 1000}):
                env["HTTPS_PROXY"] = "http://127.0.0.1:1"
                with self.subTest(env=env):
                    self.assert_valid_empty_run(["movie", "x"], env)

    def test_hostile_arguments(self):
        # One argument can hold at most 128 KiB on Linux, so the largest word is just below it.
        env = {"HTTPS_PROXY": "http://127.0.0.1:1"}
        cases = {
            "a 128 KiB word": ["book", "w" * (128 * 1024 - 1)],
            "100,000 words": ["music"] + ["word"] * 100_000,
            "invalid UTF-8": ["book", "\udcff\udcfe", "\udcc0\udcaf", "\udce2\udcad"],
            "control bytes": ["movie", "\x01\x1b\x7f", "\t\n\r"],
            "empty words": ["book", "", "", ""],
        }
        for name, args in cases.items():
            with self.subTest(name):
                self.assert_valid_empty_run(args, env)


class StalledNameServer(ProcessTest):
    """A name server that never answers, with the resolver's own time-outs long: libcurl may
    wait for its resolver thread however its bounds say, so the run's own set-up deadline ends
    it (the test build's, of one second, where the whole run's is two)."""

    def test_a_lookup_that_never_ends_ends_at_the_set_up_deadline(self):
        with tempfile.TemporaryDirectory() as folder:
            prefix = hostile.stalled_lookup_prefix(folder)
            if prefix is None:
                self.skipTest("needs namespaces of its own (root, unshare and ip)")
            base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
            for explain, document in (("", EMPTY_DOCUMENT), ("1", None)):
                with self.subTest(explain=explain):
                    result = run(["book", "dune"], env={**base, "REVIEW_SEARCH_EXPLAIN": explain},
                                 prefix=prefix, binary=SHORT_DEADLINE_BINARY, timeout=60)
                    self.assertQuietSuccess(result, document)
                    if document is None:
                        [row] = json.loads(result.stdout)["items"]
                        self.assertEqual(row["title"], "The site could not be reached: setting "
                                                       "up the connection took too long")


class TrustFileThatNeverEnds(ProcessTest):
    """A trust file is read when the TLS handshake begins, where no bound of the request's
    reaches: the whole-run deadline ends the run (here the test build's, of two seconds). The
    runs reach a test origin through a test proxy on loopback, outside the namespace."""

    def test_a_fifo_as_ssl_cert_file_ends_at_the_deadline(self):
        with ScriptedOrigin(self.certs.host, {"/search/": Response(200, body=b"")}) as origin, \
                ConnectProxy(origin.port) as proxy, tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "roots.pem")
            os.mkfifo(fifo)
            # (whether the test holds the FIFO open as a writer that never writes)
            for held_open in (False, True):
                with self.subTest("a writer that sends nothing" if held_open else "no writer"):
                    writer = os.open(fifo, os.O_RDWR) if held_open else None
                    try:
                        result = run(["book", "x"], env=program_env(fifo, through_proxy(proxy)),
                                     binary=SHORT_DEADLINE_BINARY, timeout=60)
                    finally:
                        if writer is not None:
                            os.close(writer)
                    self.assertQuietSuccess(result, EMPTY_DOCUMENT)
                    self.assertEqual(len(proxy.requests), 1 + held_open)  # the run got there


if __name__ == "__main__":
    unittest.main()
