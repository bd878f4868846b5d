#!/usr/bin/env bash
# The long crash test: the driver killed with SIGKILL until every kind of operation was cut short at least
# KILLS times (default 50), on the sanitizer build. Stops at the first failure and leaves the folder (vault,
# journal, logs, seeds) for a reproduction. Usage: scripts/crashtest-long.sh [KILLS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${1:-50}"
seed="${2:-$(date +%s)}"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDOVEVAR_SANITIZE=ON >/dev/null
cmake --build build/test --target dovevar-crashtest
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
exec build/test/tests/stress/dovevar-crashtest run --dir build/test/crash-long --fresh --kills "$kills" \
  --seed "$seed" --min-delay-ms 2 --max-delay-ms 300
