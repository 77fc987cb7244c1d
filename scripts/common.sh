# Shared by the scripts: installs what a build needs and builds into a folder of the checkout.
# Chatter goes to a log so that scripts/run prints nothing but the program's output.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LOG_DIR="$ROOT/build-logs"
mkdir -p "$LOG_DIR"

# Debian packages: the build, the tests (servers, certificates, memcheck), the fuzz targets and
# the benchmarks.
DEBIAN_PACKAGES=(
  build-essential cmake pkg-config ca-certificates
  libcurl4-openssl-dev zlib1g-dev libgtest-dev libbenchmark-dev
  openssl python3 curl nginx-light nghttp2-server valgrind clang libclang-rt-14-dev
)

run_logged() {  # run_logged <log name> <command...>: quiet unless it fails
  local log="$LOG_DIR/$1.log"
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $* (log: $log)" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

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
      for pkg in "${DEBIAN_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
          missing+=("$pkg")
      done
      if ((${#missing[@]})); then
        if [ "$(id -u)" -ne 0 ]; then
          echo "missing packages (run as root to install them): ${missing[*]}" >&2
          return 1
        fi
        run_logged apt-update apt-get update -q
        DEBIAN_FRONTEND=noninteractive run_logged apt-install \
          apt-get install -y -q --no-install-recommends "${missing[@]}"
      fi ;;
  esac
}

cpu_count() { getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2; }

build() {  # build <folder> <cmake options...>
  local dir="$ROOT/$1"
  shift
  run_logged "configure-$(basename "$dir")" cmake -S "$ROOT" -B "$dir" "$@" &&
    run_logged "build-$(basename "$dir")" cmake --build "$dir" --parallel "$(cpu_count)"
}
