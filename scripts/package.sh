#!/usr/bin/env bash
# Builds the Debian package rostrel_VERSION_amd64.deb into this folder's
# root: the program built with Debian's compiler and linker flags in
# build-package/, then packed by CPack. Install it with
#   sudo apt install ./rostrel_*.deb
# Extra arguments go to CMake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-package"
"$root/scripts/install-deps.sh" core package
# Hardening (stack protector, fortified functions, read-only relocations)
# as Debian builds its own packages.
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROSTREL_BUILD_TESTS=OFF -DROSTREL_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target rostrel
rm -f "$dir"/rostrel_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
for deb in "$dir"/rostrel_*.deb; do
  cp "$deb" "$root/"
  echo "$root/$(basename "$deb")"
done
