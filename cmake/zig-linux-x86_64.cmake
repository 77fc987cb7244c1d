# x86_64 Linux, built with Zig as the Mac program is (zig-linux.cmake).
set(ZIG_LINUX_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-linux.cmake)
