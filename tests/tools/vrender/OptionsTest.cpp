// vrender's command line: arguments to options, and the refusals with their
// messages, checked in the parser and, for a few, in the program's exit code
// and output.

#include "Options.h"

#include "VrenderTestSupport.h"

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;
using vrender::Command;
using vrender::OutputKind;
using vrender::RenderOptions;
using Args = std::vector<std::string>;

// Every field, so that an option that also changes another field shows.
auto Fields(const RenderOptions& inOptions)
{
    // std::tie gives a tuple of references, so EXPECT_EQ compares every listed field at once and
    // prints both tuples on a mismatch. The play settings and the plug-in path are not in it; the
    // tests check those on their own.
    const vrender::FilterOptions& filters = inOptions.mFilters;
    return std::tie(
        inOptions.mMedia, inOptions.mStart, inOptions.mCount, inOptions.mWidth, inOptions.mHeight,
        inOptions.mPixelAspectRatio, inOptions.mPixelFormat, inOptions.mFieldType,
        inOptions.mFrameRate, inOptions.mQuality, inOptions.mOutputKind, inOptions.mOutputPath,
        inOptions.mChroma, inOptions.mJobs, inOptions.mQuiet, filters.mRemovePulldown,
        filters.mReverseFieldDominance, filters.mFieldReverse, filters.mDeinterlace,
        filters.mRemoveFlicker, filters.mInterlaceConsecutive, filters.mScale, filters.mSpeed,
        filters.mFrameBlend, inOptions.mOverwrite, inOptions.mKeepGoing, inOptions.mBuiltInTimeline,
        inOptions.mEncoder.mCodec, inOptions.mEncoder.mProfile, inOptions.mEncoder.mCrf,
        inOptions.mRawLayout, inOptions.mMemoryBudget);
}

vrender::ParsedCommandLine Parse(std::string_view inText)
{
    // The views point into words, which lives until ParseCommandLine has returned, so each view
    // stays valid for the whole parse.
    const Args words = vrendertest::Words(inText);
    const std::vector<std::string_view> views(words.begin(), words.end());
    return vrender::ParseCommandLine(views);
}

using OptionsTest = vrendertest::ScratchDirectoryTest;

