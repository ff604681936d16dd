#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan and runs each for a bounded time.
# Fails on any crash, leak or sanitizer report. Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DTALVO_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target ChunkFuzz EngineJsonFuzz HostCallFuzz
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in ChunkFuzz:chunk EngineJsonFuzz:json HostCallFuzz:hostcalls; do
  name=${target%%:*}
  corpus=${target##*:}
  work="$build/corpus-$corpus"
  mkdir -p "$work"
  echo "fuzzing $name for ${seconds}s"
  "$build/fuzz/$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "fuzz/corpus/$corpus" 2>&1 | tail -n 12
done
