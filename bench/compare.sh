#!/usr/bin/env bash
# Renders the same 30-second pattern (8 notes held from the start, 48 kHz, blocks of 512) through
# plughost with TALVOSynth (a reference patch) and with Debian's amsynth VST, one after the other
# in one run, and prints the CPU time each took and their ratio.
# Usage: bench/compare.sh [build-dir] [patch: lead | pad | fx]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
patch=${2:-lead}
seconds=30
notes=""
for n in 48 52 55 59 60 64 67 71; do
  notes+="${notes:+,}$n:0:$seconds:100"
done

plughost="$build/tools/plughost/plughost"
ours="$build/TALVOSynth.so"
state="$build/bench/patches/$patch.chunk"
amsynth=$(dpkg -L amsynth 2>/dev/null | grep -E '/vst/.*\.so$' | head -n 1 || true)
amsynth=${amsynth:-/usr/lib/vst/amsynth_vst.so}
for file in "$plughost" "$ours" "$state" "$amsynth"; do
  [ -f "$file" ] || { echo "compare.sh: missing $file (build first: cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# User plus system CPU seconds of one render.
cpu_seconds() {
  local TIMEFORMAT='%3U %3S'
  local times
  times=$( { time "$@" >/dev/null 2>"$work/stderr"; } 2>&1 ) || { cat "$work/stderr" >&2; return 1; }
  awk '{ printf "%.3f", $1 + $2 }' <<<"$times"
}

render=(render --notes "$notes" --seconds "$seconds" --rate 48000 --block 512)
talvo=$(cpu_seconds "$plughost" "${render[0]}" "$ours" "${render[@]:1}" --state "$state" --out "$work/talvo.wav")
other=$(cpu_seconds "$plughost" "${render[0]}" "$amsynth" "${render[@]:1}" --out "$work/amsynth.wav")

awk -v t="$talvo" -v a="$other" -v s="$seconds" -v p="$patch" 'BEGIN {
  printf "%-22s %8s %10s\n", "30 s, 8 voices held", "CPU s", "x realtime"
  printf "%-22s %8.2f %10.1f\n", "TALVOSynth (" p ")", t, s / t
  printf "%-22s %8.2f %10.1f\n", "amsynth", a, s / a
  printf "CPU-time ratio TALVOSynth / amsynth: %.2f\n", t / a
}'
