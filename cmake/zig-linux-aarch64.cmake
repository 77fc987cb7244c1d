# aarch64 Linux, built with Zig as the Mac program is and run under qemu-aarch64 (zig-linux.cmake).
set(ZIG_LINUX_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-linux.cmake)
