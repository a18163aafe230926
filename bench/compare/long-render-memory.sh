#!/usr/bin/env bash
# Memory of long renders: the peak resident set (GNU time's %M) of vrender
# rendering 100 and 10,000 frames of the same work, which must stay flat. Two
# works: the J2 timeline of jobs.sh (a full-frame clip with a half-size clip
# moving across it from corner to corner, examples/bench/J2.json) scaled down
# to SIZE, its clips made by vrender from generated patterns, rendered into a
# Y4M file; and a plain `vrender source pattern:moving` rendered with --raw
# into a file. Both outputs are real files in the working folder, removed
# after each run. It prints both peaks and their ratio per work, and ends with
# status 1 when a 10,000-frame render peaks above LIMIT (1.15) times its
# 100-frame one.
#
# A render keeps a fixed set of frames whatever its length (one per frame
# in flight, the read-ahead frames its sources hold for them, and a frame
# cache the size of one frame in flight) and recycles every other buffer, so
# the peak is reached within the first frames.
#
#   bench/compare/long-render-memory.sh
#   SIZE=640x360 LONG=20000 bench/compare/long-render-memory.sh
#
# Environment: BUILD_DIR (default build), SIZE (default 320x180), SHORT (100),
# LONG (10000), LIMIT (1.15), WORK_DIR (default a fresh temporary folder,
# removed at the end). The working folder needs room for three LONG-frame Y4M
# files, and later one LONG-frame raw output (about 6 GB at the defaults).
# Needs GNU time and a built vrender.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
SIZE="${SIZE:-480x270}"
SHORT="${SHORT:-100}"
LONG="${LONG:-10000}"
LIMIT="${LIMIT:-1.15}"
VRENDER="$BUILD_DIR/bin/vrender"

SCRIPT=long-render-memory
source "$ROOT/bench/compare/common.sh"
need_built "$VRENDER" vrender
need_tools time
WIDTH=${SIZE%x*}
HEIGHT=${SIZE#*x}

# The clips of the J2 timeline, LONG frames each.
mkdir -p "$WORK_DIR/media"
"$VRENDER" source "pattern:moving?size=$SIZE" --count "$LONG" -q -o "$WORK_DIR/media/clipB.y4m"
"$VRENDER" source "pattern:bars?size=$SIZE" --count "$LONG" -q -o "$WORK_DIR/media/clipA.y4m"
# J2 at SIZE and LONG frames: the inset's path keeps its corners (a quarter
# of the frame off the centre, as at 1920x1080).
sed -e "s/\[1920, 1080\]/[$WIDTH, $HEIGHT]/" \
  -e "s/\[-480, -270\]/[-$((WIDTH / 4)), -$((HEIGHT / 4))]/" \
  -e "s/\[480, 270\]/[$((WIDTH / 4)), $((HEIGHT / 4))]/" \
  -e "s/\"100f\"/\"${LONG}f\"/g" -e "s/\"99f\"/\"$((LONG - 1))f\"/g" \
  "$ROOT/examples/bench/J2.json" >"$WORK_DIR/J2.json"

# peak WORK FRAMES: the peak resident set (KiB) of one render of FRAMES frames.
peak() {
  local work=$1 frames=$2 out="$WORK_DIR/out" status=0
  case $work in
  J2)
    /usr/bin/time -f %M -o "$WORK_DIR/peak" "$VRENDER" render "$WORK_DIR/J2.json" -q \
      --quality 4 --frames "0:$((frames - 1))" -o "$out.y4m" || status=$?
    ;;
  pattern)
    /usr/bin/time -f %M -o "$WORK_DIR/peak" "$VRENDER" source "pattern:moving?size=$SIZE" -q \
      --count "$frames" --raw >"$out.raw" || status=$?
    ;;
  esac
  rm -f "$out.raw" "$out.y4m"
  if [ "$status" -ne 0 ]; then
    echo "$SCRIPT: vrender failed rendering $frames frames of $work (status $status)" >&2
    exit 2
  fi
  tail -1 "$WORK_DIR/peak"
}

failed=0
printf '%-8s %9s %14s %14s %7s\n' work size "peak $SHORT" "peak $LONG" ratio
for work in J2 pattern; do
  short=$(peak "$work" "$SHORT")
  long=$(peak "$work" "$LONG")
  ratio=$(awk -v s="$short" -v l="$long" 'BEGIN { printf "%.3f", l / s }')
  verdict=ok
  if awk -v r="$ratio" -v limit="$LIMIT" 'BEGIN { exit !(r > limit) }'; then
    verdict="GROWS (limit $LIMIT)"
    failed=1
  fi
  printf '%-8s %9s %11s KiB %11s KiB %7s %s\n' "$work" "$SIZE" "$short" "$long" "$ratio" "$verdict"
  # The clips are done with once J2 is.
  rm -rf "$WORK_DIR/media"
done
exit "$failed"
