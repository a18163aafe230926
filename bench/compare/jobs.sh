#!/usr/bin/env bash
# The reference jobs J1, J2 and J3 (examples/bench/) rendered through
# `vrender render --raw`, through ffmpeg and through melt doing the same work,
# 1920x1080, 25 frames per second, in one run on the same inputs; every program
# writes 8-bit RGBA raw frames to its standard output, which goes to /dev/null (one
# untimed run per job and program counts the bytes first: every frame whole). For
# each job, mode and program it prints the median run of RUNS (by wall time): whole
# process wall time as milliseconds per frame, CPU time (user + system), peak memory
# (maximum resident set) and minor page faults, and each peer's ratio to vrender;
# then checks frame 50 of each job against ffmpeg's frame 50.
#
#   bench/compare/jobs.sh                       # the whole table, into docs/ too
#   MODES=1t JOBS=J2 bench/compare/jobs.sh      # a part of it, printed only
#   FRAMES=1000 TOOLS=vrender JOBS=J2 bench/compare/jobs.sh
#                                               # memory against the frame count
#
# Modes: 1t pins every program to one core (taskset) with vrender -j 1, ffmpeg
# -threads 1 -filter_threads 1 -filter_complex_threads 1, melt real_time=0 and one
# slice; def gives each program its defaults on both cores. vrender composites at
# quality 4 (8-bit, bilinear), which is what the other two do.
#
# FRAMES (default 100) stretches J1 and J2 (the clips are made that long, J2's inset
# still crosses the frame from corner to corner); J3 is a 100-frame edit and keeps
# its length. Run with the defaults (every job, mode and program, 100 frames), the
# script also writes its table into docs/performance.md between the marker comments
# and draws docs/jobs.png (milliseconds per frame, gnuplot).
#
# The frame 50 check compares vrender's raw RGBA frame with ffmpeg's: J1 within 2
# code values everywhere (8-bit rounding); J2 at a PSNR of at least 25 dB over the
# frame and 55 dB over the background above the inset. ffmpeg places the inset at
# whole pixels (x 484 at frame 50) and vrender at fractions of a pixel (484.85), so
# every sharp edge of the inset differs by up to a whole code range at one pixel.
# For this check ffmpeg is told to bring the clips' chroma to every pixel with its
# bilinear scaler (chroma sited midway between luma samples, vrender's filter) and to
# read them as BT.709, as vrender does for pictures of 720 rows and more; measured:
# 28.8 dB over the frame, 67.6 dB over the background.
#
# J3 (a 25-frame cross dissolve) is checked the same way at frame 50, the middle of
# the dissolve (B's weight 0.48): ffmpeg's xfade blends in planar 8-bit RGB, vrender
# in packed 8-bit BGRA, so the frame must match at a PSNR of at least 45 dB with at
# most 0.1 % of its colour values more than 16 code values apart (measured: 51.3 dB,
# largest difference 2).
#
# Environment: BUILD_DIR (default build), RUNS (default 3), MODES (default "1t def"),
# JOBS (default "J1 J2 J3"), TOOLS (default "vrender ffmpeg melt"; vrender is always
# run), FRAMES (default 100), WORK_DIR (default a fresh temporary folder, removed at
# the end), PYTHON (default /usr/bin/python3). Needs ffmpeg, melt, python3 with
# numpy, gnuplot and GNU time (scripts/install-bench-deps) and a built vrender.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-3}"
MODES="${MODES:-1t def}"
JOBS="${JOBS:-J1 J2 J3}"
TOOLS="${TOOLS:-vrender ffmpeg melt}"
FRAMES="${FRAMES:-100}"
VRENDER="$BUILD_DIR/bin/vrender"
# Debian's python3, which has the packages install-bench-deps installs.
PYTHON="${PYTHON:-/usr/bin/python3}"
DOC="$ROOT/docs/performance.md"
CHART="$ROOT/docs/jobs.png"
WRITE_DOCS=0
[ "$MODES $JOBS $TOOLS $FRAMES" = "1t def J1 J2 J3 vrender ffmpeg melt 100" ] && WRITE_DOCS=1

