#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of
# seconds (default 60), one after another, one job each. A target that
# finds something does not stop the others: every finding is listed at the
# end (its input lands in build-fuzz/findings/), and the script then fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-fuzz" -DROSTREL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$root/build-fuzz" -j"$(nproc)"
mkdir -p "$root/build-fuzz/findings"
failed=()
for target in "$root"/build-fuzz/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$root/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$name"
  log="$root/build-fuzz/findings/$name.log"
  echo "== $name for ${seconds}s"
  if G_SLICE=always-malloc LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" QT_QPA_PLATFORM=offscreen \
       "$target" -max_total_time="$seconds" -artifact_prefix="$root/build-fuzz/findings/$name-" \
       "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) >"$log" 2>&1; then
    grep -E '^(Done|#[0-9]+ *DONE)' "$log" | tail -n 1 || true
  else
    failed+=("$name")
    echo "FINDING in $name (log: $log):"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 5 || tail -n 5 "$log"
  fi
done
echo
if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in ${#failed[@]} target(s): ${failed[*]}"
  exit 1
fi
echo "no findings"
