#!/usr/bin/env bash
# ./run.sh demo   build and run the guided demo (starts its own data service)
# ./run.sh test   build and run every test
# ./run.sh bench  build and run the benchmarks (then the data service against nginx)
# ./run.sh fuzz   build the fuzz preset whole and run each fuzz target briefly
# ./run.sh web    build the web app (Emscripten), serve it beside the data, print the address
# ./run.sh web-test  build both, then the browser test (Chromium) and the web measurements
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libglvnd-dev libegl-mesa0 libegl-dev
  libgl1-mesa-dri libglfw3-dev libpng-dev libtinygltf-dev libsimdjson-dev libstb-dev nlohmann-json3-dev libcpp-httplib-dev
  libcurl4-openssl-dev libssl-dev openssl libglm-dev libfreetype-dev fonts-dejavu-core libgtest-dev
  libgmock-dev libbenchmark-dev nginx curl ca-certificates xvfb xauth ccache libmeshoptimizer-dev
  assimp-testmodels gltfpack blender python3-numpy wrk python3-ephem vde2 nftables iputils-ping
  glslang-tools python3-skimage)

# With arguments: those packages instead of PACKAGES.
ensure_packages() {
  local wanted=("$@") missing=()
  [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
  for p in "${wanted[@]}"; do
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

# The web build's own packages, asked for only by the web commands, so that the desktop
# commands neither need nor wait for them: Debian's Emscripten (its optimiser needs acorn
# from Debian, found through NODE_PATH), Chromium for the browser test, dpkg-dev for
# `apt-get source` of the libraries, and puppeteer-core (npm, local to tools/browser).
WEB_PACKAGES=(emscripten node-acorn binaryen chromium dpkg-dev)
ensure_web() {
  ensure_packages "${WEB_PACKAGES[@]}"
  tools/web/ensure-deb-src.sh
  # The web build's libraries are built from the sources of the desktop's versions, and the
  # archive keeps only its latest: the desktop's are brought up to it (security updates).
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --only-upgrade --no-install-recommends \
      zlib1g-dev libpng-dev libfreetype-dev libmeshoptimizer-dev libglm-dev nlohmann-json3-dev \
      libtinygltf-dev >/dev/null
  fi
  export NODE_PATH=/usr/share/nodejs
  if [ ! -d tools/browser/node_modules/puppeteer-core ] || [ ! -d tools/browser/node_modules/iwer ] || [ ! -d tools/browser/node_modules/@iwer/sem ]; then
    # Node may come from outside Debian (then Debian's npm conflicts): only fetched when absent.
    command -v npm >/dev/null || ensure_packages nodejs npm
    (cd tools/browser && npm install --no-audit --no-fund --silent >/dev/null)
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
    if [ ! -d tools/fidelity/node_modules/@google/model-viewer ] && command -v npm >/dev/null; then
      (cd tools/fidelity && npm install --no-audit --no-fund --silent >/dev/null 2>&1) ||
        echo "warning: could not install model-viewer; its column is left out"
    fi
    echo "== tools/fidelity (ours and model-viewer against Blender Cycles)"
    /usr/bin/python3 tools/fidelity/fidelity.py build/release
    ;;
  fuzz)
    ensure_packages
    build fuzz
    fuzz/run.sh "$@"
    ;;
  web)
    ensure_packages
    ensure_web
    build release   # the data service, and the models and pictures the page shows
    build web-single  # for pages that are not cross-origin isolated; the next stages both
    build web
    echo "Open the address printed as 'web app' below. The service's certificate comes from its"
    echo "own CA (the 'CA file'): trust it in the browser, or accept the warning once."
    exec build/release/apps/shadeview-service/shadeview-service --root build/release/service \
      --site build/web/site "$@"
    ;;
  web-test)
    ensure_packages
    ensure_web
    build release
    build web-single
    build web
    cmake --preset release -DSV_WEB_TESTS=ON >/dev/null
    ctest --preset release -L web --no-tests=error "$@"
    tools/web/measure.sh build/release build/web/site
    ;;
  *)
    echo "usage: ./run.sh demo|test|asan-test|bench|fuzz|web|web-test" >&2
    exit 2
    ;;
esac