SCRIPT=jobs
source "$ROOT/bench/compare/common.sh"
need_built "$VRENDER" vrender
need_tools ffmpeg melt "$PYTHON" time taskset
[ "$WRITE_DOCS" = 1 ] && need_tools gnuplot
case " $TOOLS " in *" vrender "*) ;; *) TOOLS="vrender $TOOLS" ;; esac
MEDIA="$WORK_DIR/media"
mkdir -p "$MEDIA" "$WORK_DIR/f50"
FF=(ffmpeg -hide_banner -nostdin -loglevel error -nostats)
CLIP_FRAMES=$((FRAMES > 100 ? FRAMES : 100))
if [ ! -s "$MEDIA/clipB.y4m" ] || [ "$(cat "$MEDIA/frames" 2>/dev/null)" != "$CLIP_FRAMES" ]; then
  echo "jobs: generating the media ($CLIP_FRAMES frames) in $MEDIA" >&2
  "${FF[@]}" -f lavfi -i "testsrc2=s=1920x1080:r=25" -frames:v 1 -pix_fmt rgba -y "$MEDIA/still.png"
  "${FF[@]}" -f lavfi -i "testsrc2=s=1920x1080:r=25" -frames:v "$CLIP_FRAMES" -pix_fmt yuv420p \
    -f yuv4mpegpipe -y "$MEDIA/clipA.y4m"
  "${FF[@]}" -f lavfi -i "mandelbrot=s=1920x1080:r=25" -frames:v "$CLIP_FRAMES" -pix_fmt yuv420p \
    -f yuv4mpegpipe -y "$MEDIA/clipB.y4m"
  echo "$CLIP_FRAMES" >"$MEDIA/frames"
fi
# The timelines, J1 and J2 stretched to FRAMES (the last key of J2's motion on the
# last frame).
for job in J1 J2; do
  sed -e "s/\"100f\"/\"${FRAMES}f\"/g" -e "s/\"99f\"/\"$((FRAMES - 1))f\"/g" \
    "$ROOT/examples/bench/$job.json" >"$WORK_DIR/$job.json"
done
cp "$ROOT/examples/bench/J3.json" "$WORK_DIR/"
frames_of() { if [ "$1" = J3 ]; then echo 100; else echo "$FRAMES"; fi; }

# The filter graphs of ffmpeg's side. $2 is an extra step at the end (frame
# selection); $3 "bt709" reads the clips as BT.709.
ff_graph() {
  local job=$1 tail=${2:-} bg="" fg="" span
  span=$(awk -v n="$FRAMES" 'BEGIN { printf "%g", (n - 1) / 25 }')
  # For the frame check: the clips' chroma brought to every pixel by ffmpeg's bilinear
  # scaler (sited midway between the luma samples, as vrender filters it), then read as
  # BT.709.
  local up="scale=flags=bilinear+accurate_rnd:in_h_chr_pos=128:in_v_chr_pos=128,format=yuv444p,"
  if [ "${3:-}" = bt709 ]; then bg="${up}scale=in_color_matrix=bt709,"; fg=":in_color_matrix=bt709"; fi
  case $job in
  J1) echo "color=c=0x2050A0:s=1920x1080:r=25,format=rgba[bg];[0:v]format=rgba,colorchannelmixer=aa=0.5,loop=loop=-1:size=1:start=0[fg];[bg][fg]overlay=x=0:y=0:format=rgb,format=rgba${tail}[out]" ;;
  J2) echo "[0:v]${bg}format=rgba[bg];[1:v]${fg:+$up}scale=960:540:flags=bilinear${fg},format=rgba[fg];[bg][fg]overlay=x='960*t/${span}':y='540*t/${span}':eval=frame:format=rgb,format=rgba${tail}[out]" ;;
  J3) echo "[0:v]${bg}format=gbrap[a];[1:v]${bg}format=gbrap[b];[a][b]xfade=transition=fade:duration=1:offset=1.52,format=rgba${tail}[out]" ;;
  esac
}
ff_inputs() {
  case $1 in
  J1) echo "$MEDIA/still.png" ;;
  J2) echo "$MEDIA/clipB.y4m $MEDIA/clipA.y4m" ;;
  J3) echo "$MEDIA/clipA.y4m $MEDIA/clipB.y4m" ;;
  esac
}

