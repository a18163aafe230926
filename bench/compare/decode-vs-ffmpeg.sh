#!/usr/bin/env bash
# Reading a 1080p H.264 file through vrender against ffmpeg reading the same file.
# The file is made first: testsrc2, 1920x1080, 25 frames per second, FRAMES frames,
# libx264 with B-frames and a keyframe every 2 seconds. Prints the median of RUNS
# runs of wall and CPU time (user + system) for
#   vrender   vrender source in.mp4 --y4m          (decode, render, write Y4M)
#   ffmpeg    ffmpeg -i in.mp4 -f yuv4mpegpipe -   (decode, write Y4M)
#   null      ffmpeg -i in.mp4 -f null -           (decode only)
# each writing to /dev/null through standard output, and vrender's ratio to each.
# Both programs use every core.
#
#   bench/compare/decode-vs-ffmpeg.sh
#   FRAMES=250 RUNS=5 bench/compare/decode-vs-ffmpeg.sh
#
# Environment: BUILD_DIR (default build), FRAMES (default 100), RUNS (default 3),
# WORK_DIR (default a fresh temporary folder, removed at the end). Needs ffmpeg
# (scripts/install-bench-deps) and vrender.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
FRAMES="${FRAMES:-100}"
RUNS="${RUNS:-3}"
VRENDER="$BUILD_DIR/bin/vrender"

SCRIPT=decode-vs-ffmpeg
source "$ROOT/bench/compare/common.sh"
need_built "$VRENDER" vrender
need_tools ffmpeg time

# One measurement: "wall cpu" of a command, its output thrown away.
measure() {
  local stats="$WORK_DIR/time.txt"
  /usr/bin/time -o "$stats" -f '%e %U %S' "$@" >/dev/null 2>"$WORK_DIR/stderr.txt" || {
    echo "$SCRIPT: failed: $*" >&2
    cat "$WORK_DIR/stderr.txt" >&2
    exit 1
  }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$stats"
}

# The median of RUNS measurements of a command: "wall cpu".
median() {
  for _ in $(seq "$RUNS"); do measure "$@"; done | sort -n | awk -v n="$RUNS" 'NR == int((n + 1) / 2)'
}

CLIP="$WORK_DIR/in.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=25" \
  -frames:v "$FRAMES" -c:v libx264 -pix_fmt yuv420p -bf 3 -g 50 "$CLIP"

frames=$("$VRENDER" source "$CLIP" -q --y4m 2>/dev/null | grep -a -o 'FRAME' | wc -l)
if [ "$frames" != "$FRAMES" ]; then
  echo "$SCRIPT: vrender gave $frames frames of $CLIP, not $FRAMES" >&2
  exit 1
fi

read -r ours_wall ours_cpu < <(median "$VRENDER" source "$CLIP" -q --y4m)
read -r y4m_wall y4m_cpu < <(median ffmpeg -nostdin -hide_banner -loglevel error -i "$CLIP" \
  -f yuv4mpegpipe -)
read -r null_wall null_cpu < <(median ffmpeg -nostdin -hide_banner -loglevel error -i "$CLIP" \
  -f null -)

printf '1080p H.264, %d frames, median of %d runs\n' "$FRAMES" "$RUNS"
printf '%-8s %8s %8s %10s %10s\n' program "wall s" "cpu s" "ms/frame" "vrender/it"
row() {
  awk -v name="$1" -v wall="$2" -v cpu="$3" -v ours="$ours_wall" -v n="$FRAMES" \
    'BEGIN { printf "%-8s %8.3f %8.3f %10.2f %10.2f\n", name, wall, cpu, 1000 * wall / n, ours / wall }'
}
row vrender "$ours_wall" "$ours_cpu"
row ffmpeg "$y4m_wall" "$y4m_cpu"
row null "$null_wall" "$null_cpu"
