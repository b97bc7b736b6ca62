#!/usr/bin/env bash
# The C and C++ libraries the desktop build links, built for the web (Emscripten, with
# threads) from Debian's own source packages at the versions the desktop build uses.
#
#   tools/web/build-deps.sh PREFIX [threads|single]   (the web presets run it into their
#                                                     build trees' deps/)
#
# Sources come from `apt-get source` (a deb-src entry for the same archive is added when
# missing); each library is built once and its stamp names the Debian version it came from,
# so a changed desktop version rebuilds only that library. Debian patches are applied.
set -euo pipefail
prefix=$(realpath -m "${1:?usage: build-deps.sh PREFIX [threads|single]}")
mode=${2:-threads}
here=$(cd "$(dirname "$0")" && pwd)
src="$prefix/src"
build="$prefix/build"
mkdir -p "$src" "$build" "$prefix/include" "$prefix/lib"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=${SV_JOBS:-4}
# Every object of a module with threads must itself be built for shared memory; the
# single-threaded module (for pages that are not cross-origin isolated) must not be.
flags="-O2"
[ "$mode" = threads ] && flags="-O2 -pthread"

"$here/ensure-deb-src.sh"

# source package : the desktop's binary package whose version is pinned
libs=(zlib:zlib1g-dev libpng1.6:libpng-dev freetype:libfreetype-dev meshoptimizer:libmeshoptimizer-dev
      glm:libglm-dev nlohmann-json3:nlohmann-json3-dev libstb:libstb0 tinygltf:libtinygltf-dev
      simdjson:libsimdjson-dev)

# Unpacks the source of $1 at the desktop's version of $2 and prints its folder.
fetch() {
  local name=$1 bin=$2 version
  version=$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)
  [ -n "$version" ] || { echo "build-deps: the desktop package $bin is not installed" >&2; return 1; }
  local dir="$src/$name-${version#*:}"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$src/dl-$name" && mkdir -p "$src/dl-$name"
    (cd "$src/dl-$name" &&
      { apt-get source -qq --download-only "$name=$version" >/dev/null 2>&1 ||
        { echo "build-deps: $name $version is no longer in the archive; upgrade $bin (apt-get install $bin) so both builds match" >&2; false; }; } &&
      dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null) || return 1
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# Runs "$@" once for the library $1 at version $2.
once() {
  local name=$1 version=$2; shift 2
  local stamp="$prefix/.built-$name"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then return 0; fi
  echo "build-deps: $name $version"
  "$@" >"$build/$name.log" 2>&1 || { echo "build-deps: $name failed, see $build/$name.log" >&2; tail -20 "$build/$name.log" >&2; exit 1; }
  echo "$version" >"$stamp"
}

cmake_lib() {  # source-dir build-name cmake-args...
  local s=$1 b="$build/$2"; shift 2
  rm -rf "$b"
  emcmake cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" "$@" &&
    cmake --build "$b" -j "$jobs" && cmake --install "$b"
}

# zlib's own CMake file wants the Windows resource Debian strips; its configure script is
# what Debian builds with anyway.
zlib_lib() {
  local b="$build/zlib"
  rm -rf "$b" && cp -r "$1" "$b" && cd "$b" &&
    CFLAGS="$flags" emconfigure ./configure --static --prefix="$prefix" &&
    emmake make -j "$jobs" libz.a && emmake make install
}

for entry in "${libs[@]}"; do
  name=${entry%%:*} bin=${entry#*:}
  dir=$(fetch "$name" "$bin") || exit 1
  version=$(dpkg-query -W -f='${source:Version}' "$bin")
  case $name in
    zlib) once zlib "$version" zlib_lib "$dir" ;;
    libpng1.6) once libpng "$version" cmake_lib "$dir" libpng -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
                 -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix" ;;
    freetype) once freetype "$version" cmake_lib "$dir" freetype -DFT_DISABLE_HARFBUZZ=ON \
                -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON \
                -DZLIB_ROOT="$prefix" -DPNG_ROOT="$prefix" ;;
    meshoptimizer) once meshoptimizer "$version" cmake_lib "$dir" meshoptimizer -DMESHOPT_BUILD_SHARED_LIBS=OFF ;;
    glm) once glm "$version" cp -r "$dir/glm" "$prefix/include/" ;;
    nlohmann-json3) once nlohmann-json "$version" cmake_lib "$dir" nlohmann-json -DJSON_BuildTests=OFF ;;
    libstb) once stb "$version" bash -c "cp '$dir'/stb_*.h '$prefix/include/' &&
              cd '$build' && em++ $flags -x c -c -o stb_image.o - <<<'#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include \"stb_image.h\"
#include \"stb_image_write.h\"' -I'$prefix/include' && emar rcs '$prefix/lib/libstb.a' stb_image.o" ;;
    tinygltf) once tinygltf "$version" bash -c "cp '$dir/tiny_gltf.h' '$prefix/include/' && cd '$build' &&
              printf '#define TINYGLTF_IMPLEMENTATION\n#include \"tiny_gltf.h\"\n' > tiny_gltf.cc &&
              em++ $flags -std=c++17 -c tiny_gltf.cc -I'$prefix/include' -o tiny_gltf.o &&
              emar rcs '$prefix/lib/libtinygltf.a' tiny_gltf.o" ;;
    # The source package's single-file build (what Debian's shared library is made of);
    # in the browser it picks its portable kernel.
    simdjson) once simdjson "$version" bash -c "cp '$dir/singleheader/simdjson.h' '$prefix/include/' && cd '$build' &&
              em++ $flags -std=c++17 -c '$dir/singleheader/simdjson.cpp' -I'$dir/singleheader' -o simdjson.o &&
              emar rcs '$prefix/lib/libsimdjson.a' simdjson.o" ;;
  esac
done

# OpenGL's core-profile declarations for gfx's function table (Khronos' registry headers, as
# the desktop build sees them); the entry points themselves come from the browser's WebGL 2.
once glcorearb "$(dpkg-query -W -f='${Version}' libgl-dev)" bash -c \
  "mkdir -p '$prefix/include/GL' '$prefix/include/KHR' && cp /usr/include/GL/glcorearb.h '$prefix/include/GL/' &&
   cp /usr/include/KHR/khrplatform.h '$prefix/include/KHR/'"
echo "build-deps: done ($prefix)"
