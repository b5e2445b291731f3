#!/usr/bin/env bash
# Sets up, builds the demo host (samples/demo) in the native preset and runs it headless
# with its script: prints the program's debug output and exit value and writes chosen
# frames of the screen as PNG files, and the sound it played as frames/sound.wav.
#   QUILLON_FRAMES     composited frames to write (default 10,50,95)
#   QUILLON_DEMO_BUILD the build folder of the native preset (default build/native)
#   QUILLON_DEMO_OUT   where the frames, the output and the sandbox go (default <build>/demo-run)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${QUILLON_DEMO_BUILD:-build/native}
out=${QUILLON_DEMO_OUT:-$build/demo-run}
frames=${QUILLON_FRAMES:-10,50,95}

cmake --preset native -B "$build" >/dev/null
cmake --build "$build" --target demo -j "$(nproc)"

rm -rf "$out"
mkdir -p "$out/frames"
out=$(cd "$out" && pwd)

printf '\n=== demo: running %s/samples/demo/demo --script samples/demo/demo.script\n' "$build"
set +e
QUILLON_DATA="$out/data" QUILLON_FRAMES="$frames" QUILLON_FRAME_DIR="$out/frames" QUILLON_AUDIO_WAV="$out/frames/sound.wav" \
  "$build/samples/demo/demo" --script samples/demo/demo.script >"$out/output.txt" 2>&1
status=$?
set -e
cat "$out/output.txt"

# The loader thread reports the program's exit value; the process ends with 0 after a
# normal run.
value=$(sed -n 's/.*run ended with \(-\{0,1\}[0-9]\{1,\}\).*/\1/p' "$out/output.txt" | tail -n 1)
printf '\n=== demo: program exit value %s, process exit status %d\n' "${value:-(none)}" "$status"
printf '=== demo: output in %s/output.txt, frames:\n' "$out"
ls -1 "$out/frames"/*.png 2>/dev/null || echo "(none written)"
printf '=== demo: sound:\n'
ls -1 "$out/frames"/*.wav 2>/dev/null || echo "(none written)"
[ "$status" -eq 0 ] && [ "${value:-}" = 42 ]
