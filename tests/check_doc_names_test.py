"""scripts/check_doc_names.py: which backticked names of a document it finds in a small tracked
tree, which it reports, and which it leaves alone; and that the project's own docs pass."""

import subprocess
import tempfile
import unittest
from pathlib import Path

import check_doc_names as check
from support.harness import ROOT

TREE = {
    "src/widget.cpp": "namespace parts {\nstruct Widget { int spare_count; };\n"
                      "void findWidget(); }\n#define WIDGET_LIMIT 4\n",
    "src/other.h": "void helper();\n",
    "tests/widget_test.py": "MEANT = 'LD_PRELOAD'\n",
    "bench/widget_bench.cpp": "\n",
    "docs/notes.md": "goneInDocs, in a document alone\n",
}

# Each span and whether the check reports it.
CASES = {
    "`findWidget`": False,
    "`findWidget()`": False,
    "`parts::findWidget`": False,
    "`Widget::spare_count`": False,
    "`WIDGET_LIMIT`": False,
    "`LD_*`": False,
    "`widget_test`": False,
    "`src/widget.cpp`": False,
    "`src/widget.*`": False,
    "`src/`": False,
    "`widget.cpp`": False,
    "`widget*`": False,
    "`src/<part>.cpp`": False,  # a placeholder
    "`<part>_test.py`": False,
    "`bench/widget_bench --size\n1000`": False,  # a command, over a line break
    "`findGadget`": True,
    "`goneInDocs`": True,  # a document is no proof
    "`parts::helper`": True,  # both words exist, never in one file
    "`WIDGET_GONE`": True,
    "`DYLD_*`": True,
    "`src/gadget.cpp`": True,
    "`gadget.h`": True,
    "`bench/<part>.h`": True,
    "`bench/gadget_bench --size 1`": True,
    # Words and values, not names of code.
    "`poll`": False,
    "`Widget`": False,
    "`SSLKEYLOGFILE`": False,
    "`file:skipcheck`": False,
    "`build-test/`": False,
    "`/dev/null`": False,
    "`review-search-<uid>`": False,
}


class CheckDocNames(unittest.TestCase):
    def reported(self, document):
        """The spans the check reports in `document`, the README of the small tree."""
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            for path, text in {**TREE, "README.md": document}.items():
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(text)
            subprocess.run(["git", "init", "-q", folder], check=True)
            subprocess.run(["git", "-C", folder, "add", "."], check=True)
            return [line.split("`")[1] for line in check.stale_spans(root)]

    def test_reports_exactly_the_names_the_tree_lacks(self):
        document = "\n\n".join(CASES)
        expected = [" ".join(span.strip("`").split()) for span, stale in CASES.items() if stale]
        # A command is reported by its program.
        expected = [span.split(" ")[0] if span.startswith("bench/") else span
                    for span in expected]
        self.assertEqual(self.reported(document), expected)

    def test_reads_no_fenced_block(self):
        self.assertEqual(self.reported("```sh\nfindGadget `findGadget`\n```\n`findGadget`\n"),
                         ["findGadget"])

    def test_each_report_names_its_line(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "README.md").write_text("one\n\n`findGadget`\n")
            subprocess.run(["git", "init", "-q", folder], check=True)
            self.assertEqual(list(check.stale_spans(root)),
                             ["README.md:3: `findGadget` is nowhere in the tree"])

    def test_the_projects_docs_name_only_what_is_there(self):
        self.assertEqual(list(check.stale_spans(ROOT)), [])


if __name__ == "__main__":
    unittest.main()
