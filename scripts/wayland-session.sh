#!/usr/bin/env bash
# A headless weston for tests and benchmarks, sourced: start_wayland_session [--xwayland] starts
# one in a runtime folder of its own and sets XDG_RUNTIME_DIR and WAYLAND_DISPLAY, and with
# --xwayland also DISPLAY for its XWayland; stop_wayland_session ends it and removes the folder.
source "$(dirname "${BASH_SOURCE[0]}")/x-session.sh"

start_wayland_session() {
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/sorvani-wayland.XXXXXX)
  export XDG_RUNTIME_DIR WAYLAND_DISPLAY=sorvani-wayland
  weston_log=$XDG_RUNTIME_DIR/weston.log
  weston --backend=headless-backend.so --no-config --idle-time=0 \
    --socket="$WAYLAND_DISPLAY" "$@" >"$weston_log" 2>&1 &
  weston_pid=$!
  wait_for '[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]' 5 || { echo "weston did not start:"; cat "$weston_log"; return 1; }
  if [ "${1:-}" = --xwayland ]; then
    wait_for 'grep -q "xserver listening on display" "$weston_log"' 5 || { echo "weston has no XWayland"; return 1; }
    DISPLAY=$(grep -o "xserver listening on display :[0-9]*" "$weston_log" | grep -o ":[0-9]*$")
    export DISPLAY
  fi
}
stop_wayland_session() {
  [ -z "${weston_pid:-}" ] || { kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; } || true
  [ -z "${XDG_RUNTIME_DIR:-}" ] || rm -rf "$XDG_RUNTIME_DIR"
}
