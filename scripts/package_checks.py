"""The checks and the archive of scripts/package, in Python so that they run the same on every
system. Run as `python3 scripts/package_checks.py <command> ...`:

  settings ROOT OUT STAND_IN BINARY_GIVEN
                               refuses a bad WEBADDRESS, a ROW_TYPE that is none of the three
                               or is set with --binary, and a stand-in package bound for dist/
  zig PATH                     refuses a Zig binary other than the pinned one (cmake/zig/)
  mac-program [--structure] PATH
                               refuses a program that would not start on every Mac from
                               macOS 11; with --structure, one that is no universal program
  signatures PATH              says how each slice of a universal program is signed
  stubs PROGRAM STUB...        refuses text stubs (.tbd) that list other functions than the
                               program imports from their library
  archive ROOT PROGRAM TARGET  writes the workflow's package

The Mac program is judged from its own bytes, wherever it was built: a universal file with a
64-bit arm64 and x86_64 program; no slice asking for more than macOS 11.0; libraries loaded from
the system only; on arm64, a code signature whose page hashes match the file (Apple silicon
runs nothing unsigned); and no libcurl function that macOS 11's libcurl 7.64.1 lacks, since dyld
refuses to start a program that imports a missing symbol.
"""

import hashlib
import os
import plistlib
import re
import struct
import sys
import zipfile
from pathlib import Path
from urllib.parse import urlsplit

ROOT = Path(__file__).resolve().parent.parent
# The libcurl functions that libcurl 7.64.1 has, one a line; '#' starts a comment.
LIBCURL_FLOOR = ROOT / "cmake" / "macos-stubs" / "libcurl-7.64.1-functions.txt"
# The pinned Zig binary's SHA-256, in the form sha256sum writes and reads.
ZIG_PIN = ROOT / "cmake" / "zig" / "zig.sha256"
OLDEST_MACOS = (11, 0, 0)  # the first macOS with Apple silicon
SYSTEM_LIBRARIES = ("/usr/lib/", "/System/Library/")


class Refused(Exception):
    """What makes a file no program that this package can hold."""


def fail(message):
    sys.exit(f"scripts/package: {message}")


def webaddress_problem(value):
    """Why value is neither empty nor a plain https address, or None."""
    if value == "":
        return None
    if any(not "!" <= c <= "~" for c in value):
        return "it holds a space, a control character or a character outside ASCII"
    parts = urlsplit(value)
    try:
        parts.port
    except ValueError:
        return "its port is not a number from 0 to 65535"
    if parts.scheme != "https" or not parts.hostname:
        return "it is not an https:// address with a host"
    if parts.username is not None:
        return "it holds credentials"
    return None


# The rows' types that the build takes (cmake/RowType.cmake).
ROW_TYPES = ("file", "file:skipcheck", "default")


def row_type_problem(value, binary_given):
    """Why ROW_TYPE's value cannot be built into this package, or None."""
    if value == "":
        return None
    if value not in ROW_TYPES:
        return f"it is none of {', '.join(ROW_TYPES)}"
    if binary_given:
        return ("the program given with --binary keeps the row type it was built with; "
                "build it with -DROW_TYPE instead")
    return None


def zig_problem(path, expected):
    """Why the file at path is not the Zig binary whose SHA-256 is expected, or None."""
    try:
        digest = hashlib.sha256(Path(path).read_bytes()).hexdigest()
    except OSError as error:
        return f"there is no Zig at {path} ({error.strerror})"
    if digest != expected:
        return f"{path} is not the pinned Zig: its SHA-256 is {digest}, not {expected}"
    return None


# The universal file.

FAT_MAGIC, FAT_MAGIC_64 = 0xCAFEBABE, 0xCAFEBABF  # big-endian, whatever the slices hold
MH_MAGIC_64 = 0xFEEDFACF  # a 64-bit slice's own header, little-endian on both architectures
MH_EXECUTE = 2
MH_TWOLEVEL = 0x80
CPU_TYPES = {0x0100000C: "arm64", 0x01000007: "x86_64", 7: "i386", 12: "arm", 18: "ppc"}
SUBTYPES = {("arm64", 2): "arm64e", ("x86_64", 8): "x86_64h"}
NEEDED = ("arm64", "x86_64")
# The slices that a Mac from macOS 11 may run, each of which the check holds to its rules;
# Apple silicon runs nothing unsigned.
RUN_BY_MACS = ("arm64", "arm64e", "x86_64", "x86_64h")
SIGNATURE_NEEDED = ("arm64", "arm64e")


