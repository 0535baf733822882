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

# start_x_session: an Xvfb on a free display, with openbox; sets DISPLAY. stop_x_session ends both.
start_x_session() {
  local n
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  x_server=$!
  export DISPLAY=:$n
  wait_for "xdotool getmouselocation >/dev/null 2>&1" 10 || { echo "Xvfb did not start"; return 1; }
  openbox >/dev/null 2>&1 &
  window_manager=$!
  sleep 1  # lets openbox take the screen before the first window maps
}
stop_x_session() {
  [ -z "${window_manager:-}" ] || kill "$window_manager" 2>/dev/null || true
  [ -z "${x_server:-}" ] || kill "$x_server" 2>/dev/null || true
  window_manager= x_server=
}

# window TITLE: the id of a visible window whose title contains TITLE, if any.
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
