# Shared by the scripts: installs what a command needs and builds into a folder of the checkout.
# Chatter goes to a log so that scripts/run prints nothing but the program's output.
# Written for bash 3.2 as well, the /bin/bash of macOS.
# The package lists are used by the scripts that source this file.
# shellcheck shell=bash disable=SC2034

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LOG_DIR="$ROOT/build-logs"
mkdir -p "$LOG_DIR"

# Debian packages, by the command that needs them. Building the program needs only the first
# set; scripts/test adds the second (test servers, certificates, memcheck, shell checks, the
# clang and libc++ build), the third (the fuzz targets) and the fourth (the unit tests built
# for aarch64 and run under qemu); the benchmarks add the fifth (vde for the delayed link of
# bench/latency_link.sh). A name such as pkg:arm64 is another architecture's package, and
# ensure_dependencies adds that architecture to dpkg.
BUILD_PACKAGES=(build-essential cmake pkg-config ca-certificates libcurl4-openssl-dev zlib1g-dev)
TEST_PACKAGES=(libgtest-dev googletest openssl python3 curl nginx-light nghttp2-server valgrind
  strace shellcheck clang libc++-dev libc++abi-dev)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
AARCH64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 libcurl4-openssl-dev:arm64
  zlib1g-dev:arm64)
BENCH_PACKAGES=(libbenchmark-dev libgumbo-dev curl nginx-light openssl python3 valgrind
  vde-switch vde-wirefilter)
# scripts/package's cross build of the Mac program on Linux, which scripts/test runs too: llvm-14
# for llvm-lipo-14 (npm, which installs the pinned Zig, comes with Node.js or as Debian's npm).
MAC_CROSS_PACKAGES=(llvm-14)
TEST_PACKAGES+=("${MAC_CROSS_PACKAGES[@]}")

run_logged() {  # run_logged <log name> <command...>: quiet unless it fails
  local log="$LOG_DIR/$1.log"
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $* (log: $log)" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

# Debian starts a web server when nginx is installed; the tests start their own nginx on
# loopback, so none is left running or enabled. policy-rc.d keeps the service from starting
# while installing, and the service is disabled afterwards.
apt_install() {  # apt_install <package...>
  local policy=/usr/sbin/policy-rc.d own_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
  fi
  local status=0
  run_logged apt-update apt-get update -q &&
    DEBIAN_FRONTEND=noninteractive run_logged apt-install \
      apt-get install -y -q --no-install-recommends "$@" || status=1
  if [ -n "$own_policy" ]; then rm -f "$policy"; fi
  if [ -e /lib/systemd/system/nginx.service ] && command -v systemctl >/dev/null; then
    systemctl disable --now nginx >/dev/null 2>&1 || true
  fi
  if [ -e /etc/init.d/nginx ] && command -v update-rc.d >/dev/null; then
    update-rc.d nginx disable >/dev/null 2>&1 || true
    /etc/init.d/nginx stop >/dev/null 2>&1 || true
  fi
  return $status
}

# add_architectures <package...>: the architectures that names such as pkg:arm64 ask for,
# added to dpkg where missing; apt_install's apt-get update then fetches their lists.
add_architectures() {
  local pkg arch
  for pkg in "$@"; do
    case "$pkg" in *:*) ;; *) continue ;; esac
    arch=${pkg##*:}
    if [ "$arch" != "$(dpkg --print-architecture)" ] &&
      ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      dpkg --add-architecture "$arch" || return 1
    fi
  done
}

# ensure_dependencies [package...]: the build packages and these, installed where missing.
ensure_dependencies() {
  case "$(uname -s)" in
    Darwin)
      if ! xcode-select -p >/dev/null 2>&1; then
        echo "Install the Xcode command-line tools first: xcode-select --install" >&2
        return 1
      fi
      command -v cmake >/dev/null || { echo "cmake is needed (3.25 or newer)" >&2; return 1; } ;;
    Linux)
      local missing=() pkg
      for pkg in "${BUILD_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
          missing+=("$pkg")
      done
      if ((${#missing[@]})); then
        if [ "$(id -u)" -ne 0 ]; then
          echo "missing packages (run as root to install them): ${missing[*]}" >&2
          return 1
        fi
        add_architectures "${missing[@]}" && apt_install "${missing[@]}"
      fi ;;
  esac
}

# The parallel jobs of a script: the cores, or REVIEW_SEARCH_JOBS where set (a machine shared
# with others). jobs_share <n> [jobs] is one of n builds' share of the jobs (these, or all) when
# they run side by side, rounded up.
job_count() {
  echo "${REVIEW_SEARCH_JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)}"
}
jobs_share() { echo $(((${2:-$(job_count)} + $1 - 1) / $1)); }

# The options of every sanitized run (scripts/test's tests, scripts/fuzz): stop at the first
# report, with its stack, leaks included.
export_sanitizer_options() {
  export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
}

# What runs the tests' loopback kit outside CTest (scripts/demo, the whole-run benchmarks) finds
# it as the Python tests do: tests/ (`from support import harness`) and scripts/ on PYTHONPATH,
# and no bytecode left in the checkout. tests/CMakeLists.txt gives the Python tests the same.
export_python_environment() {
  export PYTHONPATH="$ROOT/tests:$ROOT/scripts${PYTHONPATH:+:$PYTHONPATH}"
  export PYTHONDONTWRITEBYTECODE=1
}

# build <folder> <cmake options...>; BUILD_JOBS sets the parallel jobs. Warnings are errors
# where REVIEW_SEARCH_WERROR=ON is exported (scripts/test); always set, so that a folder that
# scripts/test configured does not keep it for scripts/run.
build() {
  local dir="$ROOT/$1"
  shift
  run_logged "configure-$(basename "$dir")" cmake -S "$ROOT" -B "$dir" \
    -DREVIEW_SEARCH_WERROR="${REVIEW_SEARCH_WERROR:-OFF}" "$@" &&
    run_logged "build-$(basename "$dir")" cmake --build "$dir" --parallel "${BUILD_JOBS:-$(job_count)}"
}

# The program alone, as scripts/run, scripts/demo and scripts/package build it.
build_program() {  # build_program <folder> <cmake options...>
  local dir=$1
  shift
  build "$dir" -DCMAKE_BUILD_TYPE=Release -DREVIEW_SEARCH_TESTS=OFF "$@"
}


# The program with its tests, as scripts/test and scripts/check build them.
build_tests() {  # build_tests <folder> <cmake options...>
  local dir=$1
  shift
  build "$dir" -DCMAKE_BUILD_TYPE=Release -DREVIEW_SEARCH_TESTS=ON "$@"
}
