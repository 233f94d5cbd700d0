#!/usr/bin/env bash
# Runs rostrel_suppressionbench ROUNDS times in FOLDER:
#   bash bench/suppression_bench.sh FOLDER [ROUNDS] [SUPPRESSED] [PASTED]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:?folder}"
rounds="${2:-3}"
bench="${BENCH_BIN:-$root/build/bench/rostrel_suppressionbench}"
for _ in $(seq "$rounds"); do
  rm -rf "$folder"
  "$bench" "$folder" "${3:-1000000}" "${4:-100000}"
done
rm -rf "$folder"
