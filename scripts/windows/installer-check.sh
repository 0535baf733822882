#!/usr/bin/env bash
# Proves the NSIS installer as a user meets it, in a fresh 64-bit Wine prefix on Xvfb: the
# installer and its uninstaller carry the program's icon; a silent install puts the program, Qt,
# its platform plugin and the trainee's guide in the user's programs folder, adds the uninstall
# entry, which shows the program's icon, and a Start-menu folder with a shortcut that starts the
# program in the user's Documents and one that opens the guide in Notepad, each shortcut's target
# there on a Windows whose code page is not Chinese; the guide opens through its shortcut; started
# through its shortcut, the
# program shows the disclaimer and, once it is accepted, writes its settings file into Documents;
# a silent uninstall removes everything it installed and leaves the settings file byte for byte.
#   installer-check.sh INSTALLER VERSION
set -euo pipefail
installer=$(realpath "$1")
version=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../x-session.sh"
scratch=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true
  stop_x_session
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "installer check failed: $*"
  exit 1
}
# Waits until every program of the prefix has ended.
wine_idle() { timeout 120 wineserver -w || fail "Wine's programs did not end"; }

# A prefix of its own. Wine links a new account's Documents to the home folder, so the home
# folder is a scratch one too.
export HOME=$scratch/home WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
mkdir -p "$HOME"
start_x_session || fail "no X server"
wineboot --init >/dev/null 2>&1
wine_idle

account=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 ! -name Public -printf '%f\n' | head -n 1)
profile=$WINEPREFIX/drive_c/users/$account
programs=$profile/AppData/Local/Programs/Sorvani
start_menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Sorvani"
shortcut=$start_menu/Sorvani.lnk
guide=使用说明
documents=$profile/Documents
settings=$documents/Sorvani配置文件.json
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvani'
lower() { tr '[:upper:]' '[:lower:]'; }

python3 "$here/program_resources.py" icon "$installer" || fail "the installer lacks the program's icon"

echo "== installing silently"
wine "$installer" /S
wine_idle
for file in sorvani.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll Uninstall.exe "$guide.txt"; do
  [ -f "$programs/$file" ] || fail "$file is not in the user's programs folder"
done
wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry"
python3 "$here/program_resources.py" program "$programs/sorvani.exe" "$version" || fail "the installed program's resources"
python3 "$here/program_resources.py" icon "$programs/Uninstall.exe" || fail "the uninstaller lacks the program's icon"
display_icon=$(wine reg query "$uninstall_key" /v DisplayIcon 2>/dev/null | tr -d '\r' | awk '/DisplayIcon/ {sub(/.*REG_SZ[ \t]+/, ""); print}')
[ "$(lower <<<"$display_icon")" = "$(lower <<<"c:\\users\\$account\\appdata\\local\\programs\\sorvani\\sorvani.exe")" ] ||
  fail "the uninstall entry shows the icon of $display_icon"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
[ -f "$start_menu/$guide.lnk" ] || fail "no shortcut to the guide in the Start-menu folder"
# The prefix's code page is not Chinese (LANG=C.UTF-8): a shortcut whose target had a Chinese name
# would keep it only as "?"s. Every shortcut's target exists, and the guide's names the guide in
# its arguments.
unix_path() { local path=${1//\\//}; echo "$WINEPREFIX/drive_c/${path#[cC]:/}"; }
for link in "$start_menu"/*.lnk; do
  link_target=$(python3 "$here/shortcut_info.py" "$link" | head -n 1)
  [ -n "$(find "$(dirname "$(unix_path "$link_target")")" -maxdepth 1 -iname "$(basename "$(unix_path "$link_target")")")" ] ||
    fail "the shortcut $(basename "$link") starts $link_target, which is not there"
done
guide_arguments=$(python3 "$here/shortcut_info.py" "$start_menu/$guide.lnk" | sed -n 3p)
[ "$(lower <<<"$guide_arguments")" = "$(lower <<<"\"c:\\users\\$account\\appdata\\local\\programs\\sorvani\\$guide.txt\"")" ] ||
  fail "the guide's shortcut opens $guide_arguments"
{
  read -r target
  read -r working_folder
} < <(python3 "$here/shortcut_info.py" "$shortcut")
[ "$(lower <<<"$target")" = "$(lower <<<"c:\\users\\$account\\appdata\\local\\programs\\sorvani\\sorvani.exe")" ] ||
  fail "the shortcut starts $target"
[ "$(lower <<<"$working_folder")" = "$(lower <<<"c:\\users\\$account\\documents")" ] ||
  fail "the shortcut starts the program in $working_folder"

echo "== opening the guide through its shortcut"
wine start /unix "$start_menu/$guide.lnk"
wait_for '[ -n "$(window "$guide.txt")" ]' 60 || fail "the guide's shortcut opened no window showing $guide.txt"
xdotool windowactivate --sync "$(window "$guide.txt")"
xdotool key alt+F4
wine_idle

echo "== starting the program through its shortcut"
wine start /unix "$shortcut"
wait_for '[ -n "$(window 注意事项)" ]' 60 || fail "the disclaimer did not open"
disclaimer=$(window 注意事项)
xdotool windowactivate --sync "$disclaimer"
xdotool key --window "$disclaimer" space
wait_for '[ -n "$(window "by Lortan")" ]' 30 || fail "the main window did not open after the disclaimer was accepted"
expected="{\"version\": \"$version\", \"最大数值\": 100, \"每两道题之间的间隔时长\": 2, \"上一次题数\": 1, \"上一次每笔时长(ms)\": 1000, \"上一次笔数\": 0, \"上一次模式\": 0}"
[ "$(cat "$settings" 2>/dev/null)" = "$expected" ] || fail "no settings file in Documents: $(ls "$documents")"
main=$(window "by Lortan")
xdotool windowactivate --sync "$main"
xdotool key alt+F4
wine_idle
cp "$settings" "$scratch/settings-before"

echo "== uninstalling silently"
wine "$programs/Uninstall.exe" /S
wine_idle
[ ! -e "$programs" ] || fail "left in the programs folder: $(find "$programs")"
[ ! -e "$start_menu" ] || fail "the Start-menu folder is still there: $(ls "$start_menu")"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is still there"
cmp "$scratch/settings-before" "$settings" || fail "the settings file changed"
echo "installer check: the program's icon on installer, uninstaller, program and uninstall entry; installed for the user with its guide, started from its shortcut in Documents, uninstalled cleanly; the settings file stays"
