#!/usr/bin/env bash
# The main job: installs what is needed, builds the plug-in and the test host, and renders the
# example patch playing a short phrase into out/demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target TALVOSynth plughost statechunk
mkdir -p out
./build/tools/statechunk/statechunk examples/demo.json out/demo.chunk
# A phrase: note:start-seconds:duration-seconds[:velocity]
phrase="45:0:0.9:110,57:0:0.9:90,60:1:0.4:100,64:1.5:0.4:100,67:2:0.4:100,72:2.5:1.2:110,64:2.5:1.2:80,57:4:1.5:100,60:4:1.5:90,64:4:1.5:90"
./build/tools/plughost/plughost render build/TALVOSynth.so --notes "$phrase" --state out/demo.chunk \
  --rate 48000 --block 512 --seconds 6.5 --out out/demo.wav
echo "Rendered $(pwd)/out/demo.wav"
