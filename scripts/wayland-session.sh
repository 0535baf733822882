#!/usr/bin/env bash
# A headless weston for tests and benchmarks, sourced: start_wayland_session [--xwayland] starts
# one in a runtime folder of its own and sets XDG_RUNTIME_DIR and WAYLAND_DISPLAY, and with
# --xwayland also DISPLAY for its XWayland; stop_wayland_session ends it and removes the folder.
source "$(dirname "${BASH_SOURCE[0]}")/x-session.sh"

start_wayland_session() {
  [ "${1:-}" != --xwayland ] || x_socket_folder || return 1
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
# XWayland's sockets go in /tmp/.X11-unix, which weston does not make: without it weston crashes as
# it starts. A desktop makes the folder at boot (systemd-tmpfiles' x11.conf) and every X server on
# start, but a fresh machine that has run neither has none. It is made as those make it: root's,
# sticky and open to all, so no user can take another's display.
x_socket_folder() {
  [ ! -d /tmp/.X11-unix ] || return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
  "${sudo_cmd[@]}" install -d -m 1777 -o root -g root /tmp/.X11-unix ||
    { echo "no /tmp/.X11-unix for XWayland's sockets, and no right to make it"; return 1; }
}
stop_wayland_session() {
  [ -z "${weston_pid:-}" ] || { kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; } || true
  [ -z "${XDG_RUNTIME_DIR:-}" ] || rm -rf "$XDG_RUNTIME_DIR"
}

# start_test_compositor BUILD_DIR [ARGS...]: the tests' own compositor (sorvani_test_compositor,
# whose screen refreshes on an exact simulated grid; ARGS such as --hz 144 --size 2800x1400) in a
# runtime folder of its own; sets XDG_RUNTIME_DIR and WAYLAND_DISPLAY, and compositor_log to its
# log of window titles and commits. COMPOSITOR_PRIORITY=n runs it in the real-time round-robin
# class at priority n. compositor_press KEY... types keys into the newest window;
# compositor_window TITLE [LINE] succeeds once a window with that title has opened (named from
# line LINE of the log on, where given);
# stop_test_compositor ends it and removes the folder.
start_test_compositor() {
  local build=$1
  shift
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/sorvani-wayland.XXXXXX)
  export XDG_RUNTIME_DIR WAYLAND_DISPLAY=sorvani-test
  compositor_log=$XDG_RUNTIME_DIR/compositor.log
  mkfifo "$XDG_RUNTIME_DIR/keys"
  exec {compositor_keys}<>"$XDG_RUNTIME_DIR/keys"
  local raised=()
  [ -z "${COMPOSITOR_PRIORITY:-}" ] || raised=(chrt -r "$COMPOSITOR_PRIORITY")
  "${raised[@]}" "$build/sorvani_test_compositor" --socket "$WAYLAND_DISPLAY" --log "$compositor_log" "$@" \
    <&"$compositor_keys" >"$XDG_RUNTIME_DIR/compositor.out" 2>&1 &
  compositor_pid=$!
  wait_for 'grep -q ready "$XDG_RUNTIME_DIR/compositor.out"' 5 || {
    echo "the test compositor did not start:"
    cat "$XDG_RUNTIME_DIR/compositor.out"
    return 1
  }
  # Reachable for a program run as another user (COMPOSITOR_FOR_ALL=1), as a desktop's session
  # would be for its own user.
  [ "${COMPOSITOR_FOR_ALL:-0}" = 0 ] || chmod 711 "$XDG_RUNTIME_DIR" && chmod 666 "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
}
compositor_press() { echo "press $*" >&"$compositor_keys"; }
compositor_window() { tail -n "+${2:-1}" "$compositor_log" | grep -q "^window [^ ]* .*$1"; }
stop_test_compositor() {
  [ -z "${compositor_pid:-}" ] || { kill "$compositor_pid" 2>/dev/null; wait "$compositor_pid" 2>/dev/null; } || true
  [ -z "${compositor_keys:-}" ] || exec {compositor_keys}>&-
  [ -z "${XDG_RUNTIME_DIR:-}" ] || rm -rf "$XDG_RUNTIME_DIR"
  compositor_pid= compositor_keys=
}
