#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, installs Brelva.vst3 into ~/.vst3 and renders a
# demo through the installed bundle with the command-line host.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

build_dir=${BRELVA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$(nproc)" --target Brelva_VST3 brelva-host

bundle="$build_dir/Brelva_artefacts/Release/VST3/Brelva.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Brelva.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Brelva.vst3"

mkdir -p demo
"$build_dir/tools/brelva-host" --plugin "$HOME/.vst3/Brelva.vst3" --output demo/brelva-demo.wav
