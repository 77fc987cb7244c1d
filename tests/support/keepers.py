"""The kept connection's tests' kit: a private folder for the keepers' sockets, the keepers a
test started (found by that folder in their environment) and their end, and an HTTPS origin
that keeps its connections open and counts them (each one a TLS handshake)."""

import atexit
import os
import shutil
import signal
import tempfile
import time

from .servers import ScriptedOrigin

SWITCH = "REVIEW_SEARCH_KEEP_CONNECTION"


class KeeperFolder:
    """A TMPDIR of its own for runs with the switch on, and the keepers started under it."""

    def __init__(self):
        self.tmpdir = tempfile.mkdtemp(prefix="review-search-keepers-")
        self.folder = os.path.join(self.tmpdir, f"review-search-{os.getuid()}")

    def env(self, extra=None):
        """What a run needs to keep its connection here, with `extra`."""
        return {SWITCH: "1", "TMPDIR": self.tmpdir, **(extra or {})}

    def keepers(self):
        """The process ids of the keepers running with this folder as their TMPDIR."""
        return keepers_under(self.tmpdir)

    def wait_for_keepers(self, count, timeout=10.0):
        """The keepers once there are `count` of them (or after `timeout` seconds)."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.keepers()
            if len(found) == count or time.monotonic() >= deadline:
                return found
            time.sleep(0.02)

    def sockets(self):
        if not os.path.isdir(self.folder):
            return []
        return sorted(name for name in os.listdir(self.folder) if name.endswith(".sock"))

    def close(self):
        stop_keepers_under(self.tmpdir)
        shutil.rmtree(self.tmpdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def keepers_under(tmpdir):
    """The keepers (processes in keeper mode) whose TMPDIR is `tmpdir`."""
    wanted = f"TMPDIR={tmpdir}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                arguments = file.read().split(b"\0")
            if len(arguments) < 2 or arguments[1] != b"--keep-connection":
                continue
            with open(f"/proc/{entry}/environ", "rb") as file:
                if wanted not in file.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/stat", "rb") as file:
                if file.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    continue  # ended, not yet reaped
        except OSError:
            continue
        found.append(int(entry))
    return found


def stop_keepers_under(tmpdir):
    """Ends every keeper under `tmpdir`, a stopped one too."""
    for pid in keepers_under(tmpdir):
        for signum in (signal.SIGCONT, signal.SIGKILL):
            try:
                os.kill(pid, signum)
            except OSError:
                pass


class KeepAliveOrigin(ScriptedOrigin):
    """A ScriptedOrigin that answers any number of requests on a connection (a function in
    `routes` answers with `response.send(conn, keep_open=True)`). `connections` counts TLS
    handshakes; `requests` lists what came."""

    keep_alive = True



# The existing process tests run once more with the switch on (CTest's *.kept tests set
# REVIEW_SEARCH_TEST_KEEP_CONNECTION=1): every run that gets the harness's environment keeps
# its connection, under a TMPDIR of the test process's own, whose keepers end with it.
_variant = []


def variant_env():
    """The switch and the test process's keeper TMPDIR, in the *.kept tests; else nothing."""
    if os.environ.get("REVIEW_SEARCH_TEST_KEEP_CONNECTION") != "1":
        return {}
    if not _variant:
        _variant.append(KeeperFolder())
        atexit.register(_variant[0].close)
    return _variant[0].env()
