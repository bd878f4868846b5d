#!/usr/bin/env bash
# Long fuzzing: runs every target (or the ones named) until it has made FUZZ_RUNS executions (default 10
# million) or SECONDS have passed, FUZZ_JOBS fuzzer processes at once (default: the cores), slowest targets
# first so that they get the longest share of the cores; the slowest run as several processes on one corpus
# (FUZZ_WORKERS, see fuzz.sh):
#   scripts/fuzz-long.sh SECONDS [target...]
# Works in its own build folder (build/fuzz-long) so that other builds do not replace a running fuzzer, and
# keeps each target's grown corpus in build/fuzz-long/runs/<target>/corpus for the next run. Prints the
# executions per target; exits non-zero on any crash, leak, hang or broken assertion (the reproducer stays
# beside the corpus). Stop it early with Ctrl-C: each fuzzer still prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz-long.sh SECONDS [target...]}
shift
targets=("$@")
((${#targets[@]})) || targets=(
  backup secureenclaveenrollment blobfile blobrecords softwarekeystore searchindex vaultindex recoverykey
  vaultheader backupmanifest resilientenrollment vaultconfiguration rtftext throttlestate keychainenrollment htmltext
  plaintext imagetext pdftext tpmkeyrecord contentrequest contentanswer
)
FUZZ_JOBS=${FUZZ_JOBS:-$(nproc)} FUZZ_WORKERS=${FUZZ_WORKERS:-"backup=3 blobfile=2"} FUZZ_RUNS=${FUZZ_RUNS:-10000000} FUZZ_BUILD=build/fuzz-long \
  exec bash scripts/fuzz.sh "$seconds" "${targets[@]}"
