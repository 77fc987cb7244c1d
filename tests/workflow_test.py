"""The Alfred workflow: info.plist, its filters' scripts under hostile queries, package, icons."""

import os
import plistlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib
from pathlib import Path

from support.harness import CATEGORIES, ROOT, WORKFLOW_PLIST
from support.mach_o import ARM64, MH_DYLIB, X86_64, mach_o, program, universal

PACKAGE = ROOT / "scripts" / "package"
SHELLS = {0: "/bin/bash", 11: "/bin/zsh"}
UUID = re.compile(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")
CATEGORY_ICONS = [f"imgs/{category}.png" for category in CATEGORIES]
ICONS = [*CATEGORY_ICONS, "workflow/icon.png"]
COMMAND_KEY = 1048576  # Alfred's modifier mask for ⌘
EXPLAIN_SETTING = "explain_empty_list"  # the checkbox; its scripts pass it as REVIEW_SEARCH_EXPLAIN
# The checkbox that keeps the connection open; its scripts pass it as REVIEW_SEARCH_KEEP_CONNECTION.
KEEP_SETTING = "keep_connection"
CHECKBOXES = (EXPLAIN_SETTING, KEEP_SETTING)

# Stands in for the program: writes its arguments, each ended by a NUL byte, to standard output.
STUB_PROGRAM = "#!/bin/bash\nprintf '%s\\0' \"$@\"\n"
# The same, and then the value of REVIEW_SEARCH_EXPLAIN, or "unset".
EXPLAIN_STUB_PROGRAM = "#!/bin/bash\nprintf '%s\\0' \"$@\" \"${REVIEW_SEARCH_EXPLAIN-unset}\"\n"
# The same with REVIEW_SEARCH_KEEP_CONNECTION.
KEEP_STUB_PROGRAM = EXPLAIN_STUB_PROGRAM.replace("REVIEW_SEARCH_EXPLAIN",
                                                "REVIEW_SEARCH_KEEP_CONNECTION")
# The same with REVIEW_SEARCH_PROMPT.
PROMPT_STUB_PROGRAM = EXPLAIN_STUB_PROGRAM.replace("REVIEW_SEARCH_EXPLAIN", "REVIEW_SEARCH_PROMPT")


def load_workflow():
    with WORKFLOW_PLIST.open("rb") as f:
        return plistlib.load(f)


def script_filters(workflow):
    """The Script Filters, each under the default of the keyword setting it names."""
    defaults = {entry["variable"]: entry["config"]["default"]
                for entry in workflow.get("userconfigurationconfig", [])}
    filters = {}
    for node in workflow["objects"]:
        if node["type"] == "alfred.workflow.input.scriptfilter":
            setting = re.fullmatch(r"\{var:(\w+)\}", node["config"]["keyword"])
            assert setting, f"the keyword {node['config']['keyword']!r} is not a setting"
            filters[defaults[setting.group(1)]] = node
    return filters


def run_filter(node, query, folder, **changed):
    """Runs a filter's script as Alfred does: its shell, the workflow's folder, the query as $1,
    and the workflow's settings in the environment (here keywords a user could have chosen, the
    checkbox ticked); `changed` sets others, None leaves one unset."""
    shell = SHELLS[node["config"]["type"]]
    if not os.path.exists(shell):
        raise unittest.SkipTest(f"{shell} is not installed")
    settings = {f"keyword_{category}": f"my{category} $(touch made_by_setting)"
                for category in CATEGORIES}
    settings[EXPLAIN_SETTING] = "1"
    settings.update(changed)
    settings = {name: value for name, value in settings.items() if value is not None}
    return subprocess.run([shell, "-c", node["config"]["script"], "alfred", query], cwd=folder,
                          capture_output=True, timeout=30,
                          env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder,
                               **settings})


def write_stub(path, text=STUB_PROGRAM):
    path.write_text(text)
    path.chmod(0o755)


