"""What the tests of programs run as processes share: where the checkout and the programs under
test are, the search host, the workflow's categories, a run of a program and a base case.

CTest (tests/CMakeLists.txt) names the programs in the environment and puts tests/ and scripts/
on PYTHONPATH, so that a test module imports `from support import harness`; scripts/demo and
scripts/bench set PYTHONPATH the same way for the demo and the benchmarks."""

import atexit
import os
import plistlib
import subprocess
import threading
import unittest
from pathlib import Path

from package_checks import workflow_categories
from support.certs import TestCertificates
from support.program import program_env
from support.proxies import ConnectProxy

ROOT = Path(__file__).resolve().parents[2]
WORKFLOW_PLIST = ROOT / "workflow" / "info.plist"
# The categories, as the workflow's Script Filters hand them to the program.
CATEGORIES = workflow_categories(plistlib.loads(WORKFLOW_PLIST.read_bytes()))

# The build's hosts as CTest hands them over; the build's defaults without it.
DEFAULT_HOST = "m.reviews.invalid"
HOST = os.environ.get("SEARCH_HOST", DEFAULT_HOST)
SITE_DOMAIN = os.environ.get("SITE_DOMAIN", "reviews.invalid")
ROW_TYPE = os.environ.get("ROW_TYPE", "file")  # the type of the hits' rows
SANITIZED = os.environ.get("REVIEW_SEARCH_SANITIZE", "0") == "1"  # built with AddressSanitizer
EMPTY_DOCUMENT = b'{"items":[]}\n'

# The programs under test, by the variables that CTest names them in: the program, the fetch
# seam (tests/tools/fetch_page.cpp) and the program built with a whole-run deadline of two
# seconds. Each is looked up when it is first asked for, so that the demo and the benchmarks,
# which run programs of their own, can import the rest.
PROGRAMS = {"BINARY": "REVIEW_SEARCH_BIN", "FETCH_PAGE": "FETCH_PAGE_BIN",
            "SHORT_DEADLINE_BINARY": "SHORT_DEADLINE_BIN"}


def __getattr__(name):
    if name in PROGRAMS:
        return os.environ[PROGRAMS[name]]
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


_certificates = []
_certificates_made = threading.Lock()


def certificates():
    """The test certificates for HOST (support.certs), made when first asked for (by whichever
    thread) and shared by the whole test process; their folder goes when the process ends."""
    with _certificates_made:
        if not _certificates:
            _certificates.append(TestCertificates(HOST))
            atexit.register(_certificates[0].close)
        return _certificates[0]


def test_env(extra=None):
    """The environment of a run that trusts the test authority alone, and `extra` (see
    program_env)."""
    return program_env(certificates().trusted_ca_file, extra)


def run(args, extra=None, *, env=None, binary=None, prefix=(), timeout=90, **options):
    """Runs `binary` (the program under test unless given) with `args` to its end, under the
    command `prefix` if given (strace, valgrind, unshare), and gives its CompletedProcess. Its
    environment is `env`, or else test_env(extra); its standard output and error are captured
    unless `options` sends them elsewhere."""
    if "stdout" not in options and "stderr" not in options:
        options["capture_output"] = True
    return subprocess.run([*prefix, binary or __getattr__("BINARY"), *args],
                          env=test_env(extra) if env is None else env, timeout=timeout, **options)


def search_target(query, search_type="book"):
    """The request target of the search page for `query` (percent-encoded already)."""
    return f"/search/?type={search_type}&query={query}"


class ProcessTest(unittest.TestCase):
    """A case whose tests run programs as processes."""

    @property
    def certs(self):
        return certificates()

    def serve(self, server):
        """`server`, stopped when the test ends."""
        self.addCleanup(server.stop)
        return server

    def behind_proxy(self, origin):
        """A CONNECT proxy in front of `origin`; both stop when the test ends."""
        return self.serve(ConnectProxy(self.serve(origin).port))

    def assertQuietSuccess(self, result, stdout=None):
        """The run of `result` wrote nothing on standard error and exited with status 0 (and
        wrote `stdout`, if given)."""
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        if stdout is not None:
            self.assertEqual(result.stdout, stdout)
