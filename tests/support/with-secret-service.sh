#!/usr/bin/env bash
# Runs one test program against a real Secret Service: a private D-Bus session with its own
# gnome-keyring-daemon, whose login collection lives in a throwaway home, so the user's keyring is never
# touched. Usage: with-secret-service.sh PROGRAM [ARGS...]
set -euo pipefail

if [ -z "${DOVEVAR_IN_PRIVATE_BUS:-}" ]; then
  scratch=$(mktemp -d "$PWD/secret-service.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/run"
  chmod 700 "$scratch" "$scratch/run"
  status=0
  env -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL \
    HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
    XDG_RUNTIME_DIR="$scratch/run" DOVEVAR_IN_PRIVATE_BUS=1 \
    dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private session: the daemon creates and unlocks the login collection with this password.
printf 'dovevar-test-keyring' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
daemon=$!
trap 'kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done

"$@"
