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

set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig/zig" c++)
set(CMAKE_CXX_FLAGS_INIT "-target ${zig_target}")
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)

# Nothing of this Linux system is linked or searched: the libraries are given outright.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig TRUE)
set(CURL_NO_CURL_CMAKE ON)

# Debian's headers lie beside Linux's own (curl's in the multiarch folder), so only curl/,
# zlib.h and zconf.h are linked into a folder of their own.
set(zig_macos_headers "${CMAKE_BINARY_DIR}/macos-headers")
file(MAKE_DIRECTORY "${zig_macos_headers}")
foreach(header /usr/include/x86_64-linux-gnu/curl /usr/include/zlib.h /usr/include/zconf.h)
  get_filename_component(name "${header}" NAME)
  if(NOT EXISTS "${zig_macos_headers}/${name}")
    file(CREATE_LINK "${header}" "${zig_macos_headers}/${name}" SYMBOLIC)
  endif()
endforeach()
set(CURL_INCLUDE_DIR "${zig_macos_headers}")
set(ZLIB_INCLUDE_DIR "${zig_macos_headers}")
set(CURL_LIBRARY "${CMAKE_CURRENT_LIST_DIR}/macos-stubs/libcurl.4.tbd")
set(ZLIB_LIBRARY "${CMAKE_CURRENT_LIST_DIR}/macos-stubs/libz.1.tbd")
