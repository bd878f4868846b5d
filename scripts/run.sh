#!/usr/bin/env bash
# Builds Dovevar in Release and opens its window. Without a display (no X11 or Wayland session) there is no
# window to open: it says so and runs the built-in self-test instead, `dovevar -selftest`, which drives the
# engine end to end and prints one line per check. Without a D-Bus session bus the self-test runs against a
# private, throwaway keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVEVAR_BUILD_TESTS=OFF
cmake --build build/release
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/release/bin/dovevar "$@"
fi
echo "No display found, so no window can open: running the self-test (dovevar -selftest) instead."
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec ./build/release/bin/dovevar -selftest "$@"
fi
exec tests/support/with-secret-service.sh ./build/release/bin/dovevar -selftest "$@"
