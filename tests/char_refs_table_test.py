"""The committed named character reference table, src/html/char_refs_table.cpp, is byte for byte
what scripts/generate_char_refs.py writes from Python's html.entities.html5: the generator
writes it into a temporary file, which is compared with the committed one."""

import difflib
import os
import subprocess
import sys
import tempfile
import unittest

from support.harness import ROOT

GENERATOR = os.path.join(ROOT, "scripts", "generate_char_refs.py")
COMMITTED = os.path.join(ROOT, "src", "html", "char_refs_table.cpp")


class RegeneratedTable(unittest.TestCase):
    def test_matches_the_committed_file(self):
        with tempfile.TemporaryDirectory(prefix="review-search-char-refs-") as folder:
            written = os.path.join(folder, "char_refs_table.cpp")
            run = subprocess.run([sys.executable, GENERATOR, "--output", written],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, f"{GENERATOR} failed:\n{run.stderr}")
            with open(written, "rb") as file:
                regenerated = file.read()
        with open(COMMITTED, "rb") as file:
            committed = file.read()
        if regenerated != committed:
            diff = difflib.unified_diff(committed.decode(errors="replace").splitlines(),
                                        regenerated.decode(errors="replace").splitlines(),
                                        "committed", "regenerated", lineterm="", n=1)
            self.fail(f"{COMMITTED} is not what {GENERATOR} writes; run it and commit the "
                      "result, or fix the generator:\n" + "\n".join(list(diff)[:40]))


if __name__ == "__main__":
    unittest.main()
