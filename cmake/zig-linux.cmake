# Builds for Linux with the pinned Zig, as the macOS program is built (zig-macos.cmake): Zig's
# clang 16 and its own libc++, linked statically, so that the tests run on the compiler and C++
# library of the Mac program. ZIG_LINUX_ARCH names the architecture (x86_64 or aarch64; the
# toolchain files beside this one set it). The C library is Zig's glibc 2.36, Debian 12's, and
# libcurl and zlib are Debian's packages for that architecture (for aarch64 the :arm64 ones of a
# multiarch install). aarch64's programs, the tests and GoogleTest's test listing among them,
# run under qemu-aarch64, which finds the arm64 loader and libraries where the packages put them.
# GoogleTest is built from source with the same compiler: REVIEW_SEARCH_GTEST_SOURCE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZIG_LINUX_ARCH})
set(zig_target ${ZIG_LINUX_ARCH}-linux-gnu.2.36)
set(zig_libraries /usr/lib/${ZIG_LINUX_ARCH}-linux-gnu)
set(zig_curl_headers /usr/include/${ZIG_LINUX_ARCH}-linux-gnu/curl)
include(${CMAKE_CURRENT_LIST_DIR}/zig-compiler.cmake)
set(CURL_LIBRARY ${zig_libraries}/libcurl.so)
set(ZLIB_LIBRARY ${zig_libraries}/libz.so)
if(NOT ZIG_LINUX_ARCH STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  find_program(QEMU_${ZIG_LINUX_ARCH} qemu-${ZIG_LINUX_ARCH} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_${ZIG_LINUX_ARCH}})
endif()
