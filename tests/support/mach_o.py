"""Small Mach-O files for the tests of scripts/package: universal files, slices that are only a
header, and programs with the load commands the package check reads (the minimum macOS, the
libraries, a symbol table of imports) and a code signature whose hashes match."""

import hashlib
import struct

ARM64, X86_64 = 0x0100000C, 0x01000007
MH_EXECUTE, MH_DYLIB = 2, 6
MH_DYLDLINK, MH_TWOLEVEL, MH_PIE = 0x4, 0x80, 0x200000
LC_SYMTAB, LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB = 0x2, 0xC, 0x80000018, 0x8000001F
LC_CODE_SIGNATURE, LC_VERSION_MIN_MACOSX, LC_BUILD_VERSION = 0x1D, 0x24, 0x32
PLATFORM_MACOS, PLATFORM_IOS = 1, 2
CS_ADHOC, CS_LINKER_SIGNED = 0x2, 0x20000
SHA1, SHA256 = 1, 2
SYSTEM = "/usr/lib/libSystem.B.dylib"
LIBCURL = "/usr/lib/libcurl.4.dylib"


def mach_o(cputype, filetype=MH_EXECUTE):
    """The 64-bit Mach-O header of a program for one architecture, as a 4 KiB slice."""
    return struct.pack("<8I", 0xFEEDFACF, cputype, 0, filetype, 0, 0, 0, 0).ljust(4096, b"\0")


def universal(*slices, magic=0xCAFEBABE):
    """A universal file of the slices: the fat header (fat_arch, or fat_arch_64 entries for
    magic 0xCAFEBABF), then each slice on a 4 KiB boundary."""
    header, offset, body = struct.pack(">II", magic, len(slices)), 4096, b""
    for data in slices:
        cputype = struct.unpack_from("<I", data, 4)[0]
        if magic == 0xCAFEBABE:
            header += struct.pack(">5I", cputype, 0, offset, len(data), 12)
        else:
            header += struct.pack(">IIQQII", cputype, 0, offset, len(data), 12, 0)
        padded = data.ljust(-(-len(data) // 4096) * 4096, b"\0")
        body += padded
        offset += len(padded)
    return header.ljust(4096, b"\0") + body


def version(numbers):
    major, minor, patch = (tuple(numbers) + (0, 0))[:3]
    return major << 16 | minor << 8 | patch


def dylib_command(cmd, path):
    name = path.encode() + b"\0"
    size = -(-(24 + len(name)) // 8) * 8
    return struct.pack("<6I", cmd, size, 24, 2, 0x10000, 0x10000) + name.ljust(size - 24, b"\0")


def program(cputype, minos=(11, 0), platform=PLATFORM_MACOS, version_command=LC_BUILD_VERSION,
            libraries=((LC_LOAD_DYLIB, LIBCURL), (LC_LOAD_DYLIB, SYSTEM)),
            imports=(("_curl_easy_init", 1), ("_curl_easy_perform", 1), ("_write", 2)),
            signed=True, hash_type=SHA256, page_shift=12,
            signature_flags=CS_ADHOC | CS_LINKER_SIGNED, flags=MH_DYLDLINK | MH_TWOLEVEL | MH_PIE,
            code_limit=None):
    """A slice that is a program for cputype: the minimum macOS in version_command (None for
    none), the libraries as (load command, path) in ordinal order, imports as (symbol, library
    ordinal), three pages of code, and, if signed, an embedded signature over all of it (or over
    code_limit bytes)."""
    commands = b""
    if version_command == LC_BUILD_VERSION:
        commands += struct.pack("<6I", LC_BUILD_VERSION, 24, platform, version(minos),
                                version((14, 0)), 0)
    elif version_command == LC_VERSION_MIN_MACOSX:
        commands += struct.pack("<4I", LC_VERSION_MIN_MACOSX, 16, version(minos),
                                version((14, 0)))
    for cmd, path in libraries:
        commands += dylib_command(cmd, path)
    symtab_at = 32 + len(commands)
    commands += bytes(24)  # LC_SYMTAB, written once the table's place is known
    if signed:
        signature_at = 32 + len(commands)
        commands += bytes(16)
    # The header and its commands, code of changing bytes to the end of the third page, then the
    # symbol table.
    body = bytearray(bytes(range(256)) * 48)
    strings = b" \0"
    symbols = b""
    for name, ordinal in [("__mh_execute_header", None), *imports]:
        kind, section, desc = (0x0F, 1, 0) if ordinal is None else (0x01, 0, ordinal << 8)
        symbols += struct.pack("<IBBHQ", len(strings), kind, section, desc, 0)
        strings += name.encode() + b"\0"
    symoff = len(body)
    body += symbols + strings
    body += bytes(-len(body) % 16)
    header = struct.pack("<8I", 0xFEEDFACF, cputype, 0, MH_EXECUTE,
                         (version_command is not None) + len(libraries) + 1 + signed,
                         len(commands), flags, 0)
    body[:32] = header
    body[32:32 + len(commands)] = commands
    body[symtab_at:symtab_at + 24] = struct.pack("<6I", LC_SYMTAB, 24, symoff, 1 + len(imports),
                                                 symoff + len(symbols), len(strings))
    if not signed:
        return bytes(body)
    dataoff = len(body)
    blob_size = len(code_signature(bytes(body), hash_type, page_shift, signature_flags,
                                   code_limit))
    body[signature_at:signature_at + 16] = struct.pack("<4I", LC_CODE_SIGNATURE, 16, dataoff,
                                                       blob_size)
    return bytes(body) + code_signature(bytes(body), hash_type, page_shift, signature_flags,
                                        code_limit)


def code_signature(image, hash_type=SHA256, page_shift=12, flags=CS_ADHOC | CS_LINKER_SIGNED,
                   code_limit=None):
    """An embedded signature (a SuperBlob with one CodeDirectory, version 0x20400) of the
    image's bytes, as a linker writes it after them."""
    algorithm, size = {SHA1: ("sha1", 20), SHA256: ("sha256", 32)}[hash_type]
    limit = len(image) if code_limit is None else code_limit
    page = 1 << page_shift
    hashes = b"".join(hashlib.new(algorithm, image[start:min(start + page, limit)]).digest()
                      for start in range(0, limit, page))
    identifier = b"review-search\0"
    length = 88 + len(identifier) + len(hashes)
    directory = struct.pack(">9I4BI", 0xFADE0C02, length, 0x20400, flags, 88 + len(identifier),
                            88, 0, len(hashes) // size, limit, size, hash_type, 0, page_shift, 0)
    directory += struct.pack(">IIIQQQQ", 0, 0, 0, 0, 0, 0, 0) + identifier + hashes
    superblob = struct.pack(">IIIII", 0xFADE0CC0, 20 + len(directory), 1, 0, 20) + directory
    return superblob + bytes(-len(superblob) % 16)