class InfoPlist(unittest.TestCase):
    def setUp(self):
        self.workflow = load_workflow()
        self.nodes = {node["uid"]: node for node in self.workflow["objects"]}

    def test_describes_the_workflow_with_the_project_version(self):
        project = re.search(r"project\(review-search VERSION (\S+)",
                            (ROOT / "CMakeLists.txt").read_text())
        self.assertEqual(self.workflow["version"], project.group(1))
        self.assertEqual(self.workflow["name"], "Review Search")
        self.assertRegex(self.workflow["bundleid"], r"^[a-z]+(\.[a-z-]+)+$")
        for key in ("description", "createdby", "readme"):
            self.assertTrue(self.workflow[key].strip(), key)
        self.assertFalse(self.workflow["disabled"])
        self.assertEqual(self.workflow["webaddress"], "")  # set when packaging

    def test_readme_is_markdown_naming_keywords_keys_and_diagnostics(self):
        readme = self.workflow["readme"]
        self.assertRegex(readme, r"^# \S")
        for text in [f"`{keyword}`" for keyword in CATEGORIES] + [
                "Configure Workflow", "↩", "⌘↩", "`REVIEW_SEARCH_DEBUG`", "empty list"]:
            self.assertIn(text, readme)

    def test_one_script_filter_per_category_runs_the_bundled_program_once_typing_pauses(self):
        filters = script_filters(self.workflow)
        self.assertEqual(sorted(filters), sorted(CATEGORIES))
        # "Argument Optional": the keyword alone runs the script too, for the row that asks for
        # the words.
        expected = {"withspace": True, "argumenttype": 1, "scriptargtype": 1,
                    "alfredfiltersresults": False, "queuemode": 2, "queuedelaymode": 1,
                    "queuedelayimmediatelyinitially": False, "runningsubtext": "Searching…"}
        for category, node in filters.items():
            with self.subTest(category=category):
                config = node["config"]
                self.assertEqual(node["version"], 3)
                self.assertEqual({key: config.get(key) for key in expected}, expected)
                self.assertNotIn("queuedelaycustom", config)  # read with a custom delay only
                self.assertIn(config["type"], SHELLS)
                # The category is fixed in the script, whatever keyword the user chose.
                self.assertIn(f"./review-search {category} ", config["script"])
                self.assertNotIn("keyword", config["script"])
                self.assertTrue(config["title"])

    def test_keywords_are_required_trimmed_text_settings_defaulting_to_the_categories(self):
        settings = [entry for entry in self.workflow["userconfigurationconfig"]
                    if entry["variable"] not in CHECKBOXES]
        variables = [entry["variable"] for entry in settings]
        self.assertEqual(len(set(variables)), len(variables))
        filters = script_filters(self.workflow)
        self.assertEqual(sorted(node["config"]["keyword"] for node in filters.values()),
                         sorted(f"{{var:{variable}}}" for variable in variables))
        for entry in settings:
            with self.subTest(variable=entry["variable"]):
                self.assertEqual(entry["type"], "textfield")
                self.assertTrue(entry["label"] and entry["description"])
                config = entry["config"]
                self.assertIn(config["default"], CATEGORIES)
                self.assertEqual((config["required"], config["trim"]), (True, True))

    def test_keeping_the_connection_open_is_a_checkbox_on_by_default(self):
        [entry] = [entry for entry in self.workflow["userconfigurationconfig"]
                   if entry["variable"] == KEEP_SETTING]
        self.assertEqual(entry["type"], "checkbox")
        self.assertEqual(entry["config"], {"default": True, "required": False,
                                           "text": "Keep the connection open between searches"})
        self.assertTrue(entry["label"] and entry["description"])
        self.assertIn(f"**{entry['config']['text']}**", self.workflow["readme"])

    def test_saying_why_a_search_found_nothing_is_a_checkbox_off_by_default(self):
        entries = [entry for entry in self.workflow["userconfigurationconfig"]
                   if entry["variable"] == EXPLAIN_SETTING]
        self.assertEqual(len(entries), 1)
        entry = entries[0]
        self.assertEqual(entry["type"], "checkbox")
        self.assertEqual(entry["config"], {"default": False, "required": False,
                                           "text": "Say why a search found nothing"})
        self.assertTrue(entry["label"] and entry["description"])
        self.assertIn(f"**{entry['config']['text']}**", self.workflow["readme"])

    def test_return_opens_the_row_arg_and_command_return_copies_it(self):
        for category, node in script_filters(self.workflow).items():
            with self.subTest(category=category):
                links = {link["modifiers"]: link
                         for link in self.workflow["connections"][node["uid"]]}
                self.assertEqual(sorted(links), [0, COMMAND_KEY])
                self.assertEqual(links[0]["modifiersubtext"], "")
                self.assertEqual(links[COMMAND_KEY]["modifiersubtext"], "Copy the address")
                self.assertFalse(any(link["vitoclose"] for link in links.values()))
                action = self.nodes[links[0]["destinationuid"]]
                self.assertEqual(action["type"], "alfred.workflow.action.openurl")
                self.assertEqual(action["config"]["url"], "{query}")
                self.assertEqual(action["config"]["browser"], "")
                output = self.nodes[links[COMMAND_KEY]["destinationuid"]]
                self.assertEqual((output["type"], output["version"]),
                                 ("alfred.workflow.output.clipboard", 3))
                self.assertEqual(output["config"], {"clipboardtext": "{query}",
                                                    "autopaste": False, "transient": False})

    def test_nodes_have_unique_upper_case_uuids_and_a_place_on_the_canvas(self):
        uids = [node["uid"] for node in self.workflow["objects"]]
        self.assertEqual(len(set(uids)), len(uids))
        for uid in uids:
            self.assertRegex(uid, UUID)
            self.assertEqual(set(self.workflow["uidata"][uid]), {"xpos", "ypos"})
        self.assertLessEqual(set(self.workflow["connections"]), set(uids))
        self.assertEqual(set(self.workflow["uidata"]), set(uids))

    def test_each_filter_shows_its_category_icon_and_no_icon_names_a_missing_node(self):
        for category, node in script_filters(self.workflow).items():
            with self.subTest(category=category):
                self.assertEqual((ROOT / "workflow" / f"{node['uid']}.png").read_bytes(),
                                 (ROOT / "imgs" / f"{category}.png").read_bytes())
        named = {path.stem for path in (ROOT / "workflow").glob("*.png")
                 if UUID.fullmatch(path.stem)}
        self.assertLessEqual(named, set(self.nodes))


