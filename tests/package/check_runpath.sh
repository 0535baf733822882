#!/usr/bin/env bash
# check_runpath.sh FOLDER...: fails where an ELF file in the folders has a library path entry
# that could reach a folder others may write: an empty one (the current folder), a relative one,
# or one that climbs out of the program's own folder with $ORIGIN/..
set -euo pipefail
status=0
while IFS= read -r -d '' file; do
  head -c 4 "$file" 2>/dev/null | grep -q $'^\x7fELF' || continue
  paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]$/\2/p')
  [ -n "$paths" ] || continue
  IFS=: read -r -a entries <<<"$paths:"
  for entry in "${entries[@]}"; do
    case $entry in
      '$ORIGIN' | '${ORIGIN}' | /*) continue ;;
      '$ORIGIN/'*..* | '${ORIGIN}/'*..*) echo "$file: library path '$paths' climbs out of the program's folder" ;;
      '$ORIGIN/'* | '${ORIGIN}/'*) continue ;;
      *) echo "$file: library path '$paths' has an empty or relative entry" ;;
    esac
    status=1
    break
  done
done < <(for folder in "$@"; do [ ! -d "$folder" ] || find "$folder" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -print0; done)
[ $status -eq 0 ] && echo "ok: no untrusted library path in $*"
exit $status
