#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 50-package.sh - builds the Debian package from the release preset, as the
# README does, has lintian check it, installs it into a throw-away root (never
# into this machine's own), runs the installed program on the installed
# sample station there, finds the manual pages, removes it again, and checks
# that `cmake --install` to another prefix gives the same files.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

# dpkg-dev gives dpkg-shlibdeps, which reads the package's dependencies off
# the program, and dpkg-buildflags, which gives the hardening flags; man-db
# gives `man -w`.
apt-get install -y -qq --no-install-recommends dpkg-dev file man-db lintian >/dev/null

build=build/release
cmake --workflow --preset release >/dev/null
rm -f "$build"/tagreply_*.deb
out=$(cd "$build" && cpack -G DEB 2>&1) || { echo "$out"; echo "cpack failed" >&2; exit 1; }

shopt -s nullglob
debs=("$build"/tagreply_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one package in $build, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
echo "-- $deb"
dpkg-deb --info "$deb"
dpkg -c "$deb"

fail() { echo "package: $*" >&2; exit 1; }
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Section)" = hamradio ] || fail "section is not hamradio"
version=$(sed -n 's/^project(tagreply VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(field Version)" = "$version" ] || fail "version $(field Version) is not the project's $version"
field Depends | grep -q libc6 || fail "no dependency on the C library"

# Any error or warning fails the step; an info is shown.
echo "-- lintian -I -E --pedantic"
lintian -I -E --pedantic --fail-on error,warning "$deb" 2>&1 | grep -v '^running with root privileges' || true
lintian -I -E --pedantic --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian found errors or warnings"

work=$(mktemp -d "${TMPDIR:-/tmp}/tagreply-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
# What this machine's dpkg knows of tagreply must be the same at the end.
machine_before=$(dpkg-query -W -f='${Status} ${Version}' tagreply 2>/dev/null || true)

# A root of its own with an empty package database: the package goes in
# there and nowhere else. Its dependencies are this machine's libraries,
# which the root does not list. Slim images tell dpkg to leave out manual
# pages and documentation; this package's own must be there to be checked.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
in_root() { dpkg --root="$root" --log="$work/dpkg.log" "$@"; }
out=$(in_root --force-depends --path-include='/usr/share/man/man[1-9]/tagreply*' \
  --path-include='/usr/share/doc/tagreply/*' -i "$deb" 2>&1) || { echo "$out"; fail "dpkg could not install it into its root"; }

program=$root/usr/bin/tagreply
[ -x "$program" ] || fail "no program in the package"
file -L "$program" | grep -q 'dynamically linked' || fail "the program is not dynamically linked"
file -L "$program" | grep -q ', stripped' || fail "the program is not stripped"
# The station check comes with the filter, of the same version.
[ "$("$root/usr/bin/tagreply-check" --version)" = "tagreply-check $version" ] \
  || fail "tagreply-check --version does not say $version"
docs=$root/usr/share/doc/tagreply
for f in copyright changelog.gz README.md examples/demo examples/station/TAGREPLY.CFG; do
  [ -e "$docs/$f" ] || fail "no $f in /usr/share/doc/tagreply"
done
# The host's compressor is not part of a station's sample: copied into a
# real station it would overwrite the host's own.
[ ! -e "$docs/examples/station/TPK-COMP.EXE" ] || fail "the sample station ships a TPK-COMP.EXE"

# Every page of doc/ is there, gzipped, with the version in its footer.
for page in doc/*.[1-9]; do
  name=${page#doc/}
  installed=$root/usr/share/man/man${name##*.}/$name.gz
  [ -f "$installed" ] || fail "no page $name.gz"
  zcat "$installed" | grep -qx ".Os tagreply $version" || fail "$name.gz does not name version $version"
  MANPATH=$root/usr/share/man man -w "${name##*.}" "${name%.*}" >/dev/null || fail "man -w finds no page ${name%.*}"
done

examples=$docs/examples
out=$(TAGREPLY=$program "$examples/demo" 2>&1) || { echo "$out"; fail "the installed demo failed"; }
echo "$out" | grep -q 'QuilAck:' || { echo "$out"; fail "the installed demo wrote no acknowledgement"; }
echo "-- the installed demo acknowledged the received message"
# Without $TAGREPLY the installed demo takes the program from PATH.
out=$(PATH=$root/usr/bin:$PATH "$examples/demo" 2>&1) || { echo "$out"; fail "the installed demo without TAGREPLY failed"; }
echo "$out" | grep -q 'QuilAck:' || { echo "$out"; fail "the installed demo without TAGREPLY wrote no acknowledgement"; }

in_root -r tagreply >/dev/null
[ ! -e "$program" ] || fail "the program is still there after removal"
in_root -s tagreply 2>/dev/null | grep -q '^Status: install ok installed' && fail "the package is still installed"

# `cmake --install` to a prefix of its own: the package's files under it,
# and the pages name that prefix.
prefix=$work/local
cmake --install "$build" --strip --prefix "$prefix" >/dev/null
diff <(dpkg -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort) \
     <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) \
  || fail "cmake --install gives other files than the package"
zcat "$prefix/share/man/man1/tagreply.1.gz" | grep -q "$prefix/share/doc/tagreply/examples" \
  || fail "tagreply(1) installed to $prefix does not name its examples there"

machine_after=$(dpkg-query -W -f='${Status} ${Version}' tagreply 2>/dev/null || true)
[ "$machine_before" = "$machine_after" ] || fail "this machine's own tagreply changed: '$machine_before' to '$machine_after'"
echo "-- package built, lintian clean, installed into a root of its own, run and removed"
