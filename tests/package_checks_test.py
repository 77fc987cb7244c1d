"""scripts/package_checks.py: the check of a Mac program from its bytes (small Mach-O files
built here), the libcurl 7.64.1 list it reads, the text stubs and the Zig pin."""

import hashlib
import struct
import tempfile
import unittest
from pathlib import Path

import package_checks as checks
from support.harness import ROOT
from support.mach_o import (
    ARM64, CS_ADHOC, LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB,
    LC_VERSION_MIN_MACOSX, LIBCURL, MH_DYLDLINK, PLATFORM_IOS, SHA1, SYSTEM, X86_64, program,
    universal)

FLOOR = checks.libcurl_floor()
SHARED_TABLE = ROOT.parent / "shared" / "macos" / "libcurl-functions.tsv"
FRAMEWORK = "/System/Library/Frameworks/Security.framework/Versions/A/Security"


def cross_built(arm64=None, x86_64=None):
    """A universal program as the Zig build makes it, arm64 signed and x86_64 not, with the
    given changes to either slice."""
    return universal(program(ARM64, **(arm64 or {})),
                     program(X86_64, **{"signed": False, **(x86_64 or {})}))


def altered(data, slice_index, offset):
    """data with one byte of a slice flipped, offset bytes into it."""
    start = struct.unpack_from(">I", data, 8 + 20 * slice_index + 8)[0]
    changed = bytearray(data)
    changed[start + offset] ^= 1
    return bytes(changed)


