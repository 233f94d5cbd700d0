#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. With --asan the
# tests run again in an AddressSanitizer+UBSan build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DROSTREL_WERROR=ON
(cd "$root/build" && ctest --output-on-failure -j2)
if [ "${1:-}" = "--asan" ]; then
  "$root/scripts/build.sh" "$root/build-asan" -DROSTREL_WERROR=ON -DROSTREL_SANITIZE=ON -DROSTREL_BUILD_BENCH=OFF
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" ctest --output-on-failure -j2)
fi