# The command line of one program for one job and mode, into the array cmd.
command_for() {
  local tool=$1 job=$2 mode=$3 ti=() tg=() vj=() inputs=() n last
  n=$(frames_of "$job")
  last=$((n - 1))
  if [ "$mode" = 1t ]; then ti=(-threads 1); tg=(-filter_threads 1 -filter_complex_threads 1); vj=(-j 1); fi
  case $tool in
  vrender) cmd=("$VRENDER" render "$WORK_DIR/$job.json" -q --quality 4 "${vj[@]}" --raw) ;;
  ffmpeg)
    for input in $(ff_inputs "$job"); do inputs+=("${ti[@]}" -i "$input"); done
    cmd=("${FF[@]}" "${tg[@]}" "${inputs[@]}" -filter_complex "$(ff_graph "$job")"
      -map '[out]' -frames:v "$n" "${ti[@]}" -f rawvideo -pix_fmt rgba pipe:1) ;;
  melt)
    local rt=-1 env=()
    [ "$mode" = 1t ] && { rt=0; env=(MLT_SLICES_COUNT=1); }
    cmd=(env "${env[@]}" melt -silent -quiet -profile atsc_1080p_25)
    case $job in
    J1) cmd+=("colour:0x2050A0ff" in=0 out=$last -track "$MEDIA/still.png" in=0 out=$last
          -transition affine a_track=0 b_track=1 in=0 out=$last "rect=0 0 1920 1080 0.5") ;;
    J2) cmd+=("$MEDIA/clipB.y4m" in=0 out=$last -track "$MEDIA/clipA.y4m" in=0 out=$last
          -transition affine a_track=0 b_track=1 in=0 out=$last "rect=0=0 0 960 540 1;$last=960 540 960 540 1") ;;
    J3) cmd+=("$MEDIA/clipA.y4m" in=0 out=62 "$MEDIA/clipB.y4m" in=0 out=61 -mix 25 -mixer luma) ;;
    esac
    cmd+=(-consumer "avformat:pipe:1" f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 rescale=bilinear real_time=$rt) ;;
  esac
}

# One run: "wall cpu peak_kib minor_faults" (output discarded), pinned to one core
# in mode 1t.
measure() {
  local mode=$1; shift
  local pin=()
  [ "$mode" = 1t ] && pin=(taskset -c 0)
  /usr/bin/time -o "$WORK_DIR/time.txt" -f '%e %U %S %M %R' "${pin[@]}" "$@" >/dev/null 2>"$WORK_DIR/stderr.txt" || {
    echo "jobs: failed: $*" >&2; cat "$WORK_DIR/stderr.txt" >&2; exit 1; }
  awk '{ printf "%s %.2f %s %s\n", $1, $2 + $3, $4, $5 }' "$WORK_DIR/time.txt"
}
# The bytes one untimed run writes: every frame must come out whole.
count_bytes() {
  "$@" 2>"$WORK_DIR/stderr.txt" | wc -c
}
# The run of median wall time of RUNS.
median() {
  local mode=$1; shift
  for _ in $(seq "$RUNS"); do measure "$mode" "$@"; done | sort -g -k1 | awk -v n="$RUNS" 'NR == int((n + 1) / 2)'
}

RESULTS="$WORK_DIR/results.txt"
: >"$RESULTS"
for job in $JOBS; do
  n=$(frames_of "$job")
  for mode in $MODES; do
    for tool in $TOOLS; do
      command_for "$tool" "$job" "$mode"
      if [ "$mode" = "${MODES%% *}" ]; then
        bytes=$(count_bytes "${cmd[@]}")
        if [ "$bytes" != $((n * 1920 * 1080 * 4)) ]; then
          echo "jobs: $tool $job $mode wrote $bytes bytes, not $n frames" >&2
          cat "$WORK_DIR/stderr.txt" >&2
          exit 1
        fi
      fi
      read -r wall cpu peak minor < <(median "$mode" "${cmd[@]}")
      echo "$job $mode $tool $n $wall $cpu $peak $minor" >>"$RESULTS"
    done
  done
done

TABLE="$WORK_DIR/table.md"
awk -v runs="$RUNS" '
  { key = $1 " " $2; if ($3 == "vrender") { vw[key] = $5; vm[key] = $7 } rows[NR] = $0 }
  END {
    print "| job | mode | program | frames | ms per frame | CPU s | peak MiB | minor faults | time / vrender | memory / vrender |"
    print "|---|---|---|---|---|---|---|---|---|---|"
    for (i = 1; i <= NR; ++i) {
      split(rows[i], f, " "); key = f[1] " " f[2]
      tr = f[3] == "vrender" ? "1" : sprintf("%.1f", f[5] / vw[key])
      mr = f[3] == "vrender" ? "1" : sprintf("%.1f", f[7] / vm[key])
      printf "| %s | %s | %s | %d | %.1f | %.2f | %.0f | %d | %s | %s |\n", f[1], f[2], f[3], f[4], 1000 * f[5] / f[4], f[6], f[7] / 1024, f[8], tr, mr
    }
  }' "$RESULTS" >"$TABLE"
