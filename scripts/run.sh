#!/usr/bin/env bash
# Installs what building and running the program need (nothing for the
# tests), builds the program alone and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" core
"$root/scripts/build.sh" "$root/build" --target rostrel -DROSTREL_BUILD_TESTS=OFF -DROSTREL_BUILD_BENCH=OFF
exec "$root/build/src/rostrel" "$@"
