#!/usr/bin/env bash
# Checks that THIRD-PARTY-NOTICES names the Debian package of every library a
# program links, as the linker saw it:
#   notices_cover_linked.sh NOTICES PROGRAM   a dynamically linked ELF program
#                                             (the libraries ldd resolves)
#   notices_cover_linked.sh NOTICES MAP       a GNU ld link map of a static
#                                             program (the archives and objects
#                                             the link took)
# Prints each package with "ok" or "MISSING"; ends with status 1 when one is
# missing. The C library (libc6) is the system's own and needs no notice.
set -euo pipefail
notices=$1
input=$2
[ -s "$notices" ] || { echo "notices_cover_linked: $notices is missing or empty" >&2; exit 1; }

files() {
  if [ "$(head -c4 "$input" | od -An -c | tr -d ' ')" = "177ELF" ]; then
    ldd "$input" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p'
  else
    # "Archive member included ..." lists /path/libx.a(member.o); LOAD lines
    # name the start-up objects and archives.
    sed -n 's/^\(\/[^ (]*\.a\)(.*/\1/p; s/^LOAD \(\/usr\/[^ ]*\.o\)$/\1/p' "$input"
  fi
}

packageOf() {
  local path real
  path=$1
  real=$(realpath -m "$path")
  for p in "$real" "$(realpath -ms "$path")" "${real#/usr}" "/usr$real"; do
    if out=$(dpkg -S "$p" 2>/dev/null); then
      echo "${out%%:*}" | sed 's/, .*//'
      return
    fi
  done
  echo "?$path"
}

mapfile -t linked < <(files | sort -u)
((${#linked[@]})) || { echo "notices_cover_linked: no linked library found in $input" >&2; exit 1; }
declare -A packages=()
for f in "${linked[@]}"; do
  packages[$(packageOf "$f")]=1
done

listed=$(sed -n 's/^Debian packages: //p' "$notices" | tr ',' '\n' | awk '{print $1}' | sort -u)
status=0
for pkg in $(printf '%s\n' "${!packages[@]}" | sort); do
  pkg=${pkg%%:*}  # no architecture suffix
  if [ "$pkg" = libc6 ]; then
    continue
  elif grep -qx -- "$pkg" <<<"$listed"; then
    echo "ok      $pkg"
  else
    echo "MISSING $pkg"
    status=1
  fi
done
exit $status
