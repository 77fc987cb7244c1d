# The arm64 macOS program, cross-built with Zig (zig-macos.cmake).
set(ZIG_MACOS_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
