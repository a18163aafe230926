// The text of vrender --help.

#include "Options.h"

#include <string>
#include <string_view>
#include <vector>

namespace vrender
{
namespace
{

// The names of a ", "-separated list.
std::vector<std::string_view> SplitNames(std::string_view inList)
{
    // Each name is a view into inList's characters, so the vector is only usable while the string
    // behind inList stays alive.
    std::vector<std::string_view> names;
    // For example, with "a, b, c" the loop pushes "a", then "b", then "c" once find fails, and
    // ends when nothing is left; an empty list gives an empty vector.
    while (!inList.empty())
    {
        // Only the two-character separator ", " splits the list: a bare comma or a lone space
        // stays inside a name.
        const std::size_t comma = inList.find(", ");
        // With no separator, substr(0, npos) takes the rest of the list as the last name; a
        // leading separator or two separators in a row push an empty name.
        names.push_back(inList.substr(0, comma));
        // Skipping two characters drops the separator itself. A trailing ", " leaves an empty
        // view, so it ends the loop without pushing an empty last name.
        inList = comma == std::string_view::npos ? std::string_view() : inList.substr(comma + 2);
    }
    return names;
}

} // namespace

// Builds the whole help text in three parts: the fixed text up to the --format option, then the
// names returned by RenderableFormatNames wrapped into lines of at most 78 characters, then the
// fixed rest. The format list therefore follows whatever that function returns, and the text never
// needs editing when formats are added.
std::string GetUsageText()
{
    // The raw string ends with "one of" and its newline, so the format names start on a line of
    // their own under the descriptions. Any edit to this part has to keep that final newline, or
    // the first name joins the --format line.
    std::string text = R"(vrender: renders video frames through the VideoRenderer module.

Usage:
  vrender                       render the built-in demo timeline (four tracks at
                                1280x720, 100 frames) into out/demo/, replacing an
                                earlier demo
  vrender render TIMELINE [options]
                                render frames of a timeline file (.json, or
                                OpenTimelineIO .otio)
  vrender play TIMELINE [options]
                                play a timeline against the playback clock and
                                report frames shown, frames dropped and the
                                latency from request to frame
  vrender source MEDIA [options]
                                render frames of one media source
  vrender info                  print the built-in example cutlist (colours as
                                0xAARRGGBB)
  vrender info TIMELINE         print a timeline file: its sequences, tracks,
                                items and media, then the cutlist it renders
                                through (segments and node trees)
  vrender info --demo           the same for the built-in demo timeline
  vrender convert IN OUT        rewrite a timeline file as .json or .otio (by
                                OUT's extension), warning of what OUT's format
                                cannot hold
  vrender plugins               list the accelerated renderer plug-ins of the
                                plug-in search path (VR_PLUGIN_PATH, then the
                                installed plug-in folder) by priority, and the
                                libraries refused with the reason
  vrender plugin-run PLUGIN TIMELINE [-o OUT]
                                run a sample plug-in (a library path, or a name
                                found in VR_PLUGIN_PATH or the installed plug-in
                                folder) on a timeline file; it writes to OUT
                                (default -, standard output), e.g.
                                vrender plugin-run sequence-exporter job.json
                                -o job.y4m
  vrender demo [options]        the demo, with options as for render
  vrender --help                this text

TIMELINE may also be example:cutlist, the built-in example cutlist (red, a
disabled green and blue solids, two seconds each, at 320x180).

MEDIA is an image file (.png, .jpg), a Y4M file (.y4m), any other video file
FFmpeg reads (.mov, .mp4, .mkv, .mxf, .ts, ...), or a generated pattern:
  pattern:KIND[?KEY=VALUE&...]  KIND bars, solid, gradient (still pictures) or
                                moving (a new picture every frame); keys
                                size=WxH, rate=R, field=progressive|upper|lower,
                                par=N:D, alpha=none|straight|premultiplied,
                                opacity=0..255, matte=RRGGBB, color=RRGGBB (solid),
                                from=RRGGBB and to=RRGGBB (gradient)
  e.g. pattern:moving?size=1920x1080&rate=50
or - : a Y4M stream on standard input, rendered as it arrives, to its end
  e.g. ffmpeg -i in.mov -f yuv4mpegpipe - | vrender source - --deinterlace --y4m

Options:
Options of render, demo and source:
  --frames A:B        frames A to B, both included
  --start N           first frame (default 0)
  --count N           number of frames (default: the whole timeline or file; 1
                      for a still image or a still pattern; 50 for
                      pattern:moving, which has no end)
  --size WxH          output size (default: the sequence's or source's)
  --par N:D           output pixel aspect ratio (default: the source's)
  --format NAME       pixel format to render in (default BGRA_4444_8u), one of
)";
    // The format names, wrapped under the option's description.
    const std::string names = RenderableFormatNames();
    // This indent, together with the space put before each name, starts every wrapped line in the
    // column the option descriptions use.
    std::string line = "                     ";
    // The views point into names, which lives until the function returns, so they stay valid for
    // the whole loop.
    for (const std::string_view name : SplitNames(names))
    {
        // The 2 counts the space before the name and the comma after it, so no finished line
        // passes 78 characters. For example, a line at 70 characters and a 7-character name give
        // 70 + 7 + 2 = 79, which is over 78, so a new line is started.
        if (line.size() + name.size() + 2 > 78)
        {
            // The full line goes out with its trailing comma, so a list broken across lines still
            // reads as one comma-separated list.
            text += line + "\n";
            // Each new line restarts from the indent alone, so the width check counts the indent
            // on every line, not just the first.
            line = "                     ";
        }
        // The space, the name and the comma are appended in this order, matching the 2 extra
        // characters counted in the width check.
        line += " ";
        line += name;
        // Every name gets a comma, the last one included; the last comma is overwritten once the
        // loop ends.
        line += ",";
    }
    // Turns the comma after the last name into the line's newline. With no names at all, it
    // replaces the indent's last space instead, leaving a line of spaces.
    line.back() = '\n';
    // The last, partly filled line is added here, because the loop only flushes lines that would
    // overflow.
    text += line;
    // This text begins "  --field" with no leading newline, relying on the newline that ends the
    // format list.
    text += R"(  --field F           progressive, upper or lower (default: the source's)
  --rate R            frame rate of the frame grid and of Y4M output, e.g. 25,
                      30000/1001, 29.97 (default: the source's, a pattern's
                      rate= included; 25 for still images)
  --quality Q         0 (draft) to 5 (best, the default)
  -o PATTERN          numbered PNG files, e.g. out/frame_%05d.png
                      (default out/frames/frame_%05d.png); the number is the
                      source frame's: --frames 10:19 writes frame_00010.png
                      to frame_00019.png
  -o FILE.y4m         a Y4M file
  -o FILE.mp4|.mov|.mkv
                      an encoded file (the index at the front of .mp4 and
                      .mov files); Ctrl-C finishes it with the frames so far
  --codec C           h264, prores, ffv1 or dnxhd (default h264 for .mp4 and
                      .mkv, prores for .mov); .mp4 holds h264, .mov h264,
                      prores and dnxhd, .mkv h264, prores and ffv1
  --profile P         h264: baseline, main or high; prores: proxy, lt,
                      standard, hq (default) or 4444 (with alpha); dnxhd:
                      dnxhr_lb, dnxhr_sq, dnxhr_hq (default), dnxhr_hqx or
                      dnxhr_444 (at least 256x120)
  --crf N             h264 quality, 0 (lossless) to 51
  -o -, --y4m         a Y4M stream on standard output, e.g.
                      vrender source pattern:moving --y4m > out.y4m
  --raw               raw frames on standard output, 8 bits a channel with
                      straight alpha, width x height x 4 bytes a frame, no
                      header; --format names the byte order: rgba (default),
                      bgra, argb or abgr, e.g. vrender render job.json --raw |
                      ffplay -f rawvideo -pixel_format rgba -video_size WxH -
  --output-dir DIR    PNG files DIR/frame_00000.png, ...
  -y, --overwrite     replace PNG files of the same pattern from an earlier
                      render and remove its frames outside the new range
                      (without it, such files stop the render; files that do
                      not match the pattern are never touched)
  --chroma C          Y4M and ffv1 chroma: 420 (default) or 444; ffv1 is 8-bit,
                      or 16-bit for a deeper --format
  -j, --jobs N        frames in flight, 1 to 64 (default: the cores, at least
                      2)
  --memory SIZE       memory the frames in flight may take, e.g. 512M or 4G
                      (default: half the physical memory); fewer frames are
                      kept in flight when they need more
  --disk-cache DIR    render: keep finished frames in DIR and read them from
                      there in later renders (only the frames an edit touched
                      are rendered again); reports where the frames came from
  --disk-cache-size SIZE  the folder's budget, e.g. 512M (default 2G)
  --accelerated A     render: none (default: the module renders every frame),
                      auto (the first plug-in by priority that accelerates
                      some of the sequence renders those segments) or a
                      renderer ID from vrender plugins
  --verify-accelerated  render: render every frame with the plug-in and
                      without it and compare the pixels; writes nothing and
                      fails at the first difference
  -q, --quiet         no progress bar (warnings and errors still show)
  --keep-going        a frame that fails is reported, written black, and the
                      render goes on (the exit status is still 1)
  -h, --help          this text

PNG files are 8-bit for 8-bit formats and 16-bit for deeper ones (16u, 32f),
RGBA when the frame has alpha that is not opaque, else RGB.

Options of play (besides --size, --par, --jobs, -o, --y4m and --raw):
  --fps R             the playback clock's rate (default: the sequence's)
  --quality Q         as for render, but 4 (8-bit compositing) by default
  --seconds S         how long it plays (default 10); a shorter timeline loops
  -j, --jobs N        frames in flight ahead of the clock (default: twice the
                      cores); twice as many more are prefetched
  --scrub N           N random seeks instead of playback, each waiting for its
                      frame; reports the latency of the first frame after each
  --seed N            the seeks' random sequence (default 1)
  --cache SIZE        the frame cache while playing, e.g. 512M (default 1G)
  Nothing is written unless -o, --y4m or --raw asks for it: then the picture
  on the screen at every display time (a dropped frame repeats the one before).

Filters of source, stacked on the source in this order (a timeline sets
them per clip instead):
  --remove-pulldown P       remove 2:3 pulldown; P is the cadence phase of
                            frame 0: AA, BB, BC, CD or DD (replaces the
                            field filters below)
  --reverse-field-dominance treat the source's field order as swapped
  --field-reverse           deliver the fields in the requested order
  --deinterlace             keep one field and rebuild the other
  --remove-flicker          vertical flicker filter
  --interlace-consecutive   interlace each two consecutive frames (not for
                            still sources: ignored with a warning)
  --scale WxH               scale to WxH with pixel-aspect correction (--par
                            also brings in the scaler)
  --speed S                 re-time by S (0.5 slow motion, -1 reverse) with
                            frame mixing, or frame blending with --frame-blend
                            (not for still sources: ignored with a warning)

Ctrl-C or SIGTERM cancels the frames in flight and stops within a second,
leaving only complete files (an encoded file is finished first, with the
frames written so far).

Exit status:
  0    every frame was written
  1    a failure while rendering: an unreadable timeline file or media (also
       a FIFO or device), a frame that failed, a frame too large for the
       memory budget, an output that cannot be written or that would replace
       an earlier render
  2    bad arguments (the message names the argument and the problem)
  130  cancelled with Ctrl-C (SIGINT)
  143  cancelled with SIGTERM
)";
    // The text is returned whole; main writes it to standard output with a single fwrite.
    return text;
}

} // namespace vrender