def universal_slices(data):
    """The slices of a universal macOS program as {architecture: bytes}, arm64 and x86_64
    among them; raises Refused naming why data is not one."""
    if len(data) < 8:
        raise Refused("the file is too short for a Mach-O header")
    magic, count = struct.unpack_from(">II", data)
    if magic not in (FAT_MAGIC, FAT_MAGIC_64):
        kinds = {b"\x7fELF": "an ELF program, as Linux runs", b"\xcf\xfa\xed\xfe":
                 "a Mach-O file for one architecture only", b"#!": "a script"}
        kind = next((text for start, text in kinds.items() if data.startswith(start)), None)
        raise Refused(f"it is {kind}" if kind else "it has no Mach-O header")
    entry = ">IIIII" if magic == FAT_MAGIC else ">IIQQII"  # fat_arch or fat_arch_64
    if count == 0 or 8 + count * struct.calcsize(entry) > len(data):
        raise Refused("its universal header is empty or cut short")
    slices = {}
    for index in range(count):
        cputype, subtype, offset, size = struct.unpack_from(
            entry, data, 8 + index * struct.calcsize(entry))[:4]
        name = CPU_TYPES.get(cputype, f"CPU type {cputype:#x}")
        name = SUBTYPES.get((name, subtype & 0xFFFFFF), name)
        if size < 32 or offset + size > len(data):
            raise Refused(f"its {name} slice lies outside the file")
        slice_magic, slice_cputype, _, filetype = struct.unpack_from("<IIII", data, offset)
        if slice_magic != MH_MAGIC_64 or slice_cputype != cputype:
            raise Refused(f"its {name} slice is not a 64-bit Mach-O file for {name}")
        if filetype != MH_EXECUTE:
            raise Refused(f"its {name} slice is not a program")
        slices[name] = data[offset:offset + size]
    missing = [name for name in NEEDED if name not in slices]
    if missing:
        raise Refused(f"it holds {' and '.join(slices)} but no {' and no '.join(missing)}")
    return slices


# One slice: its load commands, the libraries it loads and the symbols it imports from them.

LC_SYMTAB = 0x2
LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB = 0xC, 0x80000018, 0x8000001F
LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB = 0x20, 0x80000023
DYLIB_COMMANDS = (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB,
                  LC_LOAD_UPWARD_DYLIB)  # each takes the next library ordinal
LC_VERSION_MIN_MACOSX, LC_BUILD_VERSION = 0x24, 0x32
LC_CODE_SIGNATURE = 0x1D
PLATFORMS = {1: "macOS", 2: "iOS", 3: "tvOS", 4: "watchOS", 6: "Mac Catalyst",
             7: "the iOS simulator"}
SPECIAL_ORDINALS = {0: "the program itself", 0xFE: "whatever library has it (flat lookup)",
                    0xFF: "the main program"}


def c_string(data, offset, end):
    """The NUL-ended string at offset, which must end before end."""
    stop = data.find(b"\0", offset, end)
    if offset >= end or stop < 0:
        raise Refused("a name runs past its table")
    return data[offset:stop].decode("utf-8", "replace")


def load_commands(image):
    """The slice's load commands as (cmd, bytes) pairs, checked to lie in their stated room."""
    ncmds, sizeofcmds = struct.unpack_from("<II", image, 16)
    offset, end = 32, 32 + sizeofcmds
    if end > len(image):
        raise Refused("its load commands run past the slice")
    commands = []
    for _ in range(ncmds):
        if offset + 8 > end:
            raise Refused("its load commands run past their stated size")
        cmd, size = struct.unpack_from("<II", image, offset)
        if size < 8 or size % 8 or offset + size > end:
            raise Refused(f"its load command {cmd:#x} has a bad size")
        commands.append((cmd, image[offset:offset + size]))
        offset += size
    return commands


