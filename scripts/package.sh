#!/usr/bin/env bash
# Builds Dovevar in Release and makes its Debian package, build/package/dovevar_<version>_<arch>.deb. Install it
# with `sudo apt install ./build/package/dovevar_*.deb`: apt brings in everything the package depends on, and
# Dovevar appears in the desktop's launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVEVAR_BUILD_TESTS=OFF
cmake --build build/release
cpack -G DEB --config build/release/CPackConfig.cmake -B build/package
ls build/package/dovevar_*.deb