class MacProgram(unittest.TestCase):
    def test_accepts_programs_that_start_on_every_mac_from_macos_11(self):
        cases = {
            "as Zig builds it": cross_built(),
            "both signed, SHA-1 hashes": universal(program(ARM64, hash_type=SHA1),
                                                   program(X86_64, hash_type=SHA1)),
            "16 KiB pages, as arm64 linkers write": cross_built({"page_shift": 14}),
            "signed with an identity": cross_built({"signature_flags": 0}),
            "LC_VERSION_MIN_MACOSX 10.15": cross_built(
                x86_64={"version_command": LC_VERSION_MIN_MACOSX, "minos": (10, 15)}),
            "macOS 10.13 and a weak framework": cross_built({"minos": (10, 13), "libraries": (
                (LC_LOAD_DYLIB, LIBCURL), (LC_LOAD_WEAK_DYLIB, FRAMEWORK)),
                "imports": (("_curl_global_init", 1), ("_SecTrustEvaluate", 2))}),
            "fat_arch_64 header": universal(program(ARM64), program(X86_64, signed=False),
                                            magic=0xCAFEBABF),
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assertEqual(checks.mac_program_problems(data, FLOOR), [])

    def test_refuses_what_would_keep_a_mac_from_starting_it_naming_the_fault(self):
        libcurl_and_system = ((LC_LOAD_DYLIB, LIBCURL), (LC_LOAD_DYLIB, SYSTEM))
        cases = [
            ("macOS 12 at least", cross_built({"minos": (12, 0)}),
             "its arm64 slice needs macOS 12.0; it must start on macOS 11.0"),
            ("macOS 11.0.1 at least", cross_built(x86_64={"minos": (11, 0, 1)}),
             "its x86_64 slice needs macOS 11.0.1"),
            ("LC_VERSION_MIN_MACOSX 12.3", cross_built(
                {"version_command": LC_VERSION_MIN_MACOSX, "minos": (12, 3)}),
             "its arm64 slice needs macOS 12.3"),
            ("no minimum macOS", cross_built(x86_64={"version_command": None}),
             "its x86_64 slice names no minimum macOS"),
            ("built for iOS", cross_built({"platform": PLATFORM_IOS}),
             "its arm64 slice is built for iOS, not macOS"),
            ("Homebrew's libcurl", cross_built({"libraries": (
                (LC_LOAD_DYLIB, "/opt/homebrew/opt/curl/lib/libcurl.4.dylib"),
                (LC_LOAD_DYLIB, SYSTEM))}),
             "its arm64 slice loads /opt/homebrew/opt/curl/lib/libcurl.4.dylib, which other "
             "Macs lack"),
            ("a library beside the program", cross_built(x86_64={"libraries": (
                (LC_LOAD_DYLIB, LIBCURL), (LC_LOAD_DYLIB, "@rpath/libz.1.dylib"))}),
             "its x86_64 slice loads @rpath/libz.1.dylib"),
            ("a path out of /usr/lib", cross_built({"libraries": (
                (LC_LOAD_DYLIB, LIBCURL),
                (LC_LOAD_DYLIB, "/usr/lib/../../opt/local/lib/libz.dylib"))}),
             "loads /usr/lib/../../opt/local/lib/libz.dylib"),
            ("a re-exported library", cross_built({"libraries": (
                *libcurl_and_system, (LC_REEXPORT_DYLIB, "/usr/local/lib/libssl.dylib"))}),
             "loads /usr/local/lib/libssl.dylib"),
            ("arm64 unsigned", cross_built({"signed": False}),
             "its arm64 slice has no code signature"),
            ("arm64 changed after signing", altered(cross_built(), 0, 4096 + 5),
             "the hash of page 1 (bytes 4096 to 8192) does not match the file"),
            ("x86_64 changed after signing", altered(
                universal(program(ARM64), program(X86_64)), 1, 3 * 4096 + 3),
             "its x86_64 slice's code signature CodeDirectory: the hash of page 3"),
            ("signature short of the bytes before it", cross_built({"code_limit": 8192}),
             "covers 8192 bytes, but the signature starts at"),
            ("curl_easy_option_by_id (7.73.0)", cross_built({"imports": (
                ("_curl_easy_init", 1), ("_curl_easy_option_by_id", 1))}),
             "its arm64 slice imports curl_easy_option_by_id from /usr/lib/libcurl.4.dylib, "
             "which libcurl 7.64.1 (macOS 11) lacks"),
            ("curl_easy_header (7.83.0) through a weak load", cross_built(x86_64={
                "libraries": ((LC_LOAD_WEAK_DYLIB, LIBCURL), (LC_LOAD_DYLIB, SYSTEM)),
                "imports": (("_curl_easy_header", 1),)}),
             "its x86_64 slice imports curl_easy_header"),
            ("a function libcurl never had", cross_built({"imports": (("_curl_easy_guess", 1),)}),
             "imports curl_easy_guess from /usr/lib/libcurl.4.dylib"),
            ("libcurl under another name", cross_built({"libraries": (
                (LC_LOAD_DYLIB, "/usr/lib/libcurl.dylib"),), "imports": (("_curl_ws_send", 1),)}),
             "imports curl_ws_send from /usr/lib/libcurl.dylib"),
            ("an ordinal past the libraries", cross_built({"imports": (("_inflate", 5),)}),
             "imports inflate from library 5, which the program does not load"),
            ("a flat lookup", cross_built({"imports": (("_curl_easy_init", 0xFE),)}),
             "imports curl_easy_init from whatever library has it"),
            ("a flat namespace", cross_built({"flags": MH_DYLDLINK}),
             "its arm64 slice is linked with a flat namespace"),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                problems = checks.mac_program_problems(data, FLOOR)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])

    def test_refuses_load_commands_that_overrun_their_slice(self):
        data = bytearray(cross_built())
        start = struct.unpack_from(">I", data, 16)[0]
        struct.pack_into("<I", data, start + 20, 1 << 20)  # sizeofcmds
        problems = checks.mac_program_problems(bytes(data), FLOOR)
        self.assertEqual(problems, ["its arm64 slice is malformed: its load commands run past "
                                    "the slice"])

    def test_says_how_each_slice_is_signed(self):
        for flags, arm64 in ((CS_ADHOC, "signed ad hoc"), (0, "signed with an identity"),
                             (None, "signed ad hoc by the linker")):
            with self.subTest(arm64):
                changes = {} if flags is None else {"signature_flags": flags}
                self.assertEqual(checks.signatures_text(cross_built(changes)),
                                 f"the arm64 slice is {arm64}; the x86_64 slice is unsigned")


