#!/usr/bin/env bash
# Sourced by scripts/build-windows: builds, once, a minimal Qt for MinGW-w64 from Debian's own
# qt6-base source (the version of the host tools it uses) and installs it to $qt_prefix. A later
# run finds the stamp and reuses it.
set -euo pipefail

qt_prefix=$win_cache/qt
qt_stamp=$qt_prefix/.sorvani-complete

build_qt() {
  [ -f "$qt_stamp" ] && return 0
  echo "== Building Qt for MinGW-w64 once into $qt_prefix (about 45 minutes on two cores)"
  local sources_list=/etc/apt/sources.list.d/sorvani-deb-src.sources
  if [ ! -f "$sources_list" ]; then
    cat >"$sources_list" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -qq
  fi
  local src_root=$win_cache/src
  mkdir -p "$src_root"
  local src
  src=$(find "$src_root" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
  if [ -z "$src" ]; then
    (cd "$src_root" && apt-get source -qq qt6-base)
    src=$(find "$src_root" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
  fi

  # Core, Gui and Widgets (and Test, for the suite) with the windows and offscreen platforms and
  # the bundled zlib, pcre2, harfbuzz, freetype and libpng. The windows plugin of Qt 6.4 needs
  # OpenGL, so it stays, loaded dynamically; Debian's source lacks the Wacom header that tablet
  # events need.
  local build=$win_cache/qt-build
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
    -DFEATURE_opengl_dynamic=ON -DFEATURE_opengl_desktop=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON \
    -DFEATURE_png=ON -DFEATURE_sql_sqlite=OFF >"$win_cache/qt-configure.log" 2>&1 ||
    { tail -n 40 "$win_cache/qt-configure.log"; return 1; }
  cmake --build "$build" --parallel "$(nproc)"
  cmake --install "$build" >/dev/null
  touch "$qt_stamp"
}
