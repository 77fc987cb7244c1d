# Builds for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu) against the arm64
# libraries of a multiarch install (libcurl4-openssl-dev:arm64, zlib1g-dev:arm64), and runs what
# it built, the tests and GoogleTest's test listing, under qemu-aarch64.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#            -DREVIEW_SEARCH_GTEST_SOURCE=/usr/src/googletest ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries come from /usr/lib/aarch64-linux-gnu, headers also from /usr/include/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config would describe the host's libcurl.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# No -L: the arm64 runtime packages put the loader and libraries where the programs look, and
# the cross toolchain's own glibc under /usr/aarch64-linux-gnu hangs in every pthread_create.
find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