class FilterScript(unittest.TestCase):
    """Whatever is typed reaches the program as plain text: the category, then the query."""

    HOSTILE_QUERIES = [
        'a "b" c', "it's", "$(touch made_by_substitution)", "`touch made_by_backticks`", "`id`",
        "*", "; rm -rf", "; touch made_by_semicolon", "| touch made_by_pipe",
        "&& touch made_by_and", "> redirected", "trailing\\", "$HOME $1 $0 ${PATH}", "-n",
        "  spaced   out  ", "two\nlines",
    ]

    def test_hostile_queries_arrive_as_the_single_search_argument(self):
        filters = script_filters(load_workflow())
        for keyword in CATEGORIES:
            for query in self.HOSTILE_QUERIES:
                with self.subTest(keyword=keyword, query=query), \
                        tempfile.TemporaryDirectory() as folder:
                    write_stub(Path(folder) / "review-search")
                    (Path(folder) / "bystander").write_text("")
                    result = run_filter(filters[keyword], query, folder)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout.split(b"\0"),
                                     [keyword.encode(), query.encode(), b""])
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(sorted(os.listdir(folder)), ["bystander", "review-search"])

    def assertEveryFilterPasses(self, setting_name, stub, cases):
        """Each filter's script hands the checkbox `setting_name` to the program as `stub`
        writes it: `cases` maps a setting (None: unset) to what the program gets."""
        filters = script_filters(load_workflow())
        for keyword in CATEGORIES:
            for setting, passed in cases.items():
                with self.subTest(keyword=keyword, setting=setting), \
                        tempfile.TemporaryDirectory() as folder:
                    write_stub(Path(folder) / "review-search", stub)
                    result = run_filter(filters[keyword], "some words", folder,
                                        **{setting_name: setting})
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout.split(b"\0"),
                                     [keyword.encode(), b"some words", passed, b""])
                    self.assertEqual(sorted(os.listdir(folder)), ["review-search"])

    def test_every_filter_passes_the_checkbox_as_review_search_explain(self):
        # Alfred sets "1" ticked and "0" not; a workflow from before the setting has none.
        cases = {"1": b"1", "0": b"0", None: b"0", "": b"0",
                 "1 $(touch made_by_setting) `touch made_by_backticks`":
                     b"1 $(touch made_by_setting) `touch made_by_backticks`"}
        self.assertEveryFilterPasses(EXPLAIN_SETTING, EXPLAIN_STUB_PROGRAM, cases)

    def test_every_filter_asks_for_the_prompt_and_hands_the_keyword_alone_as_one_empty_word(self):
        # Whatever the workflow's variables say: the row for the keyword alone is the
        # workflow's, not a setting.
        filters = script_filters(load_workflow())
        for keyword in CATEGORIES:
            for query in ("", "some words"):
                for setting in (None, "0"):
                    with self.subTest(keyword=keyword, query=query, setting=setting), \
                            tempfile.TemporaryDirectory() as folder:
                        write_stub(Path(folder) / "review-search", PROMPT_STUB_PROGRAM)
                        result = run_filter(filters[keyword], query, folder,
                                            REVIEW_SEARCH_PROMPT=setting)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(result.stdout.split(b"\0"),
                                         [keyword.encode(), query.encode(), b"1", b""])

    def test_every_filter_passes_the_connection_checkbox_on_unless_unticked(self):
        # The box is on by default: a workflow from before the setting keeps the connection.
        # The program takes exactly "1".
        cases = {"1": b"1", "0": b"0", None: b"1", "": b"1",
                 "1 $(touch made_by_setting)": b"1 $(touch made_by_setting)"}
        self.assertEveryFilterPasses(KEEP_SETTING, KEEP_STUB_PROGRAM, cases)


