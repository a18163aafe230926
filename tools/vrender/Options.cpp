/*
 * Turns vrender's command-line arguments into a ParsedCommandLine, reporting any mistake as
 * message text in mError instead of throwing. ParseCommandLine picks the command from the first
 * argument. The info, convert, plugins and plugin-run commands check their few positional
 * arguments in place, while demo, source, render and play hand the remaining arguments to
 * OptionParser. OptionParser looks for help first, then reads each argument in turn, mapping
 * aliases to one name, rejecting repeats and stopping at the first error; its Finish step checks
 * the rules that involve several options. ParseByteSize, ParseCount and ParseFrameRate are the
 * number readers shared by all of them.
 */
#include "Options.h"

#include "BE/PatternSettings.h"
#include "DiskCacheOptions.h"
#include "VF/VideoFrame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;

// Finish falls back to this when no output option was given and no path is set; a demo already has
// its own pattern, and play returns before the fallback.
constexpr char kDefaultOutputPattern[] = "out/frames/frame_%05d.png";
// Marks source media that is generated pattern text rather than a file; only the source command
// checks it.
constexpr std::string_view kPatternPrefix = "pattern:";
// Set by MakeDemoOptions and kept unless an output option replaces or clears it.
constexpr char kDemoOutputPattern[] = "out/demo/frame_%05d.png";

// Wraps the text in single quotes for messages, with no escaping: Quoted("a'b") gives 'a'b'.
std::string Quoted(std::string_view inText)
{
    std::string quoted;
    quoted.reserve(inText.size() + 2);
    quoted.push_back('\'');
    quoted.append(inText);
    quoted.push_back('\'');
    return quoted;
}

