#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Sourced by scripts/run and scripts/test; BUILD_DIR, BUILD_TYPE and CMAKE_ARGS may be set by
# the caller, and extra packages given as arguments.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build_dir=${BUILD_DIR:-$repo/build}

install_missing cmake g++ make qt6-base-dev libgl-dev rapidjson-dev libgtest-dev googletest fonts-wqy-microhei \
  desktop-file-utils dpkg-dev file pkg-config acl libacl1-dev libattr1-dev libxcb-damage0-dev libxcb-present-dev libx11-dev librsvg2-bin xvfb xauth openbox xdotool x11-utils \
  libfuse3-dev btrfs-progs rtkit polkitd dbus-daemon libwayland-dev wayland-protocols libwayland-bin qt6-base-private-dev weston xwayland qt6-wayland \
  qt6-wayland-dev libqt6opengl6-dev qt6-declarative-dev "$@"
configure_and_build "$build_dir"
