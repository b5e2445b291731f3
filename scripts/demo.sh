#!/usr/bin/env bash
# Sets up, builds a sample's host in the native preset and runs it headless with its
# script: prints the program's debug output and exit value and writes chosen frames of
# the screen as PNG files, and the sound it played as frames/sound.wav.
#   scripts/demo.sh [demo|gl|extensions]
#                      the sample: samples/demo (the default), samples/gl, which draws
#                      with OpenGL ES on Mesa's software renderer, or samples/extensions
#                      (a dialog, a web page, Game Center and the camera)
#   QUILLON_FRAMES     composited frames to write (default 10,50,95; gl: 20,60,140;
#                      extensions: 5,30,60)
#   QUILLON_DEMO_BUILD the build folder of the native preset (default build/native)
#   QUILLON_DEMO_OUT   where the frames, the output and the sandbox go (default <build>/<sample>-run)
#   CMAKE_BUILD_PARALLEL_LEVEL  the number of build jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

sample=${1:-demo}
case "$sample" in
  demo) target=demo script=samples/demo/demo.script expected=42 default_frames=10,50,95 ;;
  gl) target=gldemo script=samples/gl/gl.script expected=0 default_frames=20,60,140 ;;
  extensions) target=extensions script=samples/extensions/extensions.script expected=0 default_frames=5,30,60 ;;
  *) echo "usage: scripts/demo.sh [demo|gl|extensions]" >&2; exit 2 ;;
esac

build=${QUILLON_DEMO_BUILD:-build/native}
out=${QUILLON_DEMO_OUT:-$build/$sample-run}
frames=${QUILLON_FRAMES:-$default_frames}

cmake --preset native -B "$build" >/dev/null
cmake --build "$build" --target "$target" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

rm -rf "$out"
mkdir -p "$out/frames"
out=$(cd "$out" && pwd)

host="$build/samples/$sample/$target"
printf '\n=== %s: running %s --script %s\n' "$sample" "$host" "$script"
set +e
QUILLON_DATA="$out/data" QUILLON_FRAMES="$frames" QUILLON_FRAME_DIR="$out/frames" QUILLON_AUDIO_WAV="$out/frames/sound.wav" \
  "$host" --script "$script" >"$out/output.txt" 2>&1
status=$?
set -e
cat "$out/output.txt"

# The loader thread reports the program's exit value; the process ends with 0 after a
# normal run.
value=$(sed -n 's/.*run ended with \(-\{0,1\}[0-9]\{1,\}\).*/\1/p' "$out/output.txt" | tail -n 1)
printf '\n=== %s: program exit value %s, process exit status %d\n' "$sample" "${value:-(none)}" "$status"
printf '=== %s: output in %s/output.txt, frames:\n' "$sample" "$out"
ls -1 "$out/frames"/*.png 2>/dev/null || echo "(none written)"
printf '=== %s: sound:\n' "$sample"
ls -1 "$out/frames"/*.wav 2>/dev/null || echo "(none written)"
[ "$status" -eq 0 ] && [ "${value:-}" = "$expected" ]
