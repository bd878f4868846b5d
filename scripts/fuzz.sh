#!/usr/bin/env bash
# Builds the libFuzzer targets of the content readers with clang, AddressSanitizer and UBSan, and runs each
# from its seed corpus for a bounded time: `scripts/fuzz.sh [seconds per target] [target...]` (default 10 s,
# every target). A crash stops the script with the fuzzer's reproducer file in build/fuzz/runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(htmltext rtftext plaintext pdftext imagetext)

declare -A corpus=([htmltext]=html [rtftext]=rtf [plaintext]=plain [pdftext]=pdf [imagetext]=image)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVEVAR_SANITIZE=ON \
  -DDOVEVAR_BUILD_TESTS=OFF -DDOVEVAR_BUILD_BENCH=OFF -DDOVEVAR_BUILD_FUZZ=ON >/dev/null
cmake --build build/fuzz --target "${targets[@]/#/fuzz_}"

export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  work="build/fuzz/runs/$target"
  mkdir -p "$work/corpus"
  cp -n "fuzz/corpus/${corpus[$target]}/"* "$work/corpus/" 2>/dev/null || true
  echo "== fuzz_$target for ${seconds}s"
  (cd "$work" && QT_QPA_PLATFORM=offscreen "../../fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 \
    -print_final_stats=1 corpus 2>&1 | grep -E '^(Done|stat::number_of_executed_units)|ERROR|SUMMARY' || true)
  if ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* >/dev/null 2>&1; then
    echo "fuzz_$target found a failure: $(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* 2>/dev/null)"
    exit 1
  fi
done