def version(packed):
    """A Mach-O version, xxxx.yy.zz in nibbles, as a tuple."""
    return packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF


def version_text(numbers):
    return ".".join(map(str, numbers[:2] if numbers[2] == 0 else numbers))


def dylib_path(command):
    (name_offset,) = struct.unpack_from("<I", command, 8)
    return c_string(command, name_offset, len(command))


def imports(image, commands):
    """The undefined external symbols of the symbol table as (name, library, source) triples:
    library is the path of the library their two-level ordinal names, or None for an ordinal
    that names none; source says where the symbol comes from either way. The symbol table lists
    the imports whether the binds are dyld info or chained fixups."""
    libraries = [dylib_path(command) for cmd, command in commands if cmd in DYLIB_COMMANDS]
    found = []
    for cmd, command in commands:
        if cmd != LC_SYMTAB:
            continue
        symoff, nsyms, stroff, strsize = struct.unpack_from("<4I", command, 8)
        if symoff + 16 * nsyms > len(image) or stroff + strsize > len(image):
            raise Refused("its symbol table runs past the slice")
        for index in range(nsyms):
            strx, kind, _, desc, _ = struct.unpack_from("<IBBHQ", image, symoff + 16 * index)
            if kind & 0xE0 or kind & 0x0E or not kind & 1:
                continue  # a debugging entry, a defined symbol or a private one
            name = c_string(image, stroff + strx, stroff + strsize)
            ordinal = desc >> 8
            if ordinal in SPECIAL_ORDINALS:
                found.append((name, None, SPECIAL_ORDINALS[ordinal]))
            elif ordinal > len(libraries):
                found.append((name, None, f"library {ordinal}, which the program does not load"))
            else:
                found.append((name, libraries[ordinal - 1], libraries[ordinal - 1]))
    return found


def is_libcurl(path):
    return re.search(r"/libcurl(\.\d+)*\.dylib$", path) is not None


def libcurl_floor(path=LIBCURL_FLOOR):
    """The functions of libcurl 7.64.1, from the list kept beside the stubs."""
    lines = (line.split("#", 1)[0].strip() for line in Path(path).read_text().splitlines())
    return frozenset(line for line in lines if line)


def minimum_macos_problems(name, commands):
    problems, stated = [], False
    for cmd, command in commands:
        if cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", command, 8)
        elif cmd == LC_VERSION_MIN_MACOSX:
            platform, minos = 1, struct.unpack_from("<I", command, 8)[0]
        else:
            continue
        stated = True
        if platform != 1:
            problems.append(f"its {name} slice is built for "
                            f"{PLATFORMS.get(platform, f'platform {platform}')}, not macOS")
        elif version(minos) > OLDEST_MACOS:
            problems.append(f"its {name} slice needs macOS {version_text(version(minos))}; "
                            f"it must start on macOS {version_text(OLDEST_MACOS)}")
    if not stated:
        problems.append(f"its {name} slice names no minimum macOS (no LC_BUILD_VERSION)")
    return problems


def library_problems(name, commands):
    problems = []
    for cmd, command in commands:
        if cmd in DYLIB_COMMANDS:
            path = dylib_path(command)
            if not path.startswith(SYSTEM_LIBRARIES) or ".." in path.split("/"):
                problems.append(f"its {name} slice loads {path}, which other Macs lack: only "
                                f"libraries under {' or '.join(SYSTEM_LIBRARIES)} are on every Mac")
    return problems


def import_problems(name, image, commands, floor):
    flags = struct.unpack_from("<I", image, 24)[0]
    if not flags & MH_TWOLEVEL:
        return [f"its {name} slice is linked with a flat namespace: its imports name no library"]
    problems = []
    for symbol, library, source in imports(image, commands):
        function = symbol[1:] if symbol.startswith("_") else symbol
        if library is None:
            problems.append(f"its {name} slice imports {function} from {source}")
        elif is_libcurl(library) and function not in floor:
            problems.append(f"its {name} slice imports {function} from {library}, which "
                            "libcurl 7.64.1 (macOS 11) lacks: dyld would not start the program "
                            "there")
    return problems


