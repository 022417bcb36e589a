#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit tests, the tests that load the built
# VST3 bundle as a host does, and the editor's window tests).
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

tools/install-deps.sh

build_dir=${BRELVA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$(nproc)"

cd "$build_dir"
# Under an X display (a virtual one, with a window manager, when none is set) so that the editor
# tests open real windows; the tests labelled "display" skip without one.
"$root/tools/with-display.sh" ctest --parallel "$(nproc)" --output-on-failure
