# Sourced by the check scripts: a scratch folder under the current one, removed on exit, and the counting of
# passed and failed checks, reported in one closing line "NAME: N passed, N failed".
scratch=$(mktemp -d "$PWD/check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
passed=0
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { passed=$((passed + 1)); }
# Runs a command as one check.
check() { if "$@"; then pass; else fail "$*"; fi; }
# The closing line; the status tells whether every check passed.
finish() {
  echo "$1: $passed passed, $failures failed"
  [ "$failures" -eq 0 ]
}
