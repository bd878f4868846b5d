#!/usr/bin/env bash
# Runs the application's headless launch modes and checks what they print and how they end:
# "dovevar -selftest" (every check passes, exit 0, nothing on standard output) and "dovevar -modeltest".
# Usage: check-launch-modes.sh PATH-TO-DOVEVAR. Needs a Secret Service (run it under with-secret-service.sh).
set -uo pipefail
dovevar=$1
scratch=$(mktemp -d "$PWD/launch-modes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# No display at all: the self-test must not need one.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$dovevar" -selftest -modeltest \
  >"$scratch/out" 2>"$scratch/err"
status=$?
cat "$scratch/err"
[ "$status" -eq 0 ] || fail "-selftest exited with $status"
[ ! -s "$scratch/out" ] || fail "-selftest wrote to standard output: $(cat "$scratch/out")"
expected=(
  "[selftest] PLUMBING: PASS"
  "[selftest] BACKUP: PASS (restored item + tags across a fresh custodian)"
  "[selftest] SecureEnclave.isAvailable = false"
  "[selftest] CALC: PASS (1+2=3, reveal on code, no false reveal)"
  "[selftest] SEARCH: PASS (indexed, found, and forgotten on delete)"
  "[selftest] KEYCHAIN: PASS (enrolled, stable, and gone after discard)"
  "[selftest] SELFTEST: PASS"
)
mapfile -t lines <"$scratch/err"
# On a computer whose own TPM answers, the probe says so and enrols a key in it; elsewhere the seven lines
# stand exactly as above.
if { [ -e /dev/tpmrm0 ] || [ -e /dev/tpm0 ]; } &&
   [ "${lines[2]:-}" = "[selftest] SecureEnclave.isAvailable = true" ]; then
  expected[2]=${lines[2]}
  [[ "${lines[3]:-}" == "[selftest] SE_ENROLL: "* ]] || fail "no SE_ENROLL line after the TPM answered"
  lines=("${lines[@]:0:3}" "${lines[@]:4}")
fi
if [ "${lines[*]}" != "${expected[*]}" ]; then
  fail "-selftest lines differ from the expected ones"
  printf 'expected:\n'; printf '  %s\n' "${expected[@]}"
fi
leftovers=$(find "${XDG_RUNTIME_DIR:-/nonexistent}" -maxdepth 2 \( -name 'VaultSelfTest-*' -o -name 'VaultSelfTestBackup-*' -o -name 'selftest-search-*' \) 2>/dev/null)
[ -z "$leftovers" ] || fail "working folders left behind: $leftovers"

"$dovevar" -modeltest >"$scratch/out" 2>"$scratch/err"
status=$?
[ "$status" -eq 1 ] || fail "-modeltest exited with $status"
printf '[modeltest] MODELTEST: FAIL \xe2\x80\x94 needs -uitest (DEBUG build)\n' >"$scratch/want"
cmp -s "$scratch/out" "$scratch/want" || fail "-modeltest printed: $(cat "$scratch/out")"

if [ "$failures" -eq 0 ]; then
  echo "launch modes: 2 passed, 0 failed"
  exit 0
fi
echo "launch modes: $failures failed"
exit 1