def run_package(*args, **settings):
    """scripts/package with the given arguments and settings, and no other packaging setting."""
    env = {name: value for name, value in os.environ.items()
           if name not in ("WEBADDRESS", "SIGN_IDENTITY", "NOTARY_PROFILE", "SEARCH_HOST",
                           "SITE_DOMAIN", "ROW_TYPE")}
    return subprocess.run([PACKAGE, *map(str, args)], capture_output=True, timeout=60,
                          env={**env, **settings})


class Package(unittest.TestCase):
    """The package around a stand-in program, made through the test-only option."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.program = self.folder / "program"
        write_stub(self.program)

    def package(self, **settings):
        result = run_package("--binary", self.program, "--test-stand-in",
                             "--out", self.folder / "dist", **settings)
        self.assertEqual(result.returncode, 0, result.stderr)
        archive = zipfile.ZipFile(self.folder / "dist" / "review-search.alfredworkflow")
        self.addCleanup(archive.close)
        return archive

    def test_holds_exactly_the_workflow_files_with_the_program_runnable(self):
        archive = self.package()
        entries = {entry.filename: entry for entry in archive.infolist()}
        filter_icons = {f"{node['uid']}.png" for node in script_filters(load_workflow()).values()}
        self.assertEqual(set(entries), {"info.plist", "icon.png", *CATEGORY_ICONS,
                                        "review-search", *filter_icons})
        sources = {"info.plist": WORKFLOW_PLIST, "icon.png": ROOT / "workflow" / "icon.png",
                   "review-search": self.program,
                   **{name: ROOT / "workflow" / name for name in filter_icons}}
        for name, entry in entries.items():
            with self.subTest(name=name):
                source = sources.get(name, ROOT / name)
                self.assertEqual(archive.read(name), source.read_bytes())
                mode = entry.external_attr >> 16
                self.assertEqual(mode & 0o170000, 0o100000)  # a regular file
                self.assertEqual(bool(mode & 0o111), name == "review-search")

    def test_unpacked_workflow_runs_the_program_its_filters_name(self):
        archive = self.package()
        unpacked = self.folder / "unpacked"
        for entry in archive.infolist():
            path = Path(archive.extract(entry, unpacked))
            path.chmod((entry.external_attr >> 16) & 0o777)
        filters = script_filters(load_workflow())
        for category in CATEGORIES:
            with self.subTest(category=category):
                result = run_filter(filters[category], "some words", unpacked)
                self.assertEqual(result.stdout, category.encode() + b"\0some words\0")

    def test_webaddress_goes_into_the_packaged_info_plist_only(self):
        address = "https://example.org/review-search?from=alfred#readme"
        packaged = plistlib.loads(self.package(WEBADDRESS=address).read("info.plist"))
        self.assertEqual(packaged, {**load_workflow(), "webaddress": address})

    def test_refuses_a_webaddress_that_is_not_an_https_address(self):
        for address in ["http://example.org/", "example.org", "https://", "https:///path",
                        "ftp://example.org", "javascript:alert(1)", "https://exa mple.org/",
                        "https://example.org/\n", "https://user:secret@example.org/",
                        "https://example.org:99999/", "https://example.org/é"]:
            with self.subTest(address=address):
                self.assert_refused(WEBADDRESS=address)

    def test_refuses_a_row_type_it_cannot_build_into_the_package(self):
        # A program given with --binary was built with its row type already.
        for row_type in ["file", "default", "file:skipcheck", "File", "files", " file",
                         "file;default", "-DX=1"]:
            with self.subTest(row_type=row_type):
                self.assert_refused(ROW_TYPE=row_type)
        # Without --binary, before anything is built.
        self.assertIn(b"ROW_TYPE='files' is refused: it is none of file, file:skipcheck, default",
                      self.assert_refused(binary=False, ROW_TYPE="files").stderr)

    def assert_refused(self, binary=True, **setting):
        """scripts/package refuses the one `setting`, names it and writes nothing."""
        given = ["--binary", self.program, "--test-stand-in"] if binary else []
        result = run_package(*given, "--out", self.folder / "dist", **setting)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(next(iter(setting)).encode(), result.stderr)
        self.assertFalse((self.folder / "dist").exists())
        return result

    def test_stand_in_needs_an_out_folder_other_than_dist(self):
        dist = ROOT / "dist" / "review-search.alfredworkflow"
        before = dist.read_bytes() if dist.exists() else None
        for out in ([], ["--out", ROOT / "dist"], ["--out", ROOT / "workflow" / ".." / "dist"]):
            with self.subTest(out=out):
                result = run_package("--binary", self.program, "--test-stand-in", *out)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(dist.read_bytes() if dist.exists() else None, before)


class MacProgramCheck(unittest.TestCase):
    """Only a universal macOS program with arm64 and x86_64 slices that starts on every Mac from
    macOS 11 is packaged, on any system."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.out = self.folder / "out"

    def package(self, data):
        program = self.folder / "program"
        program.write_bytes(data)
        program.chmod(0o755)
        return run_package("--binary", program, "--out", self.out)

    def test_refuses_every_program_but_a_universal_one_for_both_architectures(self):
        both = universal(mach_o(ARM64), mach_o(X86_64))
        cases = {
            "empty": b"",
            "ELF program": b"\x7fELF\x02\x01\x01" + bytes(4089),
            "script": STUB_PROGRAM.encode(),
            "thin arm64": mach_o(ARM64),
            "thin x86_64": mach_o(X86_64),
            "universal, arm64 only": universal(mach_o(ARM64)),
            "universal, x86_64 only": universal(mach_o(X86_64)),
            "universal 64-bit header, arm64 only": universal(mach_o(ARM64), magic=0xCAFEBABF),
            "universal, no slice": universal(),
            "header cut in its entries": both[:8 + 20 + 10],
            "second slice cut short": both[:4096 * 2 + 100],
            "slices of a library": universal(mach_o(ARM64, MH_DYLIB), mach_o(X86_64, MH_DYLIB)),
            "entry naming a slice of another type": both[:8] + struct.pack(">I", X86_64) + both[12:],
        }
        self.assert_refused({name: (data, b"is not a universal macOS program")
                             for name, data in cases.items()})

    @unittest.skipIf(sys.platform == "darwin", "a Mac checks the program once it has signed it")
    def test_refuses_a_program_that_some_mac_from_macos_11_would_not_start(self):
        self.assert_refused({
            "a libcurl function newer than 7.64.1": (universal(
                program(ARM64, imports=(("_curl_easy_option_by_id", 1),)),
                program(X86_64, signed=False)), b"imports curl_easy_option_by_id"),
            "macOS 12 at least": (universal(program(ARM64), program(X86_64, minos=(12, 0))),
                                  b"its x86_64 slice needs macOS 12.0"),
            "arm64 unsigned": (universal(program(ARM64, signed=False), program(X86_64)),
                               b"its arm64 slice has no code signature"),
        })

    def assert_refused(self, cases):
        """Each case {name: (data, what stderr says)} is refused, with nothing written."""
        for name, (data, message) in cases.items():
            with self.subTest(name):
                result = self.package(data)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertFalse(self.out.exists())

    @unittest.skipIf(sys.platform == "darwin", "codesign signs the program again")
    def test_packages_a_program_that_passes_the_check_as_it_is_off_macos(self):
        for name, (data, signatures) in {
                "as cross-built": (universal(program(X86_64, signed=False), program(ARM64)),
                                   b"the arm64 slice is signed ad hoc by the linker; the x86_64 "
                                   b"slice is unsigned"),
                "fat_arch_64, both signed": (
                    universal(program(ARM64), program(X86_64), magic=0xCAFEBABF),
                    b"the arm64 slice is signed ad hoc by the linker; the x86_64 slice is "
                    b"signed ad hoc by the linker"),
                "and a third slice": (universal(program(ARM64), mach_o(0x01000012),
                                                program(X86_64, signed=False)),
                                      b"the x86_64 slice is unsigned"),
        }.items():
            with self.subTest(name):
                result = self.package(data)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(signatures, result.stderr)
                with zipfile.ZipFile(self.out / "review-search.alfredworkflow") as archive:
                    self.assertEqual(archive.read("review-search"), data)

    @unittest.skipIf(sys.platform == "darwin", "a Mac signs the program")
    def test_refuses_signing_settings_off_macos_before_building(self):
        for settings in ({"SIGN_IDENTITY": "Developer ID Application: X"},
                         {"NOTARY_PROFILE": "profile", "SIGN_IDENTITY": "X"}):
            with self.subTest(settings):
                result = run_package("--out", self.out, **settings)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(b"work on macOS only", result.stderr)
                self.assertFalse(self.out.exists())