def slice_problems(name, image, floor):
    """What keeps one slice from starting on every Mac from macOS 11, as sentences."""
    try:
        commands = load_commands(image)
        problems = minimum_macos_problems(name, commands) + library_problems(name, commands)
        problems += import_problems(name, image, commands, floor)
        signature = [command for cmd, command in commands if cmd == LC_CODE_SIGNATURE]
        if signature:
            problems += [f"its {name} slice's code signature {problem}"
                         for problem in signature_problems(image, signature[0])]
        elif name in SIGNATURE_NEEDED:
            problems.append(f"its {name} slice has no code signature: Apple silicon runs "
                            "nothing unsigned")
        return problems
    except (Refused, struct.error) as error:
        return [f"its {name} slice is malformed: {error}"]


def mac_program_problems(data, floor):
    """Why data would not start on every Mac from macOS 11, as sentences; raises Refused
    when it is not a universal macOS program at all."""
    slices = universal_slices(data)
    return [problem for name, image in slices.items() if name in RUN_BY_MACS
            for problem in slice_problems(name, image, floor)]


# Code signatures: the SuperBlob that LC_CODE_SIGNATURE points to, big-endian throughout.

CSMAGIC_EMBEDDED_SIGNATURE, CSMAGIC_CODEDIRECTORY = 0xFADE0CC0, 0xFADE0C02
CODE_DIRECTORY_SLOTS = (0, 0x1000, 0x1001, 0x1002, 0x1003, 0x1004)  # the first, alternates
CS_ADHOC, CS_LINKER_SIGNED = 0x2, 0x20000
HASHES = {1: ("sha1", 20), 2: ("sha256", 32), 3: ("sha256", 20), 4: ("sha384", 48)}


def signature_blobs(image, command):
    """The SuperBlob's blobs as {slot type: bytes}, and where the signature starts."""
    dataoff, datasize = struct.unpack_from("<II", command, 8)
    if dataoff + datasize > len(image) or datasize < 12:
        raise Refused("lies outside the slice")
    magic, length, count = struct.unpack_from(">III", image, dataoff)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE or length > datasize or 12 + 8 * count > length:
        raise Refused("is no embedded signature")
    blobs = {}
    for index in range(count):
        slot, offset = struct.unpack_from(">II", image, dataoff + 12 + 8 * index)
        if offset + 8 > length:
            raise Refused(f"has a blob outside it (slot {slot:#x})")
        size = struct.unpack_from(">I", image, dataoff + offset + 4)[0]
        if size < 8 or offset + size > length:
            raise Refused(f"has a blob outside it (slot {slot:#x})")
        blobs[slot] = image[dataoff + offset:dataoff + offset + size]
    return blobs, dataoff


def code_directories(image, command):
    """The signature's CodeDirectories as dicts of their fields, and where the signature starts."""
    blobs, dataoff = signature_blobs(image, command)
    directories = []
    for slot in CODE_DIRECTORY_SLOTS:
        blob = blobs.get(slot)
        if blob is None:
            continue
        (magic, _, version_, flags, hash_offset, _, special, slots, limit, hash_size, hash_type,
         _, page_shift) = struct.unpack_from(">9I4B", blob)
        if magic != CSMAGIC_CODEDIRECTORY:
            raise Refused(f"holds no CodeDirectory in slot {slot:#x}")
        if version_ >= 0x20300 and len(blob) >= 64:
            limit = struct.unpack_from(">Q", blob, 56)[0] or limit
        directories.append({"slot": slot, "blob": blob, "blobs": blobs, "flags": flags,
                            "hash_offset": hash_offset, "special": special, "slots": slots,
                            "limit": limit, "hash_size": hash_size, "hash_type": hash_type,
                            "page_shift": page_shift})
    if not directories:
        raise Refused("holds no CodeDirectory")
    return directories, dataoff


