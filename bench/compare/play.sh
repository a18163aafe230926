#!/usr/bin/env bash
# Playback and scrubbing through `vrender play`, on both cores:
# - examples/bench/play-pip.json (1920x1080, two tracks, a moving half-size
#   inset, 20 s) played at 25 fps for 20 s: frames shown and dropped and the
#   latency from request to frame (targets: 0 dropped, p95 under 40 ms);
# - the J2 reference job (1920x1080 Y4M clips, a moving inset) scrubbed with
#   50 random seeks: the latency of the first frame after each seek (target:
#   median under 60 ms).
# The figures depend on what else the machine runs; run it on a quiet one.
#
# Usage: bench/compare/play.sh [BUILD_DIR]   (default build). WORK_DIR keeps
# the generated media between runs. Needs ffmpeg for the Y4M clips.
set -euo pipefail
SCRIPT=play
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
source "$ROOT/bench/compare/common.sh"
VRENDER="$BUILD/bin/vrender"
need_built "$VRENDER" vrender
need_tools ffmpeg

MEDIA="$WORK_DIR/media"
mkdir -p "$MEDIA"
FF=(ffmpeg -hide_banner -nostdin -loglevel error -nostats)
if [ ! -s "$MEDIA/clipB.y4m" ]; then
  echo "play: generating the media in $MEDIA" >&2
  "${FF[@]}" -f lavfi -i "testsrc2=s=1920x1080:r=25:d=4" -pix_fmt yuv420p -f yuv4mpegpipe -y "$MEDIA/clipA.y4m"
  "${FF[@]}" -f lavfi -i "mandelbrot=s=1920x1080:r=25" -frames:v 100 -pix_fmt yuv420p -f yuv4mpegpipe -y "$MEDIA/clipB.y4m"
fi
cp "$ROOT/examples/bench/J2.json" "$WORK_DIR/"

echo "== playback: vrender play examples/bench/play-pip.json --fps 25 --seconds 20"
"$VRENDER" play "$ROOT/examples/bench/play-pip.json" --fps 25 --seconds 20
echo "== scrubbing: vrender play J2.json --scrub 50 --seed 1"
"$VRENDER" play "$WORK_DIR/J2.json" --scrub 50 --seed 1
