"""The environment that a test run of the program (or of the fetch seam) gets."""

import os

SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def program_env(ca_file, extra=None):
    """PATH, the test authority as the trust store, the sanitizers' options, then `extra`
    (a None value there leaves that variable out)."""
    env = {"PATH": os.environ.get("PATH", ""), "SSL_CERT_FILE": ca_file}
    env.update({name: os.environ[name] for name in SANITIZER_OPTIONS if name in os.environ})
    env.update(extra or {})
    return {name: value for name, value in env.items() if value is not None}


def through_proxy(proxy, scheme="http", userinfo=""):
    """The proxy setting that sends a run through the test proxy `proxy`."""
    return {"HTTPS_PROXY": f"{scheme}://{userinfo}127.0.0.1:{proxy.port}"}
