#!/usr/bin/env bash
# Sourced by scripts/build-windows after cache.sh: builds, once, a minimal Qt for MinGW-w64 from
# Debian's own qt6-base source (the version of the host tools it uses) and installs it to
# $qt_prefix. A later run finds the stamp and reuses it.
set -euo pipefail

# debian_source_entries: the machine's own Debian archive entries (both apt formats), as deb-src
# entries in deb822 form, so that the source comes from whatever mirror the machine is set up for.
# Entries of other suites (third-party archives) are left out: they may carry no sources.
debian_source_entries() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local lists=() f
  for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && lists+=("$f"); done
  [ ${#lists[@]} -eq 0 ] || awk -v codename="$codename" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && suites ~ "^" codename && enabled != "no")
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n", uris, suites, components, signed
      types = uris = suites = components = signed = enabled = ""
    }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    { key = $1; sub(/:$/, "", key); value = $0; sub(/^[^:]*:[ \t]*/, "", value) }
    key == "Types" { types = value } key == "URIs" { uris = value } key == "Suites" { suites = value }
    key == "Components" { components = value } key == "Enabled" { enabled = value }
    key == "Signed-By" { signed = "Signed-By: " value "\n" }
    END { flush() }' "${lists[@]}"
  local one_line=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && one_line+=("$f"); done
  [ ${#one_line[@]} -eq 0 ] || awk -v codename="$codename" '
    $1 == "deb" {
      signed = ""; i = 2
      if ($2 ~ /^\[/) {
        for (; i <= NF; i++) {
          if (match($i, /signed-by=[^] ]+/)) signed = "Signed-By: " substr($i, RSTART + 10, RLENGTH - 10) "\n"
          if ($i ~ /\]$/) break
        }
        i++
      }
      if ($(i + 1) !~ "^" codename) next
      components = ""; for (j = i + 2; j <= NF && $j !~ /^#/; j++) components = components (components ? " " : "") $j
      printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n", $i, $(i + 1), components, signed
    }' "${one_line[@]}"
}

build_qt() {
  [ -f "$qt_stamp" ] && return 0
  echo "== Building Qt for MinGW-w64 once into $qt_prefix (about 45 minutes on two cores)"
  local sources_list=/etc/apt/sources.list.d/sorvani-deb-src.sources
  if [ ! -f "$sources_list" ]; then
    debian_source_entries >"$sources_list"
    [ -s "$sources_list" ] || { rm -f "$sources_list"; echo "No Debian archive found in apt's sources"; return 1; }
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
  # The windows plugin links the QtOpenGL module without using it; unlinked, neither QtOpenGL nor
  # QtOpenGLWidgets need to be built.
  local patch=$here/windows/qt-without-opengl-module.patch
  patch -d "$src" -p1 -R -s -f --dry-run <"$patch" >/dev/null 2>&1 || patch -d "$src" -p1 -s <"$patch"

  # Core, Gui and Widgets (and Test, for the suite) with the windows and offscreen platforms and
  # the bundled zlib, pcre2, harfbuzz, freetype and libpng: what the program ships, and nothing
  # more. The windows plugin of Qt 6.4 needs Gui's OpenGL support, so it stays, loaded
  # dynamically. The direct2d platform plugin, which would compile the windows plugin a second
  # time, is left out through its Direct2D 1.1 feature: Qt 6.4's Gui builds its DirectWrite font
  # database only with Direct2D itself on. The GIF and ICO plugins are left out too. Debian's
  # source lacks the Wacom header that tablet events need.
  local build=$win_cache/qt-build
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$(host_cmake_dir)" \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
    -DFEATURE_opengl_dynamic=ON -DFEATURE_opengl_desktop=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=ON \
    -DFEATURE_direct2d1_1=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON \
    -DFEATURE_png=ON -DFEATURE_sql_sqlite=OFF >"$win_cache/qt-configure.log" 2>&1 ||
    { tail -n 40 "$win_cache/qt-configure.log"; return 1; }
  cmake --build "$build" --parallel "$(nproc)"
  cmake --install "$build" >/dev/null
  touch "$qt_stamp"
}
