# The x86_64 macOS program, cross-built with Zig (zig-macos.cmake).
set(ZIG_MACOS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
