"""The demo behind scripts/demo: one run of the program as Alfred starts it, against a test HTTPS
origin on loopback that serves the fixture page for the type, through a test CONNECT proxy, with
a throwaway authority as the only trusted one. Prints the document, a table of its rows and what
the origin received; stops the servers, the program and the authority's folder on every way out,
SIGINT and SIGTERM included.

usage: demo.py <program> [type] [words...], with tests/ and scripts/ on PYTHONPATH (scripts/demo
sets it)"""

import json
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import unicodedata

from support.certs import Authority
from support.fixtures import FOLDER
from support.harness import DEFAULT_HOST, ROOT
from support.program import program_env, through_proxy
from support.proxies import ConnectProxy
from support.servers import Response, ScriptedOrigin

# Words that suit each fixture page, for a demo given a type alone.
SAMPLE_WORDS = {"book": ["the", "three", "body"], "movie": ["dune"], "music": ["moon"]}


class Stopped(Exception):
    """Raised in the main thread by SIGINT or SIGTERM, so that every `with` block unwinds."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


# While the program is being started, a signal only sets this: an exception raised inside
# Popen after the fork would leave the new process running with no one to stop it.
starting = {"now": False, "stopped_by": None}


def stop_on(signum, _frame):
    # A second signal must not cut the clean-up short.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if starting["now"]:
        starting["stopped_by"] = signum
        return
    raise Stopped(signum)


def run_program(argv, env):
    """Runs the program to its end, or stops it (and waits for it) when the demo is stopped."""
    starting["now"] = True
    try:
        process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    finally:
        starting["now"] = False
    with process:  # waits for it on the way out
        try:
            if starting["stopped_by"] is not None:
                raise Stopped(starting["stopped_by"])
            stdout, stderr = process.communicate(timeout=60)
        except BaseException:
            process.kill()
            raise
    return subprocess.CompletedProcess(argv, process.returncode, stdout, stderr)


def search_host(program):
    """The host built into `program`: from the CMake cache of its build folder (the program's
    folder or the one above), else SEARCH_HOST, else the default."""
    folder = os.path.dirname(os.path.abspath(program))
    for cache in (os.path.join(folder, "CMakeCache.txt"),
                  os.path.join(os.path.dirname(folder), "CMakeCache.txt")):
        try:
            with open(cache, encoding="utf-8") as lines:
                for line in lines:
                    if line.startswith("SEARCH_HOST:"):
                        return line.split("=", 1)[1].strip()
        except OSError:
            continue
    return os.environ.get("SEARCH_HOST") or DEFAULT_HOST


def width(text):
    """Terminal columns of `text`: East Asian wide characters take two, combining marks none."""
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def pad(text, columns):
    return text + " " * (columns - width(text))


def table(rows):
    """The rows as aligned columns under a heading line."""
    columns = [max(width(row[i]) for row in rows) for i in range(len(rows[0]))]
    return ["  ".join(pad(cell, columns[i]) for i, cell in enumerate(row)).rstrip()
            for row in rows]


def rows_of(document):
    """(title, stars and score, address) of each row; the subtitle's runs of white space, the
    page's line breaks around its star elements, read as one space."""
    return [(item.get("title", ""), " ".join(item.get("subtitle", "").split()),
             item.get("arg", "")) for item in document.get("items", [])]


def show_document(stdout):
    print(stdout.decode("utf-8", "replace"), end="")
    try:
        document = json.loads(stdout)
    except ValueError:
        print("\nThat is not a JSON document.")
        return False
    rows = rows_of(document)
    if not rows:
        print("\nNo rows.")
        return True
    print(f"\n{len(rows)} row{'s' if len(rows) != 1 else ''}:")
    for line in table([("title", "stars and score", "address"), *rows]):
        print("  " + line)
    return True


def show_requests(origin, proxy):
    print()
    for request in proxy.requests:
        print(f"The proxy was asked for: {request.request_line}")
    if not origin.requests:
        print("The origin received no request.")
    for request in origin.requests:
        print("The origin received:")
        for line in request.raw.decode("latin-1").split("\r\n"):
            if line:
                print("  " + line)


def demo(program, search_type, words):
    host = search_host(program)
    fixture = os.path.join(FOLDER, f"search_{search_type}.html")
    routes = {}
    if os.path.exists(fixture):
        with open(fixture, "rb") as page:
            routes["/search/"] = Response(200, [("Content-Type", "text/html; charset=utf-8")],
                                          page.read())
    # Alfred hands the Script Filter its query as one argument ("$1" in the workflow's script).
    argv = [search_type, " ".join(words)] if words else [search_type]
    with tempfile.TemporaryDirectory(prefix="review-search-demo-") as folder:
        authority = Authority(folder, "Demo Authority")
        certificate = authority.issue(host)
        with ScriptedOrigin(certificate, routes) as origin, ConnectProxy(origin.port) as proxy:
            env = program_env(authority.ca_file, through_proxy(proxy))
            serves = (f"serves {os.path.relpath(fixture, ROOT)} as https://{host}/search/"
                      if routes else f"has no page for {search_type!r}")
            print(f"Test origin on 127.0.0.1:{origin.port} {serves}, behind a test proxy on "
                  f"127.0.0.1:{proxy.port}.")
            print(" ".join([f"HTTPS_PROXY={env['HTTPS_PROXY']}",
                            f"SSL_CERT_FILE={shlex.quote(env['SSL_CERT_FILE'])}",
                            shlex.join([os.path.basename(program), *argv])]))
            result = run_program([program, *argv], env)
            ok = show_document(result.stdout)
            if result.stderr:
                print("\nStandard error:\n" + result.stderr.decode("utf-8", "replace"), end="")
            if result.returncode != 0:
                print(f"\nExit status {result.returncode}.")
                ok = False
            show_requests(origin, proxy)
    return 0 if ok else 1


def main(args):
    try:
        signal.signal(signal.SIGINT, stop_on)
        signal.signal(signal.SIGTERM, stop_on)
        if not args:
            print("usage: demo.py <program> [type] [words...]", file=sys.stderr)
            return 2
        program, *rest = args
        search_type = rest[0] if rest else "movie"
        return demo(program, search_type, rest[1:] or SAMPLE_WORDS.get(search_type, []))
    except Stopped as stop:
        print(f"\nStopped by {signal.Signals(stop.signum).name}; everything the demo started "
              "is stopped.", file=sys.stderr)
        return 128 + stop.signum
    except subprocess.TimeoutExpired:
        print("\nThe program did not finish within a minute; it was stopped.", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