echo "jobs: 1920x1080 RGBA raw frames, the median of $RUNS runs (start-up included)"
cat "$TABLE"

if [ "$WRITE_DOCS" = 1 ]; then
  # The table between the markers of docs/performance.md.
  "$PYTHON" - "$DOC" "$TABLE" <<'PY'
import sys
doc, table = sys.argv[1], open(sys.argv[2]).read()
begin, end = "<!-- jobs.sh table begins -->\n", "<!-- jobs.sh table ends -->"
text = open(doc).read()
if begin not in text or end not in text:
    sys.exit(f"jobs: {doc} lacks the table markers")
head, rest = text.split(begin, 1)
open(doc, "w").write(head + begin + table + rest[rest.index(end):])
PY
  # ms per frame by job and mode (clusters) and program (bars), log scale.
  awk '{ key = $1 " " $2; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
         ms[key, $3] = 1000 * $5 / $4 }
       END { for (i = 1; i <= n; ++i) printf "\"%s\" %.2f %.2f %.2f\n", order[i],
               ms[order[i], "vrender"], ms[order[i], "ffmpeg"], ms[order[i], "melt"] }' \
    "$RESULTS" >"$WORK_DIR/chart.dat"
  gnuplot <<GP
set terminal pngcairo size 900,480 font "sans,10"
set output "$CHART"
set title "Reference jobs, 1920x1080 RGBA, milliseconds per frame (lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set yrange [0.5:*]
set ylabel "ms per frame (log scale)"
set grid ytics
set key top left
plot "$WORK_DIR/chart.dat" using 2:xtic(1) title "vrender", "" using 3 title "ffmpeg", "" using 4 title "melt"
GP
  echo "jobs: wrote the table into $DOC and the chart $CHART"
fi

# Frame 50 against ffmpeg's.
[ "$FRAMES" = 100 ] || exit 0
status=0
for job in $JOBS; do
  "$VRENDER" render "$WORK_DIR/$job.json" -q --quality 4 --frames 50:50 --raw >"$WORK_DIR/f50/vr.rgba" \
    2>"$WORK_DIR/stderr.txt"
  inputs=()
  for input in $(ff_inputs "$job"); do inputs+=(-i "$input"); done
  "${FF[@]}" "${inputs[@]}" -filter_complex "$(ff_graph "$job" ",select='eq(n\,50)'" bt709)" \
    -map '[out]' -frames:v 1 -f rawvideo -pix_fmt rgba pipe:1 >"$WORK_DIR/f50/ff.rgba"
  "$PYTHON" - "$job" "$WORK_DIR/f50/vr.rgba" "$WORK_DIR/f50/ff.rgba" <<'PY' || status=1
import sys
import numpy as np
job = sys.argv[1]
ours, theirs = (np.fromfile(p, np.uint8) for p in sys.argv[2:4])
if ours.size != theirs.size or ours.size != 1920 * 1080 * 4:
    sys.exit(f"{job} frame 50: sizes differ ({ours.size} and {theirs.size} bytes)")
def compare(rows):  # colour only: R, G, B of rows [0, rows)
    a = ours.reshape(1080, 1920, 4)[:rows, :, :3].astype(np.int32)
    b = theirs.reshape(1080, 1920, 4)[:rows, :, :3].astype(np.int32)
    d = np.abs(a - b)
    squares = float((d * d).sum())
    psnr = float("inf") if squares == 0 else 10 * np.log10(255 * 255 * d.size / squares)
    return int(d.max()), psnr, float((d > 16).mean())
worst, psnr, far = compare(1080)
if job == "J1":
    ok, text = worst <= 2, ""
elif job == "J3":
    ok, text = psnr >= 45 and far <= 0.001, f", {100 * far:.2f} % of values more than 16 apart"
else:
    # Above row 260 only the background shows (the inset starts at row 272).
    background = compare(260)[1]
    ok, text = psnr >= 25 and background >= 55, f", background above the inset {background:.1f} dB"
print(f"{job} frame 50 against ffmpeg: largest difference {worst}, PSNR {psnr:.1f} dB{text}: {'ok' if ok else 'FAILED'}")
sys.exit(0 if ok else 1)
PY
done
exit $status