TEST_F(OptionsTest, ArgumentsBecomeTheseOptions)
{
    // Each row's options follow "source m"; the row changes the fields that
    // differ from media "m" written to the default frame files.
    using O = RenderOptions;
    using K = OutputKind;
    using C = vrender::Y4MChroma;
    using R = vrender::RawLayout;
    // Each row pairs the arguments with a function that applies their expected changes to the
    // defaults. A field the function leaves alone is thereby asserted untouched by those
    // arguments.
    const std::pair<const char*, void (*)(O&)> cases[] = {
        {"", [](O&) {}},
        {"--start 3 --count=7", [](O& o) { std::tie(o.mStart, o.mCount) = std::pair(3, 7); }},
        {"-j 5 -q", [](O& o) { std::tie(o.mJobs, o.mQuiet) = std::pair(5u, true); }},
        {"-y", [](O& o) { o.mOverwrite = true; }},
        {"--size 320x240", [](O& o) { std::tie(o.mWidth, o.mHeight) = std::pair(320u, 240u); }},
        {"--quality 2 --memory 1G",
         [](O& o) { std::tie(o.mQuality, o.mMemoryBudget) = std::pair(2, 1ull << 30); }},
        {"--format VUYA_4444_8u", [](O& o) { o.mPixelFormat = mt::kPixelFormat_VUYA_4444_8u; }},
        {"--field lower", [](O& o) { o.mFieldType = mt::kFieldType_LowerFirst; }},
        {"--rate 30000/1001", [](O& o) { o.mFrameRate = mt::kFrameRate_Video2997; }},
        // --frames is an inclusive range.
        {"--frames 10:19", [](O& o) { std::tie(o.mStart, o.mCount) = std::pair(10, 10); }},
        {"--y4m",
         [](O& o) { std::tie(o.mOutputKind, o.mOutputPath) = std::pair(K::kY4MStream, ""); }},
        {"-o - --chroma 444",
         [](O& o) {
             // -o - selects a Y4M stream to standard output, stored with an empty path. --chroma
             // 444 is accepted because that output is Y4M.
             std::tie(o.mOutputKind, o.mOutputPath, o.mChroma) =
                 std::tuple(K::kY4MStream, "", C::k444);
         }},
        {"--format argb --raw",
         [](O& o)
         {
             // With --raw, --format takes a raw layout name such as argb and sets mRawLayout,
             // leaving mPixelFormat at its default.
             std::tie(o.mOutputKind, o.mOutputPath, o.mRawLayout) =
                 std::tuple(K::kRawStream, "", R::kARGB);
         }},
        {"-o out/c.Y4M", [](O& o)
         { std::tie(o.mOutputKind, o.mOutputPath) = std::pair(K::kY4MFile, "out/c.Y4M"); }},
        {"--output x/f_%03d.png", [](O& o) { o.mOutputPath = "x/f_%03d.png"; }},
        // Encoded files: the container's codec; full chroma for the codecs
        // that keep it, ffv1's from --chroma.
        {"-o a.MP4 --crf 18 --profile main",
         [](O& o)
         {
             // The extension is matched regardless of case: .MP4 gives the h264 codec, and --crf
             // 18 and --profile main are kept with it.
             std::tie(o.mOutputKind, o.mOutputPath, o.mEncoder) =
                 std::tuple(K::kEncodedFile, "a.MP4", vrender::EncoderChoice{"h264", "main", 18u});
         }},
        {"-o a.mov",
         [](O& o)
         {
             // A .mov file gets prores and, with no --chroma given, 444 chroma.
             std::tie(o.mOutputKind, o.mOutputPath, o.mEncoder.mCodec, o.mChroma) =
                 std::tuple(K::kEncodedFile, "a.mov", "prores", C::k444);
         }},
        {"-o a.mkv --codec ffv1 --chroma 444",
         [](O& o)
         {
             std::tie(o.mOutputKind, o.mOutputPath, o.mEncoder.mCodec, o.mChroma) =
                 std::tuple(K::kEncodedFile, "a.mkv", "ffv1", C::k444);
         }},
        {"--output-dir out/100%", [](O& o) { o.mOutputPath = "out/100%%/frame_%05d.png"; }},
        // The filters, in field order: pulldown, reverse dominance, field
        // reverse, deinterlace, flicker, interlace, scale, speed, blend.
        {"--remove-pulldown BC --deinterlace --speed 0.5 --frame-blend --reverse-field-dominance",
         [](O& o) {
             // The arguments come in any order, yet they fill the fields in the struct's order:
             // cadence BC, reverse dominance on, field reverse off, deinterlace on, flicker and
             // interlace off, no scaler, speed 0.5 and blend on.
             o.mFilters = {
                 mt::kPulldownCadence_23_BC, true, false, true, false, false, false, 0.5, true};
         }},
        {"--field-reverse --remove-flicker --interlace-consecutive",
         [](O& o) { o.mFilters = {{}, false, true, false, true, true, false, {}, false}; }},
        // --scale and --par bring in the scaler; --size alone is no filter.
        {"--scale 320x180", [](O& o)
         { std::tie(o.mWidth, o.mHeight, o.mFilters.mScale) = std::tuple(320u, 180u, true); }},
        {"--par 10:11",
         [](O& o)
         {
             // --par changes the pixel aspect ratio and so turns on the scaler, even though the
             // size stays at its default.
             std::tie(o.mPixelAspectRatio, o.mFilters.mScale) =
                 std::pair(mt::PixelAspectRatio(10, 11), true);
         }},
    };
    for (const auto& [args, change] : cases)
    {
        SCOPED_TRACE(args);
        // Every row is parsed as a source command on media m, so the parser's default output
        // pattern is part of each expected value.
        const vrender::ParsedCommandLine parsed = Parse(std::string("source m ") + args);
        ASSERT_EQ(parsed.mError, "");
        EXPECT_EQ(parsed.mCommand, Command::kSource);
        RenderOptions expected;
        expected.mMedia = "m";
        // The RenderOptions default path is replaced by the pattern the parser fills in when no
        // output is asked for; change then overrides it for the output rows.
        expected.mOutputPath = "out/frames/frame_%05d.png";
        change(expected);
        // Comparing whole field tuples catches an option that sets more than its own field, such
        // as --scale also setting mFilters.mScale.
        EXPECT_EQ(Fields(parsed.mOptions), Fields(expected));
    }
    RenderOptions demo;
    // An empty command line renders the built-in timeline into its own folder with overwriting on,
    // whereas the commands above leave overwrite off unless -y is given.
    std::tie(demo.mBuiltInTimeline, demo.mOutputPath, demo.mOverwrite) =
        std::tuple(true, "out/demo/frame_%05d.png", true);
    EXPECT_EQ(Fields(Parse("").mOptions), Fields(demo));
    // A timeline takes the output options; --par needs no scaler there.
    const vrender::ParsedCommandLine render =
        Parse("render t.json --par 10:11 --keep-going --frames 3:4");
    RenderOptions rendered;
    // --frames 3:4 is inclusive, giving start 3 and count 4 - 3 + 1 = 2. --par sets only the
    // aspect ratio here, with mFilters.mScale left false.
    std::tie(rendered.mMedia, rendered.mPixelAspectRatio, rendered.mKeepGoing, rendered.mStart,
             rendered.mCount, rendered.mOutputPath) =
        std::tuple("t.json", mt::PixelAspectRatio(10, 11), true, 3, 2, "out/frames/frame_%05d.png");
    EXPECT_EQ(render.mCommand, Command::kRender);
    // The first word selects Command::kRender, and the next word names the timeline in mMedia.
    EXPECT_EQ(Fields(render.mOptions), Fields(rendered));
    // Play writes nothing unless asked; its clock and seeks are its own.
    const auto play =
        Parse("play t.json --fps 50 --seconds 2.5 --scrub 7 --seed 9 --cache 2G").mOptions.mPlay;
    // --fps 50 becomes a 50/1 rate and --cache 2G is 2 << 30 bytes. mWriteOutput stays false
    // because no output option was given.
    EXPECT_EQ(std::tuple(play.mFrameRate, play.mSeconds, play.mScrubSeeks, play.mSeed,
                         play.mCacheBytes, play.mWriteOutput),
              std::tuple(mt::FrameRate::Create(50, 1), 2.5, 7, 9u, 2ull << 30, false));
    // play without --quality gets kPlayDefaultQuality.
    EXPECT_EQ(Parse("play t.json").mOptions.mQuality, vrender::kPlayDefaultQuality);
    // Asking for Y4M output turns writing on for play.
    EXPECT_TRUE(Parse("play t.json --y4m").mOptions.mPlay.mWriteOutput);
    // plugin-run writes to standard output unless -o says otherwise.
    for (const auto& [line, output] : {std::pair{"plugin-run p.so t.json", "-"},
                                       std::pair{"plugin-run p.so t.json -o x.y4m", "x.y4m"}})
    {
        // The plug-in and the timeline are the two positional arguments, in that order; with no -o
        // the output path is "-".
        const auto parsed = Parse(line);
        EXPECT_EQ(parsed.mCommand, Command::kPluginRun);
        EXPECT_EQ(std::tuple(parsed.mOptions.mPlugin, parsed.mOptions.mMedia,
                             parsed.mOptions.mOutputPath),
                  std::tuple("p.so", "t.json", output));
    }
    // Asking for help wins over a mistake elsewhere.
    EXPECT_EQ(Parse("source x.png --size bad -h").mCommand, Command::kHelp);
}

