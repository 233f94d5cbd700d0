#!/usr/bin/env bash
# Configures and builds into the given folder (default: build): every
# target, or only the one named by --target NAME. Other arguments go to
# CMake. The program and the tests share the folder and its compiler flags,
# so the test command builds on what the run command built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"
shift || true
target=()
options=()
while (($#)); do
  case "$1" in
    --target) target=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROSTREL_WERROR=ON "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${target[@]}"
