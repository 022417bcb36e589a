#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit tests and the tests that load the built
# VST3 bundle as a host does).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

build_dir=${BRELVA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$(nproc)"

cd "$build_dir"
ctest --parallel "$(nproc)" --output-on-failure
