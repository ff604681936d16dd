#!/usr/bin/env bash
# Builds Release, runs the editor benchmark (bench/EditorBench.cpp) under xvfb-run on the machine's
# software GL, and prints its figures in a small table against the targets: a full frame within
# 16 ms, an idle tick that draws nothing, and lock waits of the audio thread far below one block
# (taken as a tenth of one: 1.16 ms).
# Usage: bench/editor_figures.sh [build-dir (configured as Release; default build)] [seconds of each
#        lock run (default 10)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
lock_seconds=${2:-10}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target editor_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/editor_bench" --lock-seconds="$lock_seconds" \
  --benchmark_out="$work/figures.json" --benchmark_out_format=json >"$work/console.txt" 2>&1; then
  cat "$work/console.txt" >&2
  exit 1
fi
if [ ! -s "$work/figures.json" ]; then
  cat "$work/console.txt" # skipped: it says why
  exit 0
fi

python3 - "$work/figures.json" <<'EOF'
import json
import sys

doc = json.load(open(sys.argv[1]))
runs = {b["name"].split("/")[0] + "".join("/" + p for p in b["name"].split("/")[1:] if p.startswith(("speed", "edits"))): b
        for b in doc["benchmarks"]}
block_ms = 512 / 44100 * 1000

def run(name):
    if name not in runs or runs[name].get("error_occurred"):
        sys.exit("editor_figures: no result for %s: %s" % (name, runs.get(name, {}).get("error_message", "missing")))
    return runs[name]

def ms(b):
    return b["real_time"] * {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]

print("Editor at 1000 x 700, 30-unit patch, GL: %s, load average %.1f" %
      (doc["context"].get("gl_renderer", "?"), doc["context"].get("load_avg", [0])[0]))
rows = []
full, tick, idle = run("BM_FullFrame"), run("BM_UnchangedTick"), run("BM_HostIdleSecond")
scope, scope_idle = run("BM_ScopeFrame"), run("BM_ScopeIdleSecond")
rows.append(("full frame (everything redrawn)", "%.2f ms" % ms(full), "16 ms", ms(full) <= 16.0))
rows.append(("tick with nothing to redraw", "%.3f us, %d frames in %d ticks" %
             (ms(tick) * 1e3, tick["frames"], tick["iterations"]), "draws nothing", tick["frames"] == 0))
rows.append(("1 s of host idle calls, nothing changing", "%d frames in %d calls" %
             (idle["frames"], idle["idle_calls"]), "draws nothing", idle["frames"] == 0))
rows.append(("frame with the scope animating", "%.2f ms (%d trace points)" % (ms(scope), scope["trace_points"]),
             "16 ms", ms(scope) <= 16.0 and scope["trace_points"] > 0))
rows.append(("1 s of idle calls, scope open, notes playing", "%d frames in %d calls" %
             (scope_idle["frames"], scope_idle["idle_calls"]), "asks for frames", scope_idle["frames"] > 0))
for speed, edits, what in ((1, 0, "drawing"), (1, 1, "drawing and editing"), (2, 1, "drawing and editing, 2x speed")):
    b = run("BM_AudioLockWaits/speed:%d/edits:%d" % (speed, edits))
    rows.append(("audio lock wait, editor %s" % what, "max %.3f ms, p99.9 %.3f ms (%d blocks)" %
                 (b["wait_max_ms"], b["wait_p999_ms"], b["blocks"]), "< %.2f ms" % (block_ms / 10),
                 b["wait_max_ms"] < block_ms / 10))
    rows.append(("  process time", "median %.2f, p99.9 %.2f, max %.2f ms" %
                 (b["proc_median_ms"], b["proc_p999_ms"], b["proc_max_ms"]), "%.1f ms" % block_ms,
                 b["over_block"] == 0))
    if edits:
        rows.append(("  editor work in the run", "%d frames, %d moves, %d adds (%d placed), %d removes, %d parameter edits" %
                     (b["frames"], b["moves"], b["adds"], b["placed"], b["removes"], b["param_edits"]), "", None))
width = max(len(r[0]) for r in rows)
value_width = max(len(r[1]) for r in rows)
print("%-*s  %-*s  %-14s  %s" % (width, "figure", value_width, "measured", "target", "met"))
for name, value, target, met in rows:
    print("%-*s  %-*s  %-14s  %s" % (width, name, value_width, value, target, "" if met is None else ("yes" if met else "NO")))
EOF
