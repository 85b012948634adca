#!/bin/sh
# The libraries the program loads late (src/db/lazylib: each file that calls
# through AVTO_LAZY_CALL names its library's soname) are not linked, so
# dpkg-shlibdeps cannot see them: each must belong to a package that the
# Debian package's own Depends name, as CPack writes them from the build.
set -eu
build=$1
source=$2
fail() { echo "check-depends: $*" >&2; exit 1; }

config="$build/CPackConfig.cmake"
[ -f "$config" ] || fail "no $config"
depends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$config")
[ -n "$depends" ] || fail "the package names no Depends"
# "a (>= 1), b | c" -> one name a line.
names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | grep -v '^$')

sonames=$(grep -rl --include='*.cpp' 'AVTO_LAZY_CALL' "$source/src" | xargs grep -ohE '"lib[^"/]*\.so(\.[0-9]+)*"' | tr -d '"' | sort -u)
[ -n "$sonames" ] || fail "no late-loaded library found in the sources"

for so in $sonames; do
  path=$(ldconfig -p | awk -v so="$so" '$1 == so && /x86-64|64bit|AArch64/ { print $NF; exit }')
  [ -z "$path" ] && path=$(ldconfig -p | awk -v so="$so" '$1 == so { print $NF; exit }')
  [ -n "$path" ] || fail "$so is not installed here"
  # Merged /usr: dpkg knows the file under /usr/lib, ldconfig may say /lib.
  package=
  for candidate in "$path" "/usr$path" "$(readlink -f "$path")"; do
    package=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | sed 's/[:,].*//') && [ -n "$package" ] && break
  done
  [ -n "$package" ] || fail "no package holds $path"
  printf '%s\n' "$names" | grep -qx "$package" || fail "$so comes with $package, which the package's Depends ($depends) lack"
  echo "check-depends: $so: $package"
done