TEST_F(OptionsTest, RefusalsNameTheArgumentAndExitWithTwo)
{
    // How each message begins; the program runs for a few of them.
    const std::pair<const char*, const char*> cases[] = {
        {"draw", "unknown command 'draw' (commands: render, play, source, info, convert, plugins, "
                 "plugin-run, demo, help)"},
        {"--size 10x10",
         "a command comes first: render, play, source, info, convert, plugins, plugin-run, demo "
         "or help"},
        {"plugin-run p.so", "plugin-run: give the plug-in and the timeline file"},
        {"convert a.otio", "convert: give the timeline file to read and the one to write"},
        {"render", "render: no timeline file given (a .json timeline"},
        {"render t.json --fps 25", "--fps applies to vrender play only"},
        {"play t.json --seconds 0", "--seconds: '0' is not a number of seconds above 0"},
        {"play t.json --seed 3", "--seed applies to --scrub only"},
        {"play t.json --cache 10K", "--cache: '10K' is not a size of 1M or more"},
        {"render t.json --deinterlace", "--deinterlace applies to vrender source only"},
        {"source m --disk-cache d", "--disk-cache applies to vrender render only"},
        {"render t.json --disk-cache=", "--disk-cache: the folder name is empty"},
        {"render t.json --disk-cache-size 0", "--disk-cache-size: '0' is not a size, e.g. 512M"},
        {"source m --accelerated auto", "--accelerated applies to vrender render only"},
        {"render t.json --accelerated fast",
         "--accelerated: 'fast' is not auto, none or a renderer"},
        {"render t.json --verify-accelerated=1", "--verify-accelerated takes no value"},
        {"plugins extra", "plugins: unexpected argument 'extra'"},
        {"info a.json extra", "info: unexpected argument 'extra' (info prints the built-in"},
        {"source", "source: no media given (an image file, a .y4m file or a pattern:"},
        {"source m other", "unexpected argument 'other'"},
        {"source m --size", "--size needs a value"},
        {"source m --bogus", "unknown option '--bogus' (see vrender --help)"},
        {"source m --quiet=yes", "--quiet takes no value"},
        {"source m --size 1x1 --size 2x2", "--size is given twice"},
        {"source m --frames 0:9 --count 3", "--frames cannot be combined with --start or --count"},
        {"source m -o - --y4m", "--y4m: the output is already chosen by -o; give only one of -o,"},
        {"source m --chroma 444", "--chroma applies to Y4M output only (-o -, -o FILE.y4m or"},
        {"source m -o out/frame.png", "-o: 'out/frame.png': the pattern has no frame number"},
        {"source m -o out/x.tiff", "-o: 'out/x.tiff' is neither a .png sequence (e.g. out/"},
        {"source m -o a.mp4 --codec prores",
         "-o 'a.mp4': an MP4 file cannot hold prores (it holds h264)"},
        {"source m -o a.mkv --codec vp9", "--codec: 'vp9' is not h264, prores, ffv1 or dnxhd"},
        {"source m -o a.mp4 --profile ultra",
         "--profile: 'ultra' is not a profile of h264 (baseline, main, high)"},
        {"source m -o a.mov --crf 20", "--crf applies to h264 only (the codec is prores)"},
        {"source m -o a.mp4 --crf 52", "--crf: '52' is not a quality 0 to 51"},
        {"source m -o a.mp4 --chroma 444", "--chroma applies to Y4M output and ffv1 only (h264"},
        {"source m --y4m --codec h264",
         "--codec applies to encoded output only (-o FILE.mp4, .mov or .mkv)"},
        {"source m --size abc", "--size: 'abc' is not WIDTHxHEIGHT, e.g. 1280x720"},
        {"source m --par 4:0", "--par: '4:0' is not N:D with both terms positive"},
        {"source m --quality 6", "--quality: '6' is not a quality 0 to 5"},
        {"source m --memory 1Q", "--memory: '1Q' is not a memory size, e.g. 512M or 4G"},
        {"source m --rate fast", "--rate: 'fast' is not a frame rate from 1 to 1000, e.g. 25,"},
        {"source m --start x", "--start: 'x' is not a frame number (0 or more)"},
        {"source m --frames 5", "--frames: '5' is not FIRST:LAST (frame numbers, both included)"},
        {"source m --frames 9:3", "--frames: the last frame 3 comes before the first 9"},
        {"source m --chroma 422 --y4m", "--chroma: '422' is not 420 or 444"},
        {"source m --remove-pulldown XY", "--remove-pulldown: 'XY' is not a 2:3 cadence phase"},
        {"source m --speed 0", "--speed: '0' is not a speed (a non-zero number from -1000 to"},
        {"source m --format RGB24",
         "--format: unknown pixel format 'RGB24' (one of BGRA_4444_8u, "},
        {"source m --format rgba", "--format: 'rgba' is a raw layout, for --raw output only"},
        {"source m --raw --format BGRA_4444_8u",
         "--format: with --raw, a raw layout (one of rgba, bgra, argb, abgr)"},
        {"source m --y4m --raw", "--raw: the output is already chosen by --y4m"},
        // A pattern text is checked with the arguments (PatternSettingsTest has the reasons).
        {"source pattern:nope", "pattern 'pattern:nope': unknown pattern 'nope' (expected bars,"},
    };
    // Only the beginning of each message is checked, so a row can leave out a long tail such as
    // the list of pixel formats.
    for (const auto& [args, error] : cases)
        EXPECT_THAT(Parse(args).mError, testing::StartsWith(error)) << args;
    for (const char* args : {"draw", "source pattern:nope"})
    {
        SCOPED_TRACE(args);
        // For these two rows the whole program runs. The parser's message is printed after a
        // "vrender: " prefix and is followed by the help hint, the exit code is 2, and nothing
        // goes to standard output.
        const vrendertest::RunResult run = Run(vrendertest::Words(args));
        EXPECT_EQ(run.mExitCode, 2);
        EXPECT_EQ(run.mErr, "vrender: " + Parse(args).mError +
                                "\nRun 'vrender --help' for the commands and options.\n");
        EXPECT_EQ(run.mOut, "");
    }
}

