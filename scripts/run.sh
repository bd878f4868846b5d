#!/usr/bin/env bash
# Builds Dovevar in Release and runs it. The application window is not built yet, so this runs the headless
# self-test, `dovevar -selftest`, which drives the engine end to end and prints one line per check. Without a
# desktop session (no D-Bus session bus) it runs against a private, throwaway keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVEVAR_BUILD_TESTS=OFF
cmake --build build/release
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec ./build/release/bin/dovevar -selftest "$@"
fi
exec tests/support/with-secret-service.sh ./build/release/bin/dovevar -selftest "$@"
