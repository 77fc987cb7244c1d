"""The environment that a test run of the program (or of the fetch seam) gets, and the fetch
seam's request bounds."""

import json
import os
import subprocess
import threading
import time

from .keepers import variant_env

SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def program_env(ca_file, extra=None):
    """PATH, the test authority as the trust store, the sanitizers' options, the kept
    connection in the *.kept tests (support.keepers), then `extra` (a None value there leaves
    that variable out)."""
    env = {"PATH": os.environ.get("PATH", ""), "SSL_CERT_FILE": ca_file}
    env.update({name: os.environ[name] for name in SANITIZER_OPTIONS if name in os.environ})
    env.update(variant_env())
    env.update(extra or {})
    return {name: value for name, value in env.items() if value is not None}


def through_proxy(proxy, scheme="http", userinfo=""):
    """The proxy setting that sends a run through the test proxy `proxy`."""
    return {"HTTPS_PROXY": f"{scheme}://{userinfo}127.0.0.1:{proxy.port}"}


def production_bounds(fetch_page):
    """The request stage's bounds as the build has them, from `fetch_page --bounds`: a dict of
    connect_ms, handshake_ms, request_ms and body_bytes."""
    result = subprocess.run([fetch_page, "--bounds"], capture_output=True, check=True, timeout=30)
    return json.loads(result.stdout)


def bound_options(**bounds):
    """The fetch seam's options for the given bounds: bound_options(request_ms=500) gives
    ["--request-ms", "500"]."""
    return [word for name, value in bounds.items()
            for word in ("--" + name.replace("_", "-"), str(value))]


def timed_side_by_side(runs):
    """Calls each of `runs` (name: function of no arguments) in a thread of its own, all at
    once; gives name: (what it returned, the seconds it took)."""
    outcomes = {}

    def measure(name, function):
        started = time.monotonic()
        result = function()
        outcomes[name] = (result, time.monotonic() - started)

    threads = [threading.Thread(target=measure, args=item) for item in runs.items()]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outcomes
