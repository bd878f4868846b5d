#!/usr/bin/env bash
# Writes the engine fuzzers' seed corpora anew into fuzz/corpus/ with the real writers (fuzz/MakeSeeds.cpp).
# The seeds hold random salts and keys, so every run changes them; commit the result.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVEVAR_SANITIZE=ON \
  -DDOVEVAR_BUILD_TESTS=OFF -DDOVEVAR_BUILD_BENCH=OFF -DDOVEVAR_BUILD_FUZZ=ON >/dev/null
cmake --build build/fuzz --target fuzz_seeds
LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp" build/fuzz/fuzz/fuzz_seeds fuzz/corpus
