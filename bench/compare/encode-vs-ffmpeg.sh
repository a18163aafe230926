#!/usr/bin/env bash
# The H.264 file of `make demo` (vrender demo -o demo.mp4) against ffmpeg
# encoding the same frames with the same settings: vrender first writes the demo
# as a Y4M file, which ffmpeg then encodes with libx264 at the same CRF and preset
# (the encoder's defaults, medium, which vrender uses). Prints the median of RUNS
# runs of wall and CPU time (user + system) for
#   render   vrender demo -o demo.y4m           (rendering only)
#   vrender  vrender demo -o demo.mp4           (rendering and encoding)
#   ffmpeg   ffmpeg -i demo.y4m -c:v libx264    (encoding only)
# and the ratios vrender / ffmpeg, whole and for the encoding share
# (vrender - render). Both programs use every core.
#
#   bench/compare/encode-vs-ffmpeg.sh
#   CRF=18 RUNS=5 bench/compare/encode-vs-ffmpeg.sh
#
# Environment: BUILD_DIR (default build), CRF (default 23), RUNS (default 3),
# WORK_DIR (default a fresh temporary folder, removed at the end). Needs ffmpeg
# (scripts/install-bench-deps) and vrender.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
CRF="${CRF:-23}"
RUNS="${RUNS:-3}"
VRENDER="$BUILD_DIR/bin/vrender"

SCRIPT=encode-vs-ffmpeg
source "$ROOT/bench/compare/common.sh"
need_built "$VRENDER" vrender
need_tools ffmpeg ffprobe time

# One measurement: "wall cpu" of a command.
measure() {
  local stats="$WORK_DIR/time.txt"
  /usr/bin/time -o "$stats" -f '%e %U %S' "$@" >"$WORK_DIR/stdout.txt" 2>"$WORK_DIR/stderr.txt" || {
    echo "$SCRIPT: failed: $*" >&2
    cat "$WORK_DIR/stderr.txt" >&2
    exit 1
  }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$stats"
}

# The median of RUNS measurements of a command: "wall cpu".
median() {
  local run
  for run in $(seq "$RUNS"); do
    rm -f "$WORK_DIR"/demo.mp4 "$WORK_DIR"/ffmpeg.mp4
    measure "$@"
  done | sort -n | awk -v n="$RUNS" 'NR == int((n + 1) / 2)'
}

Y4M="$WORK_DIR/demo.y4m"
read -r render_wall render_cpu < <(median "$VRENDER" demo -q -y -o "$Y4M")
read -r ours_wall ours_cpu < <(median "$VRENDER" demo -q -y --crf "$CRF" -o "$WORK_DIR/demo.mp4")
read -r theirs_wall theirs_cpu < <(median ffmpeg -hide_banner -loglevel error -y -i "$Y4M" \
  -c:v libx264 -crf "$CRF" -preset medium -pix_fmt yuv420p "$WORK_DIR/ffmpeg.mp4")

frames() {
  ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
"$VRENDER" demo -q -y --crf "$CRF" -o "$WORK_DIR/demo.mp4" 2>/dev/null
ffmpeg -hide_banner -loglevel error -y -i "$Y4M" -c:v libx264 -crf "$CRF" -preset medium \
  "$WORK_DIR/ffmpeg.mp4"
echo "demo at CRF $CRF, preset medium: $(frames "$WORK_DIR/demo.mp4") frames (vrender)," \
  "$(frames "$WORK_DIR/ffmpeg.mp4") frames (ffmpeg);" \
  "$(stat -c %s "$WORK_DIR/demo.mp4") and $(stat -c %s "$WORK_DIR/ffmpeg.mp4") bytes"
printf '%-8s %9s %9s\n' job wall_s cpu_s
printf '%-8s %9s %9s\n' render "$render_wall" "$render_cpu" vrender "$ours_wall" "$ours_cpu" \
  ffmpeg "$theirs_wall" "$theirs_cpu"
awk -v rw="$render_wall" -v rc="$render_cpu" -v vw="$ours_wall" -v vc="$ours_cpu" \
  -v fw="$theirs_wall" -v fc="$theirs_cpu" 'BEGIN {
    printf "vrender / ffmpeg, whole:    wall %.2f  cpu %.2f\n", vw / fw, vc / fc
    printf "vrender / ffmpeg, encoding: wall %.2f  cpu %.2f\n", (vw - rw) / fw, (vc - rc) / fc
  }'
