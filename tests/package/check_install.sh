#!/usr/bin/env bash
# Checks what installing gives, in a scratch folder:
#   check_install.sh install BUILD_DIR SCRATCH   cmake --install into a scratch prefix
#   check_install.sh deb BUILD_DIR SCRATCH       cpack's .deb, unpacked with dpkg -x
set -euo pipefail
mode=$1 build_dir=$2 scratch=$3
version=$(cat "$build_dir/version.txt")
rm -rf "$scratch"
mkdir -p "$scratch"

expected=(
  bin/sorvani
  share/applications/sorvani.desktop
  share/icons/hicolor/scalable/apps/sorvani.svg
  share/doc/sorvani/使用说明.txt
  share/doc/sorvani/copyright
  share/doc/sorvani/changelog.gz
)
# The Wayland frame clock, where the build has one: a module beside the libraries, which the
# program loads only on Wayland, so the program itself needs no Wayland library.
module=$(find "$build_dir" -maxdepth 1 -name 'sorvani_wayland_clock.so' -printf '%f\n')
[ -z "$module" ] || expected+=("lib/sorvani/$module")

# check_tree ROOT PREFIX: the files installed under PREFIX, found under ROOT.
check_tree() {
  local root=$1 prefix=$2 file
  for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || { echo "missing: $root/$file"; exit 1; }
  done
  [ -x "$root/bin/sorvani" ] || { echo "not executable: $root/bin/sorvani"; exit 1; }
  if readelf -d "$root/bin/sorvani" | grep -q 'NEEDED.*libwayland'; then
    echo "the program itself needs a Wayland library"; exit 1
  fi
  local extra
  extra=$(cd "$root" && find . -type f | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
  [ -z "$extra" ] || { echo "unexpected files installed:"; echo "$extra"; exit 1; }
  desktop-file-validate "$root/share/applications/sorvani.desktop"
  # The menu's 使用说明 opens the guide where it was installed.
  local opens
  opens=$(sed -n '/^\[Desktop Action guide\]/,/^\[/s/^Exec=xdg-open "\(.*\)"$/\1/p' "$root/share/applications/sorvani.desktop")
  [ "$opens" = "$prefix/share/doc/sorvani/使用说明.txt" ] && [ -f "$root/${opens#"$prefix"/}" ] ||
    { echo "the desktop entry's 使用说明 opens '$opens', not the installed guide"; exit 1; }
  # The changelog as dpkg reads it, naming this version.
  zcat "$root/share/doc/sorvani/changelog.gz" | dpkg-parsechangelog -l- -SVersion | grep -qxF "$version" ||
    { echo "the changelog does not start with version $version"; exit 1; }
  "$(dirname "$0")/check_runpath.sh" "$root/bin" "$root/lib/sorvani"
  echo "ok: $root"
}

case $mode in
  install)
    cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
    check_tree "$scratch/prefix" "$scratch/prefix"
    ;;
  deb)
    (cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
    deb=$(ls "$scratch"/out/sorvani_*.deb)
    dpkg-deb -x "$deb" "$scratch/root"
    check_tree "$scratch/root/usr" /usr
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    dpkg-deb -f "$deb" Recommends | grep -q "\bxdg-utils\b" ||
      { echo "the package does not recommend xdg-utils, which opens the guide"; exit 1; }
    for needed in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins fonts-wqy-microhei; do
      grep -q "\b$needed\b" <<<"$depends" || { echo "the package does not depend on $needed"; exit 1; }
    done
    [ -z "$module" ] || dpkg-deb -f "$deb" Recommends | grep -q "\bqt6-wayland\b" ||
      { echo "the package does not recommend qt6-wayland"; exit 1; }
    [ -z "$module" ] || grep -q "qt6-base-abi (= " <<<"$depends" ||
      { echo "the package does not hold to the Qt whose private interface the Wayland clock uses"; exit 1; }
    ;;
  *)
    echo "unknown mode: $mode"
    exit 2
    ;;
esac
