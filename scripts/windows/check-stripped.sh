#!/usr/bin/env bash
# check-stripped.sh ZIP SYMBOLS_ZIP: every program and library in the Windows zip carries no debug
# section and names its symbols file, and the symbols archive holds that file, with the debug
# sections, for each of them.
set -euo pipefail
zip=$1 symbols_zip=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$zip" -d "$scratch/package"
unzip -q "$symbols_zip" -d "$scratch/symbols"
fail() { echo "check-stripped: $*"; exit 1; }
count=0
while IFS= read -r -d '' binary; do
  relative=${binary#"$scratch/package/"}
  # The zip holds one top folder, named after the package.
  relative=${relative#*/}
  sections=$(x86_64-w64-mingw32-objdump -h "$binary")
  ! grep -q '\.debug_' <<<"$sections" || fail "$relative still carries debug sections"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$relative does not name its symbols file"
  symbols="$scratch/symbols/$relative.debug"
  [ -f "$symbols" ] || fail "no symbols for $relative in the archive"
  x86_64-w64-mingw32-objdump -h "$symbols" | grep -q '\.debug_info' || fail "the symbols of $relative hold no debug information"
  count=$((count + 1))
done < <(find "$scratch/package" \( -name '*.exe' -o -name '*.dll' \) -print0)
((count >= 8)) || fail "only $count binaries in the package"
echo "check-stripped: $count binaries stripped, their symbols archived ($(du -sh "$zip" | cut -f1) zip)"
