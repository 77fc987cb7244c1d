# Cross-builds the macOS program on Linux with Zig's clang, for the architecture that
# ZIG_MACOS_ARCH names (arm64 or x86_64; the toolchain files beside this one set it), macOS 11.0
# at least. Zig brings the macOS headers, libSystem's stubs and its own libc++, which it links
# statically. libcurl and zlib are macOS's own, /usr/lib/libcurl.4.dylib and /usr/lib/libz.1.dylib,
# linked through the text stubs of macos-stubs/, which name only the functions the program
# imports; Debian's libcurl and zlib headers serve for compiling. docs/packaging.md tells more.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20) # Darwin 20 is macOS 11
set(CMAKE_SYSTEM_PROCESSOR ${ZIG_MACOS_ARCH})
if(ZIG_MACOS_ARCH STREQUAL "arm64")
  set(zig_target aarch64-macos.11.0)
else()
  set(zig_target x86_64-macos.11.0)
endif()
# curl's headers are the same in every multiarch folder; this system's is there.
set(zig_curl_headers /usr/include/x86_64-linux-gnu/curl)
include(${CMAKE_CURRENT_LIST_DIR}/zig-compiler.cmake)
set(CURL_LIBRARY "${CMAKE_CURRENT_LIST_DIR}/macos-stubs/libcurl.4.tbd")
set(ZLIB_LIBRARY "${CMAKE_CURRENT_LIST_DIR}/macos-stubs/libz.1.tbd")
