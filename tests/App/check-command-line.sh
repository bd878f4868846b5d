#!/usr/bin/env bash
# Runs the application's command line as a user would, without any display: "--help" and "--version" print
# and end with status 0, an unknown option ends with one line and status 2, and a plain start without a
# display ends with one line and status 1 (not the toolkit's abort).
# Usage: check-command-line.sh PATH-TO-DOVEVAR VERSION
set -uo pipefail
dovevar=$1
version=$2
source "$(dirname "$0")/../support/checks.sh"

# expect STATUS STDOUT-LINES STDERR-LINES ARGUMENTS...: runs without a display in a private home (with the
# platform in $platform, when set).
expect() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 3
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${platform:+QT_QPA_PLATFORM=$platform} \
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch" "$dovevar" "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  local out_lines err_lines
  out_lines=$(wc -l <"$scratch/out")
  err_lines=$(wc -l <"$scratch/err")
  if [ "$status" -ne "$want_status" ]; then
    fail "dovevar $* exited with $status, not $want_status: $(cat "$scratch/err")"
  elif [ "$want_out" != any ] && [ "$out_lines" -ne "$want_out" ]; then
    fail "dovevar $* wrote $out_lines lines to standard output, not $want_out"
  elif [ "$err_lines" -ne "$want_err" ]; then
    fail "dovevar $* wrote $err_lines lines to standard error, not $want_err: $(cat "$scratch/err")"
  else
    pass
  fi
}

expect 0 any 0 --help
grep -q '^Usage: dovevar \[options\]' "$scratch/out" || fail "--help printed no usage line"
expect 0 1 0 --version
[ "$(cat "$scratch/out")" = "Dovevar $version" ] || fail "--version printed: $(cat "$scratch/out")"
expect 2 0 1 --no-such-option
grep -q "no-such-option" "$scratch/err" || fail "the usage error does not name the option"
expect 2 0 1 -uitest-capture-size=1
expect 1 0 1
grep -q "no display" "$scratch/err" || fail "a start without a display printed: $(cat "$scratch/err")"
platform=xcb expect 1 0 1

finish "command line"
