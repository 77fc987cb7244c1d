# The part of the Zig toolchain files (zig-macos.cmake, zig-linux.cmake) that does not depend on
# the target: the pinned Zig's clang as the C++ compiler for zig_target, through cmake/zig/zig,
# which keeps Zig's caches in build-zig/cache/ for every target and build folder, so that what
# Zig builds once (libc++ and the C runtime for a target) serves every later build; LLVM 14's
# archiver; nothing of this system found unless named outright; and Debian's curl headers of the
# multiarch folder zig_curl_headers, with zlib.h and zconf.h, linked into zig-headers/ in the
# build folder. Debian's headers lie beside Linux's own, which must not mix with Zig's libc.
# The target is part of the compiler's command, so that a build's own CMAKE_CXX_FLAGS keeps it.
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig/zig" c++ -target ${zig_target})
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig TRUE)
set(CURL_NO_CURL_CMAKE ON)

set(zig_headers "${CMAKE_BINARY_DIR}/zig-headers")
file(MAKE_DIRECTORY "${zig_headers}")
foreach(header ${zig_curl_headers} /usr/include/zlib.h /usr/include/zconf.h)
  get_filename_component(name "${header}" NAME)
  if(NOT EXISTS "${zig_headers}/${name}")
    file(CREATE_LINK "${header}" "${zig_headers}/${name}" SYMBOLIC)
  endif()
endforeach()
set(CURL_INCLUDE_DIR "${zig_headers}")
set(ZLIB_INCLUDE_DIR "${zig_headers}")