// Accepts only a run of decimal digits that fills the whole text. from_chars takes no sign, no
// leading space and no prefix, so "+5", " 5" and "5x" all give nullopt. A value above UINT64_MAX
// also gives nullopt, through result_out_of_range.
std::optional<std::uint64_t> ParseUnsigned(std::string_view inText)
{
    std::uint64_t value = 0;
    const char* end = inText.data() + inText.size();
    const auto [ptr, error] = std::from_chars(inText.data(), end, value);
    if (inText.empty() || error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// The raster formats, which can be rendered to and written out.
std::string RasterFormatNames()
{
    std::string names;
    // Names are listed in catalogue order, and non-raster and planar formats are skipped by the
    // same test --format applies, so the message lists exactly the pixel formats --format accepts.
    for (const mt::PixelFormat format : mt::GetPixelFormatCatalogue())
    {
        if (!format.IsRaster() || format.IsPlanar())
            continue;
        if (!names.empty())
            names += ", ";
        names += mt::GetPixelFormatName(format);
    }
    return names;
}

// Holds every clip filter option: the six flags plus --scale, --speed and --remove-pulldown.
// Finish refuses any of them outside the source command, reading the names from mSeen.
bool IsFilterOption(std::string_view inName)
{
    static const std::set<std::string_view> kFilters = {
        "--reverse-field-dominance", "--field-reverse", "--deinterlace", "--remove-flicker",
        "--interlace-consecutive",   "--frame-blend",   "--scale",       "--speed",
        "--remove-pulldown"};
    return kFilters.contains(inName);
}

// Parses the options after the command into ioResult; stops at the first
// error.
class OptionParser
{
public:
    // The demo takes no positional argument, so any non-option argument given to it is reported as
    // unexpected.
    OptionParser(std::span<const std::string_view> inArguments, ParsedCommandLine& ioResult)
        : mArguments(inArguments)
        , mResult(ioResult)
        , mTakesMedia(ioResult.mCommand != Command::kDemo)
    {
    }

    // Help is looked for before anything is parsed, so "render --bogus --help" still yields kHelp
    // with no error. A value that equals --help, as in "--codec --help", also counts as asking for
    // help.
    void Run()
    {
        // Asking for help wins over any mistake elsewhere on the line.
        for (const std::string_view argument : mArguments)
        {
            if (argument == "-h" || argument == "--help")
            {
                mResult.mCommand = Command::kHelp;
                return;
            }
        }
        // mIndex is a member because TakeValue advances it to consume an option's value, so the
        // loop's increment then steps past that value. The loop ends as soon as an error is
        // recorded.
        for (mIndex = 0; mIndex < mArguments.size() && mResult.Succeeded(); ++mIndex)
        {
            const std::string_view argument = mArguments[mIndex];
            // A lone "-" is not an option: it is taken as the media, or reported as unexpected
            // when media is already set or not taken.
            if (argument.size() > 1 && argument[0] == '-')
                ParseOption(argument);
            else if (mTakesMedia && !mHaveMedia)
            {
                mResult.mOptions.mMedia = std::string(argument);
                mHaveMedia = true;
            }
            else
                Fail("unexpected argument " + Quoted(argument));
        }
        if (!mResult.Succeeded())
            return;
        // Reached only when no earlier error was recorded. The message names the timeline file for
        // render and play, and the accepted media kinds for source.
        if (mTakesMedia && !mHaveMedia)
            return Fail(mResult.mCommand == Command::kRender || mResult.mCommand == Command::kPlay
                            ? std::string(mResult.mCommand == Command::kPlay ? "play" : "render") +
                                  ": no timeline file given (a .json timeline, see "
                                  "docs/timeline-format.md)"
                            : "source: no media given (an image file, a .y4m file or a pattern: "
                              "text such as pattern:bars)");
        Finish();
    }

private:
    // Records a message only while mResult still reports success, so the first cause stands. A
    // branch that fails and then carries on, such as the --y4m branch after SetOutput fails,
    // cannot overwrite it.
    void Fail(std::string inMessage)
    {
        if (mResult.Succeeded())
            mResult.mError = std::move(inMessage);
    }

    // Takes the option's value: the text after '=' or the next argument.
    std::optional<std::string_view> TakeValue(std::string_view inName,
                                              std::optional<std::string_view> inInline)
    {
        // A value written after '=' wins even when it is empty, so "--codec=" sets an empty codec
        // instead of taking the next argument.
        if (inInline)
            return inInline;
        // The option is the last argument, so there is no value to take.
        if (mIndex + 1 >= mArguments.size())
        {
            Fail(std::string(inName) + " needs a value");
            return std::nullopt;
        }
        // The next argument is taken whatever it looks like, so "-o -x" makes -x the output path.
        return mArguments[++mIndex];
    }

    bool FirstTime(std::string_view inName)
    {
        // mSeen holds names after alias mapping, so "-j 2 --jobs 3" is reported as --jobs given
        // twice.
        if (mSeen.insert(std::string(inName)).second)
            return true;
        Fail(std::string(inName) + " is given twice");
        return false;
    }

    void SetOutput(std::string_view inName)
    {
        // The first of -o, --output-dir, --y4m and --raw wins, and a second one is reported
        // together with the option that already chose the output.
        if (!mOutputOption.empty())
            return Fail(std::string(inName) + ": the output is already chosen by " + mOutputOption +
                        "; give only one of -o, --output-dir, --y4m and --raw");
        mOutputOption = std::string(inName);
    }

    void ParseOption(std::string_view inArgument)
    {
        // Only long options split at '='. "-o=out.png" keeps the whole text as its name and fails
        // as an unknown option, so short options always take their value from the next argument.
        std::string_view name = inArgument;
        std::optional<std::string_view> inlineValue;
        if (inArgument.starts_with("--"))
        {
            const std::size_t equals = inArgument.find('=');
            if (equals != std::string_view::npos)
            {
                name = inArgument.substr(0, equals);
                inlineValue = inArgument.substr(equals + 1);
            }
        }
        // Aliases are mapped to one name before FirstTime runs. This catches repeats across
        // spellings, and messages name the long form, with -o kept as the form for --output.
        if (name == "-j")
            name = "--jobs";
        if (name == "-q")
            name = "--quiet";
        if (name == "-y")
            name = "--overwrite";
        if (name == "--output")
            name = "-o";
        if (!FirstTime(name))
            return;

        RenderOptions& options = mResult.mOptions;
        static const std::set<std::string_view> kFilterFlags = {
            "--reverse-field-dominance", "--field-reverse",         "--deinterlace",
            "--remove-flicker",          "--interlace-consecutive", "--frame-blend"};
        // Filter flags are accepted here for every command. Whether the command allows them is
        // decided later in Finish.
        if (kFilterFlags.contains(name))
        {
            if (inlineValue)
                return Fail(std::string(name) + " takes no value");
            FilterOptions& filters = options.mFilters;
            if (name == "--reverse-field-dominance")
                filters.mReverseFieldDominance = true;
            else if (name == "--field-reverse")
                filters.mFieldReverse = true;
            else if (name == "--deinterlace")
                filters.mDeinterlace = true;
            else if (name == "--remove-flicker")
                filters.mRemoveFlicker = true;
            else if (name == "--interlace-consecutive")
                filters.mInterlaceConsecutive = true;
            else
                filters.mFrameBlend = true;
            return;
        }
        // Accelerated flags pass an empty value and valued options take theirs; the text that
        // ParseAcceleratedOption returns goes straight to Fail.
        if (IsAcceleratedOption(name))
        {
            if (mResult.mCommand != Command::kRender)
                return Fail(std::string(name) + " applies to vrender render only");
            if (IsAcceleratedFlag(name) && inlineValue)
                return Fail(std::string(name) + " takes no value");
            const std::optional<std::string_view> value =
                IsAcceleratedFlag(name) ? std::string_view() : TakeValue(name, inlineValue);
            if (value)
                Fail(ParseAcceleratedOption(name, *value, options));
            return;
        }
        if (name == "--quiet" || name == "--y4m" || name == "--raw" || name == "--overwrite" ||
            name == "--keep-going")
        {
            if (inlineValue)
                return Fail(std::string(name) + " takes no value");
            if (name == "--quiet")
                options.mQuiet = true;
            else if (name == "--keep-going")
                options.mKeepGoing = true;
            else if (name == "--overwrite")
                options.mOverwrite = true;
            else
            {
                // --y4m and --raw count as output options and clear any output path. For a demo,
                // this drops the PNG pattern that MakeDemoOptions set.
                SetOutput(name);
                options.mOutputKind =
                    name == "--raw" ? OutputKind::kRawStream : OutputKind::kY4MStream;
                options.mOutputPath.clear();
            }
            return;
        }

        static const std::set<std::string_view> kValued = {
            "--frames", "--start",   "--count", "--size",
            "--par",    "--format",  "--field", "--quality",
            "--rate",   "--jobs",    "-o",      "--output-dir",
            "--chroma", "--scale",   "--speed", "--remove-pulldown",
            "--codec",  "--profile", "--crf"};
        static const std::set<std::string_view> kPlayValued = {"--fps", "--seconds", "--scrub",
                                                               "--seed", "--cache"};
        // The message quotes the whole argument, including any text after '='.
        if (!kValued.contains(name) && name != "--memory" && !kPlayValued.contains(name) &&
            !IsDiskCacheOption(name))
            return Fail("unknown option " + Quoted(inArgument) + " (see vrender --help)");
        // These command checks run before TakeValue, so the value is not consumed; the error stops
        // the loop anyway.
        if (kPlayValued.contains(name) && mResult.mCommand != Command::kPlay)
            return Fail(std::string(name) + " applies to vrender play only");
        if (IsDiskCacheOption(name) && mResult.mCommand != Command::kRender)
            return Fail(std::string(name) + " applies to vrender render only");
        const std::optional<std::string_view> value = TakeValue(name, inlineValue);
        if (!value)
            return;
        const std::string prefix = std::string(name) + ": ";

        // FIRST:LAST, both frames included, each read by ParseCount: "10:19" gives start 10 and
        // count 10, and "5:5" gives one frame.
        if (name == "--frames")
        {
            const std::size_t colon = value->find(':');
            const std::optional<std::int64_t> first = colon == std::string_view::npos
                                                          ? std::nullopt
                                                          : ParseCount(value->substr(0, colon));
            const std::optional<std::int64_t> last = colon == std::string_view::npos
                                                         ? std::nullopt
                                                         : ParseCount(value->substr(colon + 1));
            if (!first || !last)
                return Fail(prefix + Quoted(*value) +
                            " is not FIRST:LAST (frame numbers, both included), e.g. 0:49");
            // Equal numbers pass, so the count is always at least one.
            if (*last < *first)
                return Fail(prefix + "the last frame " + std::to_string(*last) +
                            " comes before the first " + std::to_string(*first));
            options.mStart = *first;
            options.mCount = *last - *first + 1;
        }
        else if (name == "--start")
        {
            // 0 is a valid start; the upper bound comes from ParseCount.
            options.mStart = ParseCount(*value);
            if (!options.mStart)
                return Fail(prefix + Quoted(*value) + " is not a frame number (0 or more)");
        }
        else if (name == "--count")
        {
            options.mCount = ParseCount(*value);
            if (!options.mCount || *options.mCount < 1)
                return Fail(prefix + Quoted(*value) + " is not a frame count (1 or more)");
        }
        else if (name == "--remove-pulldown")
        {
            // Matching is exact and case-sensitive, so lowercase "aa" fails.
            static const std::pair<std::string_view, mvxmediatypes::PulldownCadence> kCadences[] = {
                {"AA", mvxmediatypes::kPulldownCadence_23_AA},
                {"BB", mvxmediatypes::kPulldownCadence_23_BB},
                {"BC", mvxmediatypes::kPulldownCadence_23_BC},
                {"CD", mvxmediatypes::kPulldownCadence_23_CD},
                {"DD", mvxmediatypes::kPulldownCadence_23_DD}};
            for (const auto& [text, cadence] : kCadences)
                if (*value == text)
                    options.mFilters.mRemovePulldown = cadence;
            // If the field is still at None after the loop, no phase matched.
            if (options.mFilters.mRemovePulldown == mvxmediatypes::kPulldownCadence_None)
                return Fail(prefix + Quoted(*value) +
                            " is not a 2:3 cadence phase (AA, BB, BC, CD or DD)");
        }
        else if (name == "--speed")
        {
            // strtod skips leading spaces and reads forms such as "1e-3". The end check rejects
            // trailing text, isfinite rejects inf and nan, and negative speeds pass as long as
            // they stay within ±1000, e.g. "-2".
            const std::string text(*value);
            char* end = nullptr;
            const double speed = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(speed) ||
                speed == 0.0 || std::fabs(speed) > 1000.0)
                return Fail(prefix + Quoted(*value) +
                            " is not a speed (a non-zero number from -1000 to 1000, e.g. 0.5)");
            options.mFilters.mSpeed = speed;
        }
        else if (name == "--size" || name == "--scale")
        {
            // The first 'x' or 'X' splits the text: "1280x720" gives 1280 and 720, while "1280x"
            // fails because ParseUnsigned rejects an empty height.
            const std::size_t x = value->find_first_of("xX");
            const std::optional<std::uint64_t> width =
                x == std::string_view::npos ? std::nullopt : ParseUnsigned(value->substr(0, x));
            const std::optional<std::uint64_t> height =
                x == std::string_view::npos ? std::nullopt : ParseUnsigned(value->substr(x + 1));
            if (!width || !height)
                return Fail(prefix + Quoted(*value) + " is not WIDTHxHEIGHT, e.g. 1280x720");
            if (*width < 1 || *height < 1 || *width > VF::kMaxFrameDimension ||
                *height > VF::kMaxFrameDimension)
                return Fail(prefix + Quoted(*value) + " is out of range (1 to 32768 each)");
            options.mWidth = static_cast<std::uint32_t>(*width);
            options.mHeight = static_cast<std::uint32_t>(*height);
            // --scale also turns on the scale filter, which Finish turns off again for every
            // command except source. --size and --scale are separate names, so both may be given,
            // and the later one sets the size.
            if (name == "--scale")
                options.mFilters.mScale = true;
        }
        else if (name == "--par")
        {
            const std::size_t colon = value->find(':');
            const std::optional<std::uint64_t> numerator =
                colon == std::string_view::npos ? std::nullopt
                                                : ParseUnsigned(value->substr(0, colon));
            const std::optional<std::uint64_t> denominator =
                colon == std::string_view::npos ? std::nullopt
                                                : ParseUnsigned(value->substr(colon + 1));
            // Both terms must be 1 or more and fit in 32 bits before the casts below: "10:11"
            // passes and "0:1" fails.
            if (!numerator || !denominator || *numerator < 1 || *denominator < 1 ||
                *numerator > UINT32_MAX || *denominator > UINT32_MAX)
                return Fail(prefix + Quoted(*value) +
                            " is not N:D with both terms positive, e.g. 1:1 or 10:11");
            options.mPixelAspectRatio = mt::PixelAspectRatio(
                static_cast<std::uint32_t>(*numerator), static_cast<std::uint32_t>(*denominator));
            // A ratio asks for scaling; as with --scale, only the source command keeps it.
            options.mFilters.mScale = true;
        }
        else if (name == "--format")
        {
            // A raw layout (rgba, ...) applies to --raw, which may come later.
            if ((mRawLayout = RawLayoutFromName(*value)))
                return;
            // Raw layout names are tried first, so a name that is both stays a raw layout and
            // leaves mPixelFormat unchanged. Otherwise, planar and non-raster formats are refused
            // by the same test RasterFormatNames uses.
            const std::optional<mt::PixelFormat> format = mt::PixelFormatFromName(*value);
            if (!format)
                return Fail(prefix + "unknown pixel format " + Quoted(*value) + " (one of " +
                            RasterFormatNames() + "; with --raw one of " + RawLayoutNames() + ")");
            if (!format->IsRaster() || format->IsPlanar())
                return Fail(prefix + Quoted(*value) + " cannot be rendered to (one of " +
                            RasterFormatNames() + ")");
            options.mPixelFormat = *format;
        }
        else if (name == "--field")
        {
            // Only these exact lowercase words are accepted.
            if (*value == "progressive")
                options.mFieldType = mt::kFieldType_Progressive;
            else if (*value == "upper")
                options.mFieldType = mt::kFieldType_UpperFirst;
            else if (*value == "lower")
                options.mFieldType = mt::kFieldType_LowerFirst;
            else
                return Fail(prefix + Quoted(*value) + " is not progressive, upper or lower");
        }
        else if (name == "--quality")
        {
            // The cast is in range because the value was bounded by kRenderQuality_Max.
            const std::optional<std::uint64_t> quality = ParseUnsigned(*value);
            if (!quality || *quality > mt::kRenderQuality_Max)
                return Fail(prefix + Quoted(*value) + " is not a quality 0 to 5");
            options.mQuality = static_cast<std::uint32_t>(*quality);
        }
        else if (name == "--rate")
        {
            options.mFrameRate = ParseFrameRate(*value);
            if (!options.mFrameRate)
                return Fail(prefix + Quoted(*value) +
                            " is not a frame rate from 1 to 1000, e.g. 25, 30000/1001 or 29.97");
        }
        else if (name == "--jobs")
        {
            // Bounded by kMaxJobs before the 32-bit cast.
            const std::optional<std::uint64_t> jobs = ParseUnsigned(*value);
            if (!jobs || *jobs < 1 || *jobs > kMaxJobs)
                return Fail(prefix + Quoted(*value) +
                            " is not a number of frames in flight, 1 to " +
                            std::to_string(kMaxJobs));
            options.mJobs = static_cast<std::uint32_t>(*jobs);
        }
        else if (name == "--memory")
        {
            // Suffixes are binary multiples: "512M" is 512 << 20 = 536870912 bytes. Zero is
            // refused here even though ParseByteSize accepts it.
            options.mMemoryBudget = ParseByteSize(*value);
            if (!options.mMemoryBudget || *options.mMemoryBudget == 0)
                return Fail(prefix + Quoted(*value) + " is not a memory size, e.g. 512M or 4G");
        }
        else if (name == "--chroma")
        {
            if (*value == "420")
                options.mChroma = Y4MChroma::k420;
            else if (*value == "444")
                options.mChroma = Y4MChroma::k444;
            else
                return Fail(prefix + Quoted(*value) + " is not 420 or 444");
        }
        else if (name == "-o")
        {
            // SetOutput runs first, so a second output option is reported even when the path is
            // also bad. SetOutputPath returns empty text on success.
            SetOutput(name);
            if (const std::string problem = SetOutputPath(*value, options); !problem.empty())
                return Fail(prefix + problem);
        }
        else if (name == "--codec")
            options.mEncoder.mCodec = std::string(*value);
        else if (name == "--profile")
            options.mEncoder.mProfile = std::string(*value);
        else if (name == "--crf")
        {
            // Bounded by kMaxCrf before the cast.
            const std::optional<std::uint64_t> crf = ParseUnsigned(*value);
            if (!crf || *crf > kMaxCrf)
                return Fail(prefix + Quoted(*value) + " is not a quality 0 to " +
                            std::to_string(kMaxCrf));
            options.mEncoder.mCrf = static_cast<std::uint32_t>(*crf);
        }
        else if (kPlayValued.contains(name))
            ParsePlayOption(name, *value, prefix);
        else if (IsDiskCacheOption(name))
        {
            if (const std::string problem = ParseDiskCacheOption(name, *value, options);
                !problem.empty())
                return Fail(prefix + problem);
        }
        else if (name == "--output-dir")
        {
            // The empty check comes before SetOutput, so "--output-dir=" is reported as empty even
            // when another output option came first.
            if (value->empty())
                return Fail(prefix + "the directory name is empty");
            SetOutput(name);
            // '%' is doubled so printf prints it literally, and a slash is added unless one is
            // already there: "a%b" gives "a%%b/frame_%05d.png". back() is valid because the value
            // is not empty.
            std::string directory;
            // The directory becomes part of a printf-style pattern.
            for (const char c : *value)
                directory += c == '%' ? std::string("%%") : std::string(1, c);
            if (directory.back() != '/')
                directory += '/';
            options.mOutputKind = OutputKind::kPngSequence;
            options.mOutputPath = directory + "frame_%05d.png";
        }
    }

    void ParsePlayOption(std::string_view inName, std::string_view inValue,
                         const std::string& inPrefix)
    {
        PlayOptions& play = mResult.mOptions.mPlay;
        if (inName == "--fps")
        {
            const std::optional<mt::FrameRate> rate = ParseFrameRate(inValue);
            if (!rate || rate->IsZero())
                return Fail(inPrefix + Quoted(inValue) +
                            " is not a frame rate (25, 29.97, 30000/1001)");
            play.mFrameRate = rate;
        }
        else if (inName == "--cache")
        {
            const std::optional<std::uint64_t> bytes = ParseByteSize(inValue);
            // At least 1 << 20 bytes, so "1M" passes and "1023K" (1047552 bytes) fails.
            if (!bytes || *bytes < (std::uint64_t{1} << 20))
                return Fail(inPrefix + Quoted(inValue) + " is not a size of 1M or more, e.g. 512M");
            play.mCacheBytes = *bytes;
        }
        else if (inName == "--seconds")
        {
            const std::string text(inValue);
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // !(seconds > 0.0) also refuses nan, which a plain <= 0 test would let through. The
            // upper bound is one day, 86400 seconds.
            if (text.empty() || end != text.c_str() + text.size() || !(seconds > 0.0) ||
                seconds > 86400.0)
                return Fail(inPrefix + Quoted(inValue) + " is not a number of seconds above 0");
            play.mSeconds = seconds;
        }
        else
        {
            // The remaining options here are --scrub and --seed. Both use ParseCount, but --scrub
            // needs 1 or more while --seed accepts 0.
            const std::optional<std::int64_t> count = ParseCount(inValue);
            if (!count || (inName == "--scrub" && *count < 1))
                return Fail(inPrefix + Quoted(inValue) + " is not a count" +
                            (inName == "--scrub" ? " of 1 or more" : ""));
            if (inName == "--scrub")
                play.mScrubSeeks = *count;
            else
                play.mSeed = static_cast<std::uint64_t>(*count);
        }
    }

    // Runs only when every argument parsed. It checks filters, pattern text, the --frames
    // combination and the output options in that order, then applies the defaults for the command.
    void Finish()
    {
        RenderOptions& options = mResult.mOptions;
        // A pattern text is an argument like any other: a mistake in it is
        // found here, before the renderer starts.
        const bool isSource = mResult.mCommand == Command::kSource;
        // Reads mSeen instead of the filter fields, so a filter is refused even when it left its
        // field unchanged. Since std::set iterates in sorted order, the message names the first
        // such option alphabetically.
        if (!isSource)
            for (const std::string& seen : mSeen)
                if (IsFilterOption(seen))
                    return Fail(seen + " applies to vrender source only (a timeline sets it on "
                                       "the clip)");
        // A timeline is rendered at any size and ratio without a scaler.
        if (!isSource)
            options.mFilters.mScale = false;
        // Only the source command checks pattern text here.
        if (isSource && options.mMedia.starts_with(kPatternPrefix))
        {
            const BE::PatternParseResult pattern = BE::ParsePatternSettings(options.mMedia);
            if (!pattern.Succeeded())
                return Fail(pattern.mMessage);
        }
        // --frames sets both start and count, so it excludes --start and --count in whatever order
        // they came.
        if (mSeen.contains("--frames") && (mSeen.contains("--start") || mSeen.contains("--count")))
            return Fail("--frames cannot be combined with --start or --count");
        // FinishOutputOptions receives the names seen and any raw layout; a non-empty result is
        // the error.
        if (const std::string problem = FinishOutputOptions(mSeen, mRawLayout, options);
            !problem.empty())
            return Fail(problem);
        if (mResult.mCommand == Command::kPlay)
        {
            if (mSeen.contains("--seed") && !mSeen.contains("--scrub"))
                return Fail("--seed applies to --scrub only");
            // Playback writes output only when an output option was given.
            options.mPlay.mWriteOutput = !mOutputOption.empty();
            // Playback renders at the render-frame object's quality (8-bit
            // compositing) unless asked otherwise.
            if (!mSeen.contains("--quality"))
                options.mQuality = kPlayDefaultQuality;
            return;
        }
        // Only a PNG sequence with no chosen output and no path gets the default pattern; play
        // never reaches this line.
        if (mOutputOption.empty() && options.mOutputPath.empty() &&
            options.mOutputKind == OutputKind::kPngSequence)
            options.mOutputPath = kDefaultOutputPattern;
    }

    // Views into the caller's arguments, not copies, so the arguments must outlive the parser;
    // values kept in the options are copied into strings.
    std::span<const std::string_view> mArguments;
    ParsedCommandLine& mResult;
    // False only for the demo.
    const bool mTakesMedia;
    // Shared by Run's loop and TakeValue.
    std::size_t mIndex = 0;
    bool mHaveMedia = false;
    // The names of every option met, after alias mapping, used for repeat detection and for
    // Finish's rules.
    std::set<std::string> mSeen;
    // The name of the option that chose the output, or empty when none did.
    std::string mOutputOption;
    // The raw layout --format named, if it named one.
    std::optional<RawLayout> mRawLayout;
};

} // namespace