class LibcurlFloor(unittest.TestCase):
    @unittest.skipUnless(SHARED_TABLE.exists(), f"{SHARED_TABLE} is not there")
    def test_list_is_the_table_of_versions_up_to_7_64_1(self):
        def version(text):
            return tuple(int(part) for part in text.split("."))
        rows = [line.split("\t") for line in SHARED_TABLE.read_text().splitlines()[1:] if line]
        self.assertEqual(FLOOR, {name for name, added in rows if version(added) <= (7, 64, 1)})

    def test_list_has_the_old_functions_and_not_the_new(self):
        self.assertLessEqual({"curl_easy_init", "curl_easy_setopt", "curl_version_info",
                              "curl_url", "curl_easy_upkeep"}, FLOOR)
        self.assertFalse({"curl_easy_option_by_id", "curl_easy_header", "curl_url_strerror",
                          "curl_multi_poll"} & FLOOR)


class Stubs(unittest.TestCase):
    STUBS = sorted((ROOT / "cmake" / "macos-stubs").glob("*.tbd"))

    def test_committed_stubs_name_the_system_libraries_and_libcurl_7_64_1_functions(self):
        libraries = {}
        for stub in self.STUBS:
            library, symbols = checks.stub_exports(stub.read_text())
            libraries[library] = symbols
        self.assertEqual(sorted(libraries), ["/usr/lib/libcurl.4.dylib", "/usr/lib/libz.1.dylib"])
        curl = {symbol.removeprefix("_") for symbol in libraries["/usr/lib/libcurl.4.dylib"]}
        self.assertTrue(curl)
        self.assertLessEqual(curl, FLOOR)

    def test_stub_must_list_exactly_what_the_program_imports(self):
        stub = ("--- !tapi-tbd\ninstall-name:    '/usr/lib/libcurl.4.dylib'\nexports:\n"
                "  - targets:         [ x86_64-macos, arm64-macos ]\n"
                "    symbols:         [ {} ]\n...\n")
        data = cross_built(x86_64={"imports": (("_curl_easy_init", 1), ("_curl_easy_cleanup", 1))})
        cases = {
            "exact": ("_curl_easy_cleanup, _curl_easy_init,\n  _curl_easy_perform", []),
            "one more": ("_curl_easy_cleanup, _curl_easy_init, _curl_easy_perform,"
                         " _curl_easy_reset",
                         ["libcurl.tbd lists _curl_easy_reset, which the program does not import"]),
            "one fewer": ("_curl_easy_init, _curl_easy_perform",
                          ["libcurl.tbd lacks _curl_easy_cleanup, which the program imports"]),
        }
        for name, (symbols, expected) in cases.items():
            with self.subTest(name):
                problems = checks.stub_problems(data, {"libcurl.tbd": stub.replace("{}", symbols)})
                self.assertEqual([problem.split(": take")[0] for problem in problems], expected)


class ZigPin(unittest.TestCase):
    def test_only_the_file_with_the_pinned_digest_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            zig = Path(folder) / "zig"
            zig.write_bytes(b"zig 0.11.0")
            pinned = hashlib.sha256(b"zig 0.11.0").hexdigest()
            self.assertIsNone(checks.zig_problem(zig, pinned))
            zig.write_bytes(b"zig 0.11.0, altered")
            self.assertEqual(checks.zig_problem(zig, pinned),
                             f"{zig} is not the pinned Zig: its SHA-256 is "
                             f"{hashlib.sha256(b'zig 0.11.0, altered').hexdigest()}, not {pinned}")
            zig.unlink()
            self.assertRegex(checks.zig_problem(zig, pinned), f"^there is no Zig at {zig} ")

    def test_pin_names_the_binary_that_npm_ci_installs(self):
        digest, path = (ROOT / "cmake" / "zig" / "zig.sha256").read_text().split()
        self.assertRegex(digest, "^[0-9a-f]{64}$")
        package = path.split("/")[1:3]
        self.assertIn(f'"node_modules/{"/".join(package)}"',
                      (ROOT / "cmake" / "zig" / "package-lock.json").read_text())
        self.assertIn(f'ZIG="$ZIG_DIR/{path}"', (ROOT / "scripts" / "package").read_text())


if __name__ == "__main__":
    unittest.main()