def read_png(path):
    """(width, height, bit depth, colour type, rows of bytes) of a non-interlaced PNG."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    chunks, offset = {}, 8
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        crc = struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])[0]
        assert zlib.crc32(kind + body) == crc, f"bad CRC in {kind}"
        chunks.setdefault(kind, []).append(body)
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"][0])
    assert depth == 8 and colour == 6 and interlace == 0, "only 8-bit RGBA is decoded here"
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    return width, height, depth, colour, unfilter(raw, width * 4, height, 4)


def unfilter(raw, stride, height, step):
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride if kind else 0):  # kind 0 stores the row as it is
            left = row[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            else:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                best = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (row[i] + best) & 0xFF
        rows.append(bytes(row))
        previous = row
    return rows


class Icons(unittest.TestCase):
    def test_icons_are_distinct_256_square_rgba_pngs_on_a_transparent_ground(self):
        pictures = []
        for name in ICONS:
            with self.subTest(icon=name):
                width, height, depth, colour, rows = read_png(ROOT / name)
                self.assertEqual((width, height, depth, colour), (256, 256, 8, 6))
                alphas = [row[x * 4 + 3] for row in rows for x in range(width)]
                for corner in (0, width - 1, len(alphas) - width, len(alphas) - 1):
                    self.assertEqual(alphas[corner], 0)
                opaque = sum(a == 255 for a in alphas)
                edges = sum(0 < a < 255 for a in alphas)
                self.assertGreater(opaque, len(alphas) // 5)  # a figure, not a speck
                self.assertGreater(edges, 500)  # anti-aliased edges
                pictures.append(b"".join(rows))
        self.assertEqual(len(set(pictures)), len(ICONS))


if __name__ == "__main__":
    unittest.main()
