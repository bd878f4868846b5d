#!/usr/bin/env bash
# Runs one test program with two private D-Bus buses of its own: a session bus and one that stands in for the
# system bus, so that the test can start fake desktop services (python3-dbusmock) on them without touching
# the machine's. Usage: with-private-buses.sh PROGRAM [ARGS...]
set -euo pipefail

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

start_bus() {
  local address pid
  { read -r address; read -r pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  pids+=("$pid")
  printf '%s' "$address"
}

session=$(start_bus)
system=$(start_bus)
status=0
env -u GNOME_KEYRING_CONTROL DBUS_SESSION_BUS_ADDRESS="$session" DBUS_SYSTEM_BUS_ADDRESS="$system" "$@" || status=$?
exit "$status"