TEST_F(OptionsTest, FrameRatesAndFramePatterns)
{
    // A whole number, a decimal or N/D is read as a rate, and 29.97 is taken as the same rate as
    // 30000/1001. 1/2 and the empty text give no rate, since the accepted range starts at 1.
    const std::pair<const char*, std::optional<mt::FrameRate>> rates[] = {
        {"25", mt::kFrameRate_Video25},
        {"29.97", mt::kFrameRate_Video2997},
        {"60000/1001", mt::kFrameRate_Video5994},
        {"12.5", mt::FrameRate::Create(56'448'000)},
        {"1/2", std::nullopt},
        {"", std::nullopt}};
    // Two empty optionals compare equal, so the nullopt rows check that parsing gives no rate.
    for (const auto& [text, rate] : rates)
        EXPECT_EQ(vrender::ParseFrameRate(text), rate) << '"' << text << '"';

    // CheckFramePattern gives an empty string for a usable pattern and otherwise the problem. A
    // bad conversion is quoted from its % to the end of the pattern, as '%s.png' and a lone
    // trailing '%' show.
    const std::string bad = "bad frame number conversion at ";
    const std::string use = " (use %d, %5d or %05d; %% for a percent sign)";
    // %% is a literal percent sign and does not count as a frame number, so 100%%_%3d.png has
    // exactly one.
    const std::pair<const char*, std::string> patterns[] = {
        {"f_%05d.png", ""},
        {"100%%_%3d.png", ""},
        {"%d_%d.png", "the pattern has more than one frame number"},
        {"f_%s.png", bad + "'%s.png'" + use},
        {"f_%", bad + "'%'" + use}};
    for (const auto& [pattern, problem] : patterns)
        EXPECT_EQ(vrender::CheckFramePattern(pattern), problem) << pattern;
    // The width in %02d is a minimum, so 123 prints in full, and %% prints as one %.
    EXPECT_EQ(vrender::FormatFramePath("100%%_%02d.png", 123), "100%_123.png");

    // Names of the pattern's own spelling match, and only those.
    const std::tuple<const char*, const char*, std::optional<std::int64_t>> names[] = {
        {"f_%05d.png", "f_00012.png", 12},
        {"f_%05d.png", "f_12.png", std::nullopt},
        {"f_%05d.png", "f_00012.png.part", std::nullopt},
        {"%d.png", "07.png", std::nullopt},
        {"%3d.png", "  7.png", 7},
        {"100%%_%d.png", "100%_3.png", 3},
        {"100%%_%d.png", "100%%_3.png", std::nullopt}};
    // As these rows show, a name matches only when it is exactly what the pattern prints for its
    // number. f_12.png lacks the five-digit padding, 07.png has a leading zero that %d never
    // writes, a .part suffix is extra text, and 100%%_3.png keeps the doubled percent that the
    // pattern prints as one.
    for (const auto& [pattern, name, frame] : names)
        EXPECT_EQ(vrender::MatchFramePath(pattern, name), frame) << pattern << " " << name;
}

} // namespace