// Suffixes K, M, G and T are uppercase binary multiples, each step a further shift of 10: "4G" is
// 4 << 30 = 4294967296. The number is checked against UINT64_MAX >> shift so the shift cannot
// overflow. Lowercase suffixes, a bare suffix and empty text all give nullopt.
std::optional<std::uint64_t> ParseByteSize(std::string_view inText)
{
    static constexpr std::string_view kSuffixes = "KMGT";
    const std::size_t suffix =
        inText.empty() ? std::string_view::npos : kSuffixes.find(inText.back());
    const std::optional<std::uint64_t> number = ParseUnsigned(
        suffix == std::string_view::npos ? inText : inText.substr(0, inText.size() - 1));
    const unsigned shift = suffix == std::string_view::npos ? 0 : 10 * (unsigned(suffix) + 1);
    if (!number || *number > (UINT64_MAX >> shift))
        return std::nullopt;
    return *number << shift;
}

// Returns a signed value capped at one billion, so "1000000001" fails.
std::optional<std::int64_t> ParseCount(std::string_view inText)
{
    const std::optional<std::uint64_t> value = ParseUnsigned(inText);
    // Frame numbers stay far below the range where times overflow.
    if (!value || *value > 1'000'000'000)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

// Besides the three fixed spellings, the text may be N/D with D non-zero, a whole number, or a
// decimal from 1 to 1000 read through FrameRate::FromValue. A ratio must lie between 1 and 1000
// frames per second with D at most one billion: "30000/1001" passes because 1001 <= 30000 <=
// 1001000, while "0" and "1/2" fail.
std::optional<mt::FrameRate> ParseFrameRate(std::string_view inText)
{
    // The common NTSC-family rates are exact ratios, not their rounded decimals.
    if (inText == "23.976")
        return mt::kFrameRate_Video2398;
    if (inText == "29.97")
        return mt::kFrameRate_Video2997;
    if (inText == "59.94")
        return mt::kFrameRate_Video5994;
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
    const std::size_t slash = inText.find('/');
    if (slash != std::string_view::npos)
    {
        const std::optional<std::uint64_t> n = ParseUnsigned(inText.substr(0, slash));
        const std::optional<std::uint64_t> d = ParseUnsigned(inText.substr(slash + 1));
        if (!n || !d || *d == 0)
            return std::nullopt;
        numerator = *n;
        denominator = *d;
    }
    else if (const std::optional<std::uint64_t> n = ParseUnsigned(inText))
        numerator = *n;
    else
    {
        // Reached for text that is neither N/D nor a whole number, e.g. "25.5"; the bounds are
        // checked on the value itself.
        double value = 0.0;
        const char* end = inText.data() + inText.size();
        const auto [ptr, error] = std::from_chars(inText.data(), end, value);
        if (inText.empty() || error != std::errc() || ptr != end || !std::isfinite(value) ||
            value < 1.0 || value > 1000.0)
            return std::nullopt;
        return mt::FrameRate::FromValue(value);
    }
    if (numerator < denominator || numerator > 1000 * denominator || denominator > 1'000'000'000)
        return std::nullopt;
    return mt::FrameRate::Create(static_cast<std::int64_t>(numerator),
                                 static_cast<std::int64_t>(denominator));
}

// No arguments at all means the demo with its default options. Otherwise the first argument is the
// command, and an unknown word and an option placed first get different messages.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> inArguments)
{
    ParsedCommandLine result;
    if (inArguments.empty())
    {
        result.mCommand = Command::kDemo;
        result.mOptions = MakeDemoOptions();
        return result;
    }
    const std::string_view command = inArguments[0];
    const std::span<const std::string_view> rest = inArguments.subspan(1);
    if (command == "-h" || command == "--help" || command == "help")
        result.mCommand = Command::kHelp;
    else if (command == "info")
    {
        result.mCommand = Command::kInfo;
        // info accepts help anywhere among its arguments, then either --demo or one timeline. A
        // second argument is an error, although the first one is still stored.
        for (const std::string_view argument : rest)
        {
            if (argument == "-h" || argument == "--help")
            {
                result.mCommand = Command::kHelp;
                return result;
            }
        }
        if (!rest.empty() && rest[0] == "--demo")
            result.mOptions.mBuiltInTimeline = true;
        else if (!rest.empty())
            result.mOptions.mMedia = std::string(rest[0]);
        if (rest.size() > 1)
            result.mError = "info: unexpected argument " + Quoted(rest[1]) +
                            " (info prints the built-in example cutlist, one timeline file, or the "
                            "demo timeline "
                            "with --demo)";
    }
    else if (command == "convert")
    {
        result.mCommand = Command::kConvert;
        // convert takes exactly two arguments, neither of which starts with '-'.
        if (rest.size() == 2 && !rest[0].starts_with("-") && !rest[1].starts_with("-"))
        {
            result.mOptions.mMedia = std::string(rest[0]);
            result.mOptions.mOutputPath = std::string(rest[1]);
        }
        else
            result.mError = "convert: give the timeline file to read and the one to write "
                            "(convert IN OUT, each .json or .otio)";
    }
    else if (command == "plugins")
    {
        result.mCommand = Command::kPlugins;
        if (!rest.empty())
            result.mError = "plugins: unexpected argument " + Quoted(rest[0]) +
                            " (plugins lists the accelerated renderers of the plug-in search path)";
    }
    else if (command == "plugin-run")
    {
        result.mCommand = Command::kPluginRun;
        // "-" is the output path unless -o or --output follows the two arguments; withOutput needs
        // exactly four arguments, with the option third.
        result.mOptions.mOutputPath = "-";
        const bool withOutput = rest.size() == 4 && (rest[2] == "-o" || rest[2] == "--output");
        if ((rest.size() == 2 || withOutput) && !rest[0].starts_with("-") &&
            !rest[1].starts_with("-"))
        {
            result.mOptions.mPlugin = std::string(rest[0]);
            result.mOptions.mMedia = std::string(rest[1]);
            if (withOutput)
                result.mOptions.mOutputPath = std::string(rest[3]);
        }
        else
            result.mError = "plugin-run: give the plug-in and the timeline file "
                            "(plugin-run PLUGIN TIMELINE [-o OUT])";
    }
    else if (command == "demo")
    {
        // The demo options are set before parsing, so the user's options apply on top of them.
        result.mCommand = Command::kDemo;
        result.mOptions = MakeDemoOptions();
        OptionParser parser(rest, result);
        parser.Run();
    }
    else if (command == "source" || command == "render" || command == "play")
    {
        result.mCommand = command == "source"   ? Command::kSource
                          : command == "render" ? Command::kRender
                                                : Command::kPlay;
        OptionParser parser(rest, result);
        parser.Run();
    }
    else if (command.starts_with("-"))
        result.mError = "a command comes first: render, play, source, info, convert, plugins, "
                        "plugin-run, demo or help "
                        "(got option " +
                        Quoted(command) + ")";
    else
        result.mError =
            "unknown command " + Quoted(command) +
            " (commands: render, play, source, info, convert, plugins, plugin-run, demo, help)";
    return result;
}

// The demo reads the built-in timeline and writes to the demo PNG pattern.
RenderOptions MakeDemoOptions()
{
    RenderOptions options;
    options.mBuiltInTimeline = true;
    options.mOutputPath = kDemoOutputPattern;
    // out/demo/ is the demo's own: a second demo replaces the first.
    options.mOverwrite = true;
    return options;
}

// Public name for the same list the --format messages show.
std::string RenderableFormatNames()
{
    return RasterFormatNames();
}

// Builds one warning for each filter that a still picture cannot use, each naming the option and
// the media. The options themselves are left unchanged.
std::vector<std::string> GetStillSourceWarnings(const RenderOptions& inOptions)
{
    std::vector<std::string> warnings;
    const FilterOptions& filters = inOptions.mFilters;
    const std::string still = " does not apply to a still source (" + Quoted(inOptions.mMedia) +
                              " shows one picture at every time); ignored";
    if (filters.mSpeed)
        warnings.push_back("--speed" + still);
    if (filters.mFrameBlend)
        warnings.push_back("--frame-blend" + still);
    // Pulldown removal replaces the field filters, this one included.
    if (filters.mInterlaceConsecutive &&
        filters.mRemovePulldown == mvxmediatypes::kPulldownCadence_None)
        warnings.push_back("--interlace-consecutive" + still);
    return warnings;
}

} // namespace vrender
