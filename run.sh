#!/usr/bin/env bash
# ./run.sh demo   build and run the guided demo (starts its own data service)
# ./run.sh test   build and run every test
# ./run.sh bench  build and run the benchmarks (then the data service against nginx)
# ./run.sh fuzz   build the fuzz preset whole and run each fuzz target briefly
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libglvnd-dev libegl-mesa0 libegl-dev
  libgl1-mesa-dri libglfw3-dev libpng-dev libtinygltf-dev nlohmann-json3-dev libcpp-httplib-dev
  libcurl4-openssl-dev libssl-dev openssl libglm-dev libfreetype-dev fonts-dejavu-core libgtest-dev
  libgmock-dev libbenchmark-dev nginx curl ca-certificates xvfb xauth ccache libmeshoptimizer-dev
  assimp-testmodels gltfpack blender python3-numpy wrk python3-ephem vde2 nftables iputils-ping
  glslang-tools python3-skimage)

ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

# The glTF validator is an npm tool used by one test; installed locally, never globally.
ensure_validator() {
  # Node may come from outside Debian (then Debian's npm conflicts): only fetch it when absent.
  if ! command -v npm >/dev/null && [ "$(id -u)" -eq 0 ]; then
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm; } >/dev/null 2>&1 ||
      echo "warning: could not install npm; the glTF validator test will be skipped"
  fi
  if [ ! -d tools/validator/node_modules/gltf-validator ] && command -v npm >/dev/null; then
    (cd tools/validator && npm install --no-audit --no-fund --silent >/dev/null 2>&1) ||
      echo "warning: could not install gltf-validator; its test will be skipped"
  fi
}

# The rooms captured by devices (npm @iwer/sem): data the simulated AR and its tests use,
# installed locally like the validator; CMake copies them into the build's rooms folder.
ensure_rooms() {
  [ -d tools/rooms/node_modules/@iwer/sem/captures ] && return 0
  if ! command -v npm >/dev/null && [ "$(id -u)" -eq 0 ]; then
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm; } >/dev/null 2>&1 || true
  fi
  if command -v npm >/dev/null &&
    (cd tools/rooms && npm install --no-audit --no-fund --silent >/dev/null 2>&1); then
    return 0
  fi
  if [ "${CI:-}" = "true" ]; then
    echo "error: could not install the captured rooms (npm install in tools/rooms)" >&2
    exit 1
  fi
  echo "warning: could not install the captured rooms (offline?); --room living_room etc. and their tests are skipped"
}

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

jobs() { nproc 2>/dev/null || echo 2; }

cmd=${1:-}
shift || true
case "$cmd" in
  demo)
    ensure_packages
    ensure_rooms
    build release
    exec build/release/apps/shadeview/shadeview demo "$@"
    ;;
  test)
    ensure_packages
    ensure_validator
    ensure_rooms
    build release
    ctest --preset release -j "$(jobs)" "$@"
    ;;
  asan-test)
    ensure_packages
    ensure_validator
    ensure_rooms
    build asan
    ASAN_OPTIONS=detect_leaks=1 ctest --preset asan -j "$(jobs)" "$@"
    ;;
  bench)
    ensure_packages
    ensure_rooms
    build release
    for b in build/release/bench/bench_*; do echo "== $b"; "$b" "$@"; done
    echo "== bench/service_vs_nginx.sh"
    bench/service_vs_nginx.sh build/release
    echo "== tools/fidelity (ours against Blender Cycles)"
    /usr/bin/python3 tools/fidelity/fidelity.py build/release
    ;;
  fuzz)
    ensure_packages
    build fuzz
    fuzz/run.sh "$@"
    ;;
  *)
    echo "usage: ./run.sh demo|test|asan-test|bench|fuzz" >&2
    exit 2
    ;;
esac
