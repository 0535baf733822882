#!/usr/bin/env bash
# RealtimeKit as an ordinary desktop user meets it, for the tests and benchmarks, sourced:
# start_realtime_kit DIR USER KIT, run as root inside a mount namespace of its own (unshare
# --mount --propagation private), writes into DIR a system bus's configuration and a polkit rule
# that grants USER real time as a desktop grants it to a logged-in session, shows the rule to
# this namespace's polkitd only, and starts a system bus, polkitd and KIT (rtkit-daemon, or a
# stand-in), exporting DBUS_SYSTEM_BUS_ADDRESS; it returns 77 where that cannot be had.
# stop_realtime_kit ends them. realtime_kit_missing names what is not installed, if anything.
polkitd=/usr/lib/polkit-1/polkitd
rtkit_daemon=/usr/libexec/rtkit-daemon

realtime_kit_missing() {
  [ "$(id -u)" -eq 0 ] || { echo "not root, so no daemons to start"; return 0; }
  local program
  for program in dbus-daemon dbus-send "$polkitd" "$rtkit_daemon" unshare setpriv prlimit; do
    command -v "$program" >/dev/null || { echo "no $program"; return 0; }
  done
  unshare --mount --propagation private true 2>/dev/null || { echo "no mount namespaces here"; return 0; }
  return 1
}

start_realtime_kit() {
  local dir=$1 user=$2 kit=$3
  realtime_kit_dir=$dir
  mkdir -p "$dir/rules"
  cat >"$dir/rules/50-realtime.rules" <<RULE
// As a desktop grants RealtimeKit to the user of an active, local session.
polkit.addRule(function(action, subject) {
  if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 && subject.user == "$user") {
    return polkit.Result.YES;
  }
});
RULE
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
  mount --bind "$dir/rules" /etc/polkit-1/rules.d || return 77
  dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid >"$dir/bus.pid" || return 77
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/system_bus_socket
  "$polkitd" --no-debug >"$dir/polkitd.log" 2>&1 &
  realtime_kit_pids="$! $(cat "$dir/bus.pid")"
  # Through a pipe: rtkit-daemon allows itself no file size, so it could write to no log file.
  "$kit" --stderr >/dev/null 2> >(cat >"$dir/rtkit.log") &
  realtime_kit_pids="$realtime_kit_pids $!"
  # Both on the bus within a few seconds.
  local name
  for name in org.freedesktop.PolicyKit1 org.freedesktop.RealtimeKit1; do
    for _ in $(seq 50); do
      dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
        string:$name >/dev/null 2>&1 && break
      sleep 0.1
    done
  done
  dbus-send --system --print-reply --dest=org.freedesktop.RealtimeKit1 /org/freedesktop/RealtimeKit1 \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.RealtimeKit1 string:MaxRealtimePriority \
    >/dev/null 2>&1 || { echo "RealtimeKit did not come up"; cat "$dir/rtkit.log"; return 77; }
}

# start_portal DIR PORTAL: a session bus of its own in DIR, everyone's to use, with PORTAL on it,
# a stand-in for the desktop portal's Realtime interface; exports DBUS_SESSION_BUS_ADDRESS.
start_portal() {
  local dir=$1 portal=$2
  sed -e 's|<type>system</type>|<type>session</type>|' -e "s|$dir/system_bus_socket|$dir/session_bus_socket|" \
    "$dir/bus.conf" >"$dir/session.conf"
  dbus-daemon --config-file="$dir/session.conf" --fork --print-pid >"$dir/session.pid" || return 77
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/session_bus_socket
  SORVANI_KIT_AS_PORTAL=1 SORVANI_KIT_ANSWER_AFTER=0 "$portal" 2>"$dir/portal.log" &
  realtime_kit_pids="$realtime_kit_pids $! $(cat "$dir/session.pid")"
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
      org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.Realtime string:RTTimeUSecMax \
      >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the portal did not come up"
  cat "$dir/portal.log"
  return 77
}

# The daemons' own words, for a run that failed.
realtime_kit_logs() {
  echo "== rtkit-daemon"; cat "$realtime_kit_dir/rtkit.log"
  echo "== polkitd"; cat "$realtime_kit_dir/polkitd.log"
}

stop_realtime_kit() {
  # shellcheck disable=SC2086
  [ -z "${realtime_kit_pids:-}" ] || kill $realtime_kit_pids 2>/dev/null || true
  # Gone before the next one starts: rtkit-daemon holds its user to a few threads (RLIMIT_NPROC),
  # and one still demoting threads as it ends would leave the next none to start.
  local pid
  for pid in ${realtime_kit_pids:-}; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  realtime_kit_pids=
}
