#!/usr/bin/env bash
# Packs the built program as scripts/package.sh does (CPack, Debian
# package), unpacks it into a scratch root and checks what it holds: the
# control data and dependencies, the program, the menu entry and icons,
# the AppStream data, the manual page and the licence; lintian reports no
# error.
#   check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
scratch="$(mktemp -d "$build/package-check.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/rostrel_*_amd64.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "no single rostrel_VERSION_amd64.deb: ${debs[*]}"
fi
deb="${debs[0]}"
version="$(sed -n 's/^project(Rostrel VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")"
[ "$(basename "$deb")" = "rostrel_${version}_amd64.deb" ] || fail "file name $(basename "$deb")"

# Control data: the dependencies come from the program's shared libraries
# (Qt, GMime, libcurl, libetpan, the keyring), plus Qt's SVG plugin.
dpkg-deb --info "$deb" >"$scratch/info"
field() { sed -n "s/^ $1: //p" "$scratch/info"; }
[ "$(field Package)" = rostrel ] || fail "package name"
[ "$(field Version)" = "$version" ] || fail "version $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "architecture"
depends="$(field Depends)"
for dep in libc6 libqt6widgets6 libqt6printsupport6 libgmime-3.0-0 libcurl3-gnutls libetpan20 \
           libqt6keychain1 libqt6svg6; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
files="$(cd "$root" && find . -type f | sed 's|^\./|/|' | sort)"
expected="/usr/bin/rostrel
/usr/share/applications/rostrel.desktop
/usr/share/doc/rostrel/changelog.gz
/usr/share/doc/rostrel/copyright
/usr/share/icons/hicolor/128x128/apps/rostrel.png
/usr/share/icons/hicolor/16x16/apps/rostrel.png
/usr/share/icons/hicolor/24x24/apps/rostrel.png
/usr/share/icons/hicolor/256x256/apps/rostrel.png
/usr/share/icons/hicolor/32x32/apps/rostrel.png
/usr/share/icons/hicolor/48x48/apps/rostrel.png
/usr/share/icons/hicolor/64x64/apps/rostrel.png
/usr/share/icons/hicolor/scalable/apps/rostrel.svg
/usr/share/man/man1/rostrel.1.gz
/usr/share/metainfo/example.rostrel.rostrel.metainfo.xml"
[ "$files" = "$expected" ] || fail "files differ:
$(diff <(echo "$expected") <(echo "$files"))"

# The program is stripped and finds every library it links.
file "$root/usr/bin/rostrel" | grep -q ', stripped' || fail "program not stripped"
! ldd "$root/usr/bin/rostrel" | grep 'not found' || fail "program misses libraries"
# The menu entry starts the installed program and shows its icon; the icon
# is a picture of the size its folder names.
desktop-file-validate "$root/usr/share/applications/rostrel.desktop"
grep -qx 'Exec=rostrel %f' "$root/usr/share/applications/rostrel.desktop"
for png in "$root"/usr/share/icons/hicolor/*x*/apps/rostrel.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  file "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not ${size}"
done
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/example.rostrel.rostrel.metainfo.xml" \
  >"$scratch/appstream.log" 2>&1 || { cat "$scratch/appstream.log"; fail "AppStream data"; }
grep -q 'rostrel.desktop' "$root/usr/share/metainfo/example.rostrel.rostrel.metainfo.xml"
# The manual page renders without a warning.
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$root/usr/share/man/man1/rostrel.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "manual page: $warnings"
# The licence in Debian's copyright format, with the whole of LICENSE's terms.
copyright="$root/usr/share/doc/rostrel/copyright"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
grep -qx 'License: Expat' "$copyright"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$copyright"
diff <(sed -n '/^Permission/,$p' "$source/LICENSE" | sed 's/^$/./') \
     <(sed -n '/^ Permission/,$p' "$copyright" | sed 's/^ //') >/dev/null ||
  fail "copyright lacks LICENSE's terms"

# Debian's own checks of a package.
lintian --fail-on error --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log"; fail "lintian reports errors"; }
grep -E '^[EW]: ' "$scratch/lintian.log" || true
echo "package ok: $(basename "$deb")"
