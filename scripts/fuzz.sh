#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan, and runs each from its seed corpus
# (fuzz/corpus/<corpus>/) for a bounded time, several at once:
#   scripts/fuzz.sh [seconds per target] [target...]        (default 10 s, every target)
# Environment: FUZZ_JOBS fuzzer processes at once (default: the cores, at most 4); FUZZ_RUNS stops a target
# after that many executions; FUZZ_WORKERS="target=N ..." runs a slow target as N processes on one shared
# corpus, which share its FUZZ_RUNS; FUZZ_WORK the folder of the runs (default build/fuzz/runs); FUZZ_BUILD
# the build folder (default build/fuzz). Prints each target's
# executions and exits non-zero when any target crashed, leaked, hung (a single input over 10 s), ran out of
# memory or broke one of its assertions; the reproducer is kept in <work>/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
targets=("$@")

# Target name -> seed corpus folder under fuzz/corpus.
declare -A corpus=(
  [htmltext]=html [rtftext]=rtf [plaintext]=plain [pdftext]=pdf [imagetext]=image
  [contentrequest]=contentrequest [contentanswer]=contentanswer
  [blobfile]=blobfile [blobrecords]=blobrecords [vaultheader]=vaultheader
  [vaultconfiguration]=vaultconfiguration [throttlestate]=throttlestate [vaultindex]=vaultindex
  [searchindex]=searchindex [recoverykey]=recoverykey [secureenclaveenrollment]=secureenclaveenrollment
  [softwarekeystore]=softwarekeystore [keychainenrollment]=keychainenrollment
  [resilientenrollment]=resilientenrollment [backup]=backup [backupmanifest]=backupmanifest
  [tpmkeyrecord]=tpmkeyrecord
)
# Documents and blobs need room; the records stay small, which keeps their runs fast.
declare -A maxlen=([htmltext]=65536 [rtftext]=65536 [plaintext]=65536 [pdftext]=65536 [imagetext]=65536
  [blobfile]=32768 [blobrecords]=8192 [backup]=65536)
((${#targets[@]})) || targets=($(printf '%s\n' "${!corpus[@]}" | sort))
for target in "${targets[@]}"; do
  [[ -n "${corpus[$target]:-}" ]] || { echo "unknown fuzz target: $target" >&2; exit 2; }
done

declare -A workers=()
for spec in ${FUZZ_WORKERS:-}; do
  workers[${spec%%=*}]=${spec#*=}
done

cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores < 4 ? cores : 4))}
build=${FUZZ_BUILD:-build/fuzz}
work_root=${FUZZ_WORK:-$build/runs}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVEVAR_SANITIZE=ON \
  -DDOVEVAR_BUILD_TESTS=OFF -DDOVEVAR_BUILD_BENCH=OFF -DDOVEVAR_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export QT_QPA_PLATFORM=offscreen

# One fuzzer process of a target; its exit status goes to <work>/status.<n>.
run_worker() {
  local target=$1 n=$2 count=$3 work="$work_root/$1"
  local limits=(-max_total_time="$seconds")
  [[ -n "${FUZZ_RUNS:-}" ]] && limits+=(-runs="$(((FUZZ_RUNS + count - 1) / count))")
  ((count > 1)) && limits+=(-seed="$((RANDOM * 32768 + RANDOM + n))")
  local status=0
  "$build/fuzz/fuzz_$target" "${limits[@]}" -timeout=10 -rss_limit_mb=4096 \
    -max_len="${maxlen[$target]:-16384}" -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" \
    >"$work/log.$n" 2>&1 || status=$?
  echo "$status" >"$work/status.$n"
}

run_target() {
  local target=$1 count=${workers[$1]:-1} work="$work_root/$1"
  mkdir -p "$work/corpus"
  # Reproducers of an earlier run are kept aside, not judged again.
  mkdir -p "$work/earlier"
  mv -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work/earlier/" 2>/dev/null || true
  rm -f "$work"/status "$work"/status.* "$work"/log "$work"/log.*
  cp -n "fuzz/corpus/${corpus[$target]}/"* "$work/corpus/" 2>/dev/null || true
  for ((n = 1; n <= count; n++)); do
    run_worker "$target" "$n" "$count" &
  done
  wait
  # The target's status: the first worker's that is not a clean end.
  local status=0 s
  for ((n = 1; n <= count; n++)); do
    s=$(cat "$work/status.$n" 2>/dev/null || echo missing)
    [[ "$status" == 0 || "$status" == 72 ]] && status=$s
  done
  cat "$work"/log.* >"$work/log"
  echo "$status" >"$work/status"
}

running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + ${workers[$target]:-1}))
  # A finished target frees its workers' share; counted approximately as one at a time.
  while ((running >= jobs)); do
    wait -n || true
    running=$((running - 1))
  done
done
wait || true

failed=0
printf '%-26s %14s %8s  %s\n' target executions seconds result
for target in "${targets[@]}"; do
  work="$work_root/$target"
  executions=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$work/log" | grep -oE '[0-9]+$' |
    awk '{ s += $1 } END { if (NR) print s }' || true)
  time_spent=$(grep -oE 'Done [0-9]+ runs in [0-9]+ second' "$work/log" | grep -oE '[0-9]+ second' |
    grep -oE '[0-9]+' | sort -n | tail -1 || true)
  status=$(cat "$work/status" 2>/dev/null || echo missing)
  artifacts=$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true)
  result=ok
  # 72 is libFuzzer's exit after SIGINT: a long run stopped by hand, with its figures printed.
  [[ "$status" == 72 && -z "$artifacts" ]] && result=interrupted && status=0
  if [[ "$status" != 0 || -n "$artifacts" ]]; then
    result="FAILED (exit $status) ${artifacts//$'\n'/ }"
    failed=1
  fi
  printf '%-26s %14s %8s  %s\n' "fuzz_$target" "${executions:-?}" "${time_spent:-?}" "$result"
done
passed=0
for target in "${targets[@]}"; do
  status=$(cat "$work_root/$target/status" 2>/dev/null || echo missing)
  [[ ("$status" == 0 || "$status" == 72) && -z "$(ls "$work_root/$target"/crash-* "$work_root/$target"/leak-* \
    "$work_root/$target"/timeout-* "$work_root/$target"/oom-* 2>/dev/null)" ]] && passed=$((passed + 1))
done
echo "fuzz: $passed passed, $((${#targets[@]} - passed)) failed"
if ((failed)); then
  for target in "${targets[@]}"; do
    work="$work_root/$target"
    if [[ "$(cat "$work/status" 2>/dev/null)" != 0 && "$(cat "$work/status" 2>/dev/null)" != 72 ]]; then
      echo "== fuzz_$target log (tail)"
      grep -v -E '^#[0-9]+' "$work/log" | tail -60
    fi
  done
  exit 1
fi