def directory_problems(image, directory, dataoff):
    slot, blob = directory["slot"], directory["blob"]
    where = "CodeDirectory" if slot == 0 else f"alternate CodeDirectory {slot:#x}"
    if directory["hash_type"] not in HASHES:
        return [f"{where} uses hash type {directory['hash_type']}, which this check lacks"]
    algorithm, size = HASHES[directory["hash_type"]]
    if directory["hash_size"] != size:
        return [f"{where} gives {directory['hash_size']}-byte hashes for {algorithm}"]
    limit, shift = directory["limit"], directory["page_shift"]
    if limit != dataoff:
        return [f"{where} covers {limit} bytes, but the signature starts at {dataoff}"]
    page = 1 << shift if shift else limit
    expected_slots = -(-limit // page) if page else 0
    start = directory["hash_offset"]
    if directory["slots"] != expected_slots or start + size * expected_slots > len(blob) or \
            start < size * directory["special"]:
        return [f"{where} has {directory['slots']} page hashes for {limit} bytes in pages of "
                f"{page}"]

    def digest(data):
        return hashlib.new(algorithm, data).digest()[:size]

    problems = []
    for index in range(expected_slots):
        page_bytes = image[index * page:min((index + 1) * page, limit)]
        if blob[start + index * size:start + (index + 1) * size] != digest(page_bytes):
            problems.append(f"{where}: the hash of page {index} (bytes {index * page} to "
                            f"{min((index + 1) * page, limit)}) does not match the file")
            break  # one altered page says enough
    # The special slots of blobs the signature holds (requirements, entitlements) sit before
    # the page hashes, slot n at n hashes back.
    for number in range(1, directory["special"] + 1):
        held = directory["blobs"].get(number)
        at = start - number * size
        if held is not None and blob[at:at + size] != digest(held):
            problems.append(f"{where}: the hash of special slot {number} does not match its blob")
    return problems


def signature_problems(image, command):
    """Why the slice's code signature does not match its bytes, as phrases; none when it does."""
    try:
        directories, dataoff = code_directories(image, command)
    except (Refused, struct.error) as error:
        return [str(error) or "is malformed"]
    return [problem for directory in directories
            for problem in directory_problems(image, directory, dataoff)]


def signature_kind(image):
    """How a slice is signed, as a phrase: 'unsigned', 'signed ad hoc', 'signed ad hoc by the
    linker' or 'signed with an identity'."""
    commands = load_commands(image)
    signature = [command for cmd, command in commands if cmd == LC_CODE_SIGNATURE]
    if not signature:
        return "unsigned"
    flags = code_directories(image, signature[0])[0][0]["flags"]
    if not flags & CS_ADHOC:
        return "signed with an identity"
    return "signed ad hoc by the linker" if flags & CS_LINKER_SIGNED else "signed ad hoc"


def signatures_text(data):
    slices = universal_slices(data)
    return "; ".join(f"the {name} slice is {signature_kind(slices[name])}" for name in NEEDED)


# Text stubs: the libraries the cross-built program links, as the names they export.

def stub_exports(text):
    """(install name, exported symbols) of a .tbd text stub as this project writes them."""
    install = re.search(r"^install-name:\s*'?([^'\s]+)'?\s*$", text, re.MULTILINE)
    if not install:
        raise Refused("it names no install-name")
    symbols = set()
    for block in re.findall(r"^\s*symbols:\s*\[([^\]]*)\]", text, re.MULTILINE):
        symbols.update(name.strip().strip("'") for name in block.split(",") if name.strip())
    return install.group(1), symbols


def stub_problems(data, stubs):
    """Where the stubs {file name: text} list other functions than the slices of the universal
    program data import from their libraries, as sentences."""
    slices = universal_slices(data)
    problems = []
    for stub_name, text in stubs.items():
        try:
            library, listed = stub_exports(text)
        except Refused as error:
            problems.append(f"{stub_name}: {error}")
            continue
        used = {symbol for image in slices.values()
                for symbol, source, _ in imports(image, load_commands(image)) if source == library}
        if listed - used:
            problems.append(f"{stub_name} lists {', '.join(sorted(listed - used))}, which the "
                            "program does not import: take them out")
        if used - listed:  # a linker takes no import that its stub lacks; named all the same
            problems.append(f"{stub_name} lacks {', '.join(sorted(used - listed))}, which the "
                            "program imports")
    return problems


# The package.

# What a Script Filter of the workflow runs: the program, with its category as the first argument.
FILTER_SCRIPT = re.compile(r"\./review-search ([a-z]+) ")


def workflow_categories(settings):
    """The categories that the Script Filters of the workflow `settings` (its info.plist, read)
    run the program with, in their order there. The package and the tests read them here:
    besides the program's own table (src/categories.cpp), the plist that ships is the one place
    that names them."""
    categories = []
    for node in settings["objects"]:
        if node["type"] == "alfred.workflow.input.scriptfilter":
            found = FILTER_SCRIPT.search(node["config"]["script"])
            if not found:
                raise ValueError(f"the Script Filter {node['uid']} runs no ./review-search "
                                 "<category>")
            categories.append(found.group(1))
    return tuple(categories)


def write_archive(root, program, target):
    workflow = root / "workflow"
    plist = (workflow / "info.plist").read_bytes()
    settings = plistlib.loads(plist)
    webaddress = os.environ.get("WEBADDRESS", "")
    if webaddress:
        settings["webaddress"] = webaddress
        plist = plistlib.dumps(settings)
    # <uid>.png beside info.plist is the icon of the node with that uid.
    node_icons = sorted(f"{node['uid']}.png" for node in settings["objects"]
                        if (workflow / f"{node['uid']}.png").is_file())
    members = [
        ("info.plist", plist, 0o644),
        ("icon.png", (workflow / "icon.png").read_bytes(), 0o644),
        *((name, (workflow / name).read_bytes(), 0o644) for name in node_icons),
        *((f"imgs/{name}.png", (root / "imgs" / f"{name}.png").read_bytes(), 0o644)
          for name in workflow_categories(settings)),
        ("review-search", program.read_bytes(), 0o755),
    ]
    target.parent.mkdir(parents=True, exist_ok=True)
    partial = target.with_name(target.name + ".partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in members:
            # A fixed date keeps the archive the same for the same files.
            entry = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            entry.create_system = 3  # Unix, so that unpackers apply the mode bits below
            entry.external_attr = (0o100000 | mode) << 16  # a regular file with these permissions
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    os.replace(partial, target)
    print(target)


def main(command, args):
    if command == "settings":
        webaddress = os.environ.get("WEBADDRESS", "")
        problem = webaddress_problem(webaddress)
        if problem:
            fail(f"WEBADDRESS={webaddress!r} is refused: {problem}; "
                 "give an https:// address or nothing")
        row_type = os.environ.get("ROW_TYPE", "")
        problem = row_type_problem(row_type, args[3] == "true")
        if problem:
            fail(f"ROW_TYPE={row_type!r} is refused: {problem}")
        root, out, stand_in = Path(args[0]), Path(args[1]), args[2] == "true"
        if stand_in and out.resolve() == (root / "dist").resolve():
            fail("a package around a stand-in never goes into dist/")
    elif command == "zig":
        expected = ZIG_PIN.read_text().split()[0]
        problem = zig_problem(args[0], expected)
        if problem:
            fail(f"{problem}. Remove build-zig/node_modules and run scripts/package again: it "
                 "installs the pinned Zig anew with npm ci (cmake/zig/package-lock.json).")
    elif command == "mac-program":  # mac-program [--structure] PATH
        structure_only, path = args[0] == "--structure", Path(args[-1])
        try:
            data = path.read_bytes()
            if structure_only:
                universal_slices(data)
                problems = []
            else:
                problems = mac_program_problems(data, libcurl_floor())
        except Refused as error:
            fail(f"{path} is not a universal macOS program: {error}. The workflow needs one "
                 "Mach-O file with an arm64 and an x86_64 slice, as scripts/package builds.")
        if problems:
            fail(f"{path} would not start on every Mac from macOS 11, so it is not packaged:"
                 "\n  " + "\n  ".join(problems))
    elif command == "signatures":
        print(signatures_text(Path(args[0]).read_bytes()))
    elif command == "stubs":
        problems = stub_problems(Path(args[0]).read_bytes(),
                                 {name: Path(name).read_text() for name in args[1:]})
        if problems:
            fail("the text stubs must list exactly the functions the program imports:\n  " +
                 "\n  ".join(problems))
    elif command == "archive":
        write_archive(Path(args[0]), Path(args[1]), Path(args[2]))
    else:
        fail(f"package_checks.py knows no command {command!r}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
