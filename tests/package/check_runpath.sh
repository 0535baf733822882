#!/usr/bin/env bash
# check_runpath.sh FOLDER...: fails where an ELF file in the folders carries a library path
# (RPATH or RUNPATH) of its own. The program and its module need only the system's libraries; a
# path of its own could reach a folder others may write: an empty entry is the current folder, a
# relative one depends on it, and even $ORIGIN follows the program to wherever it was copied.
set -euo pipefail
status=0
while IFS= read -r -d '' file; do
  head -c 4 "$file" 2>/dev/null | grep -q $'^\x7fELF' || continue
  paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]$/\2/p')
  [ -z "$paths" ] && continue
  echo "$file: carries the library path '$paths'"
  status=1
done < <(for folder in "$@"; do [ ! -d "$folder" ] || find "$folder" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -print0; done)
[ $status -eq 0 ] && echo "ok: no library path of its own in $*"
exit $status
