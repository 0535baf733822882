#!/usr/bin/env bash
# Helpers for driving a program on a real X server, sourced by the display benchmark and the
# Windows smoke run: an Xvfb with a window manager, waits, and windows found by title.

# wait_for TEST SECONDS: polls TEST every tenth of a second until it holds.
wait_for() {
  local tries=$(($2 * 10))
  until eval "$1"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

# start_x_session: an Xvfb on a display it picks itself, with openbox; sets DISPLAY.
# X_SCREEN sets the screen's size (1600x900x24 by default), X_ARGS adds arguments to Xvfb (such as
# -fakescreenfps 144, the rate of its simulated vblank clock); X_PRIORITY=n runs it in the real-time
# round-robin class at priority n, as desktop compositors run, where the system lets this user. Xvfb's output goes to the file
# x_log. stop_x_session ends both and removes the log.
start_x_session() {
  local display_fd
  exec {display_fd}<> <(:)
  # shellcheck disable=SC2086
  local raised=()
  # Raised only where the system lets this user: a test that asks for it runs unraised elsewhere.
  [ -z "${X_PRIORITY:-}" ] || ! chrt -r "$X_PRIORITY" true 2>/dev/null || raised=(chrt -r "$X_PRIORITY")
  x_log=$(mktemp /tmp/sorvani-xvfb.XXXXXX)
  "${raised[@]}" Xvfb -displayfd "$display_fd" -screen 0 "${X_SCREEN:-1600x900x24}" -nolisten tcp ${X_ARGS:-} >"$x_log" 2>&1 &
  x_server=$!
  local number=
  read -r -t 10 -u "$display_fd" number || true
  exec {display_fd}>&-
  [ -n "$number" ] || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=:$number
  openbox >/dev/null 2>&1 &
  window_manager=$!
  # openbox takes the screen before the first window maps.
  wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' 10 ||
    { echo "openbox did not start"; return 1; }
}
stop_x_session() {
  [ -z "${window_manager:-}" ] || kill "$window_manager" 2>/dev/null || true
  [ -z "${x_server:-}" ] || kill "$x_server" 2>/dev/null || true
  [ -z "${x_log:-}" ] || rm -f "$x_log"
  window_manager= x_server= x_log=
}

# window TITLE: the id of a visible window whose title contains TITLE, if any.
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
