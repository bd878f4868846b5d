#!/usr/bin/env bash
# Builds Dovevar in Release and runs it. Until the application window exists this builds everything and runs
# the engine's blob-store benchmark; pass a size in MiB to change the benchmark's blob size (default 1024).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVEVAR_BUILD_TESTS=OFF
cmake --build build/release
./build/release/bench/blobstore_bench "${1:-1024}"
