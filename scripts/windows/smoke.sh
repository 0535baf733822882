#!/usr/bin/env bash
# A smoke run of the portable zip under Wine on Xvfb, as a user would start it: the guide is
# beside the program, byte for byte as in the sources; accept the disclaimer from the keyboard, type a short practice and start it with Enter, let it finish,
# close the window, then check the settings file byte for byte under its Chinese name.
#   smoke.sh ZIP VERSION     (WINEPREFIX and the like as scripts/build-windows sets them)
set -euo pipefail
zip=$(realpath "$1")
version=$2
source "$(dirname "$0")/../x-session.sh"
scratch=$(mktemp -d)
cleanup() {
  [ -z "${program:-}" ] || kill "$program" 2>/dev/null || true
  stop_x_session
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "smoke run failed: $*"
  exit 1
}

unzip -q "$zip" -d "$scratch/app"
exe=$(find "$scratch/app" -name sorvani.exe | head -n 1)
cmp "$(dirname "$exe")/使用说明.txt" "$(dirname "$0")/../../packaging/使用说明.txt" || fail "the guide is not beside the program"
# The notices of what the zip carries of others' work, and every licence they name.
grep -q "Qt [0-9]" "$(dirname "$exe")/THIRD-PARTY-NOTICES.txt" || fail "no third-party notices naming Qt's version"
for licence in $(grep -o 'licenses/[A-Za-z0-9.-]*\.txt' "$(dirname "$exe")/THIRD-PARTY-NOTICES.txt" | sort -u); do
  [ -s "$(dirname "$exe")/$licence" ] || fail "the notices name $licence, which the zip lacks"
done
mkdir "$scratch/work"

start_x_session || fail "no X server"

# Wine runs the program from the zip; nothing of the build tree is on its path but the runtime.
(cd "$scratch/work" && exec env -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM WINEPATH= wine "$exe" >"$scratch/stdout" 2>"$scratch/stderr") &
program=$!

wait_for '[ -n "$(window 注意事项)" ]' 60 || fail "the disclaimer did not open"
disclaimer=$(window 注意事项)
xdotool windowactivate --sync "$disclaimer"
xdotool key --window "$disclaimer" space
wait_for '[ -n "$(window "by Lortan")" ]' 30 || fail "the main window did not open after the disclaimer was accepted"
main=$(window "by Lortan")
xdotool windowactivate --sync "$main"
sleep 0.5
# Two questions of three numbers at 10 ms, running addition; Enter in the mode list starts it.
xdotool key ctrl+a type 2
xdotool key Tab ctrl+a
xdotool type 10
xdotool key Tab ctrl+a
xdotool type 3
xdotool key Tab Down Down Return
expected="{\"version\": \"$version\", \"最大数值\": 100, \"每两道题之间的间隔时长\": 2, \"上一次题数\": 2, \"上一次每笔时长(ms)\": 10.0, \"上一次笔数\": 3, \"上一次模式\": 1}"
settings="$scratch/work/Sorvani配置文件.json"
wait_for '[ "$(cat "$settings" 2>/dev/null)" = "$expected" ]' 20 ||
  fail "the settings file is not what the practice saved: $(ls "$scratch/work"): $(cat "$settings" 2>/dev/null)"
# The program writes 下一题 after each question's pause; after the second it is idle again.
wait_for '[ "$(grep -c 下一题 "$scratch/stdout")" -ge 2 ]' 30 || fail "the practice did not finish: $(cat "$scratch/stdout")"
xdotool windowactivate --sync "$main"
xdotool key alt+F4
wait_for '! kill -0 "$program" 2>/dev/null' 20 || fail "the program did not end when its window was closed"
program=
[ "$(ls "$scratch/work")" = "Sorvani配置文件.json" ] || fail "unexpected files: $(ls "$scratch/work")"
cmp <(printf '%s' "$expected") "$settings" || fail "the settings file differs"
echo "smoke run: the disclaimer, a practice from the keyboard and the settings file under its Chinese name all passed"
