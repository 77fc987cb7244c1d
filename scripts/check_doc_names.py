"""Every name of code that the README and docs/ write in backticks is in the tree.

    python3 scripts/check_doc_names.py [ROOT]

A backticked span is a name of code when it is an identifier, or names joined by `::`,
optionally followed by `()`, that looks like one: it holds `::` or `()`, mixes cases within a
word, or joins letters or digits with an underscore (`diagnostics::timed`, `findCategory`,
`RequestBounds`, `measured_parse`, `REVIEW_SEARCH_DEBUG`). Single words (`poll`, `Category`,
`SSLKEYLOGFILE`) and values (`1`, `file:skipcheck`) are left alone: they are as much words as
code. Such a name passes when it is a whole word of a file git tracks, other than the Markdown
files and this script, or a tracked file's name without its extensions (`end_to_end_test`); a
name with `::` when all its parts are words of one such file; a family of settings (`LD_*`) when
a word begins with it.

A span that is a path into a tracked folder (`src/run_guard.cpp`, `src/search_page.*`,
`tests/fixtures/*/not-applicable.txt`, `imgs/<type>.png`, a placeholder read as `*`), or a file
name with a source file's extension or a `*` (`tree_builder_modes.h`, `tree_builder_stack*`),
passes when a tracked file matches it, or begins with it and a dot or a slash
(`tests/tools/fetch_page`, the program of fetch_page.cpp; `tests/support/`); a command is checked
by its program, when that is such a path (`scripts/check <module>`). Fenced code blocks are
examples and are not read.

Exits 1 naming each span that matches nothing, with its file and line.
"""

import fnmatch
import re
import subprocess
import sys
from pathlib import Path

# Names the docs rightly give that the tree does not spell, each with the reason.
ALLOWED = {
}

FENCE = re.compile(r"^\s*(```|~~~)")
SPAN = re.compile(r"(?<!`)(`+)(?!`)((?:(?!\n[ \t]*\n).)+?)(?<!`)\1(?!`)", re.DOTALL)
NAME = re.compile(r"[A-Za-z_~][A-Za-z0-9_]*(?:::[A-Za-z_~][A-Za-z0-9_]*)*(?:\(\))?")
PREFIX = re.compile(r"[A-Z][A-Z0-9_]*_\*")  # a family of settings: `LD_*`
PLACEHOLDER = re.compile(r"<[a-z]+>")  # a part the reader fills in: `imgs/<type>.png`
BARE_FILE = re.compile(r"[a-z0-9_.*-]*[a-z][a-z0-9_.*-]*")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
SOURCE_SUFFIXES = (".cpp", ".h", ".in", ".py", ".cmake", ".txt", ".json", ".plist", ".tbd", ".png")


def looks_like_code(name):
    if "::" in name or name.endswith("()"):
        return True
    return re.search(r"[A-Za-z0-9]_[A-Za-z0-9]|[a-z][A-Z]|[A-Z][a-z]+[A-Z]", name) is not None


def tracked_files(root):
    listing = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True,
                             check=True).stdout.decode()
    return [path for path in listing.split("\0") if path]


def spans(text):
    """(line number, span text) of each inline code span outside fenced blocks; a span may run
    over a line break, never over a blank line."""
    lines, fenced = text.splitlines(), False
    for index, line in enumerate(lines):
        if FENCE.match(line):
            fenced = not fenced
            lines[index] = ""  # kept as a line, so that the numbers hold
        elif fenced:
            lines[index] = ""
    prose = "\n".join(lines)
    for match in SPAN.finditer(prose):
        yield prose.count("\n", 0, match.start()) + 1, " ".join(match.group(2).split())


class Tree:
    def __init__(self, root, files):
        self.files = files
        self.folders = {path.split("/", 1)[0] for path in files if "/" in path}
        self.basenames = {path.rsplit("/", 1)[-1] for path in files}
        self.words = set()
        self.file_words = []  # each text file's words, for the names of members
        this = Path(__file__).resolve()
        for path in files:
            full = root / path
            if path.endswith(".md") or full.resolve() == this or not full.is_file():
                continue
            data = full.read_bytes()
            if b"\0" not in data:  # text; an image's bytes spell no names
                words = set(WORD.findall(data.decode("utf-8", "replace")))
                self.file_words.append(words)
                self.words |= words
        # A test or a program may be named by its file alone (`end_to_end_test`).
        self.words.update(name.split(".", 1)[0] for name in self.basenames)

    def is_path(self, span):
        if "/" in span:
            return span.split("/", 1)[0] in self.folders
        name = PLACEHOLDER.sub("x", span)
        return BARE_FILE.fullmatch(name) is not None and (name.endswith(SOURCE_SUFFIXES) or
                                                          "*" in name)

    def has_path(self, span):
        span = PLACEHOLDER.sub("*", span)
        if "/" in span:
            names, patterns = self.files, (span + "*",) if span.endswith("/") else (
                span, span + ".*", span + "/*")
        else:
            names, patterns = self.basenames, (span,)
        return any(fnmatch.fnmatchcase(name, pattern) for name in names for pattern in patterns)

    def has_name(self, name):
        parts = {part.lstrip("~") for part in name.removesuffix("()").split("::")}
        if len(parts) == 1:
            return parts <= self.words
        # A member or a namespace's name: its parts together in one file, as where it is
        # declared or defined.
        return any(parts <= words for words in self.file_words)

    def has_prefix(self, prefix):
        return any(word.startswith(prefix) for word in self.words)


def stale_spans(root):
    tree = Tree(root, tracked_files(root))
    documents = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    for document in documents:
        for number, span in spans(document.read_text()):
            # A command is checked by its program, where that is a path (`scripts/check <module>`).
            span = span.split(" ", 1)[0] if "/" in span.split(" ", 1)[0] else span
            if span in ALLOWED:
                continue
            if tree.is_path(span):
                found = tree.has_path(span)
            elif NAME.fullmatch(span) and looks_like_code(span):
                found = tree.has_name(span)
            elif PREFIX.fullmatch(span):
                found = tree.has_prefix(span[:-1])
            else:
                continue
            if not found:
                yield f"{document.relative_to(root)}:{number}: `{span}` is nowhere in the tree"


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent).resolve()
    stale = list(stale_spans(root))
    for line in stale:
        print(line)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
