#!/usr/bin/env bash
# Installs what is missing (the packages of every scripts/packages-*.txt),
# builds everything and runs every test, and builds the fuzz targets. With --asan the tests run again in an AddressSanitizer+UBSan build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DROSTREL_BUILD_TESTS=ON -DROSTREL_BUILD_BENCH=ON
(cd "$root/build" && ctest --output-on-failure -j2)
# The fuzz targets are built with clang in their own folder and run once over
# their seeds (no fuzzing here: scripts/fuzz.sh does that).
cmake -S "$root" -B "$root/build-fuzz" -DROSTREL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$root/build-fuzz" -j"$(nproc)"
for seeds in "$root"/fuzz/seeds/*/; do
  name="$(basename "$seeds")"
  log="$root/build-fuzz/$name-seeds.log"
  G_SLICE=always-malloc LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" QT_QPA_PLATFORM=offscreen \
    "$root/build-fuzz/fuzz/$name" -runs=0 "$seeds" >"$log" 2>&1 ||
    { cat "$log"; echo "fuzz target $name fails on its seeds"; exit 1; }
done
if [ "${1:-}" = "--asan" ]; then
  "$root/scripts/build.sh" "$root/build-asan" -DROSTREL_SANITIZE=ON -DROSTREL_BUILD_BENCH=OFF
  # GLib hands out GObjects from its slice allocator, whose blocks stay
  # reachable: with plain malloc a leaked GMime object shows.
  (cd "$root/build-asan" && G_SLICE=always-malloc ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" ctest --output-on-failure -j2)
fi
