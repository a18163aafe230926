/*
 * Implements the output side of command-line parsing. SetOutputPath sorts the -o value by its
 * suffix into a Y4M stream, a Y4M file, an encoded file or a PNG sequence. FinishOutputOptions
 * runs once the whole line is parsed and checks --format, --raw, the encoder options and --chroma
 * against that kind. The raw-layout table backs both the name lookups and the list shown in error
 * messages. The three frame-pattern functions share one grammar: CheckFramePattern accepts a
 * pattern, FormatFramePath relies on that check having passed, and MatchFramePath inverts
 * FormatFramePath by rebuilding the path from the number it parsed.
 */
#include "OutputOptions.h"

#include "EncoderSettings.h"
#include "Options.h"

#include <algorithm>
#include <cctype>

namespace vrender
{
namespace
{

std::string Quoted(std::string_view inText)
{
    return "'" + std::string(inText) + "'";
}

// The comparison ignores case, so "OUT.Y4M" matches ".y4m". A suffix longer than the text never
// matches.
bool EndsWithNoCase(std::string_view inText, std::string_view inSuffix)
{
    if (inText.size() < inSuffix.size())
        return false;
    return std::equal(inSuffix.begin(), inSuffix.end(), inText.end() - inSuffix.size(),
                      [](char inA, char inB) { return std::tolower(inA) == std::tolower(inB); });
}

struct RawLayoutEntry
{
    RawLayout mLayout;
    std::string_view mName;
};

constexpr RawLayoutEntry kRawLayouts[] = {
    {RawLayout::kRGBA, "rgba"},
    {RawLayout::kBGRA, "bgra"},
    {RawLayout::kARGB, "argb"},
    {RawLayout::kABGR, "abgr"},
};

// A value missing from the table falls back to the first entry, so GetRawLayoutName always has a
// name to answer.
const RawLayoutEntry& FindLayout(RawLayout inLayout)
{
    for (const RawLayoutEntry& entry : kRawLayouts)
        if (entry.mLayout == inLayout)
            return entry;
    return kRawLayouts[0];
}

} // namespace

std::string_view GetRawLayoutName(RawLayout inLayout)
{
    return FindLayout(inLayout).mName;
}

std::optional<RawLayout> RawLayoutFromName(std::string_view inName)
{
    for (const RawLayoutEntry& entry : kRawLayouts)
        if (entry.mName == inName)
            return entry.mLayout;
    return std::nullopt;
}

// Builds the names in table order: "rgba, bgra, argb, abgr".
std::string RawLayoutNames()
{
    std::string names;
    for (const RawLayoutEntry& entry : kRawLayouts)
        names += (names.empty() ? "" : ", ") + std::string(entry.mName);
    return names;
}

std::string SetOutputPath(std::string_view inValue, RenderOptions& ioOptions)
{
    if (inValue == "-")
    {
        ioOptions.mOutputKind = OutputKind::kY4MStream;
        ioOptions.mOutputPath.clear();
        return {};
    }
    // The order is .y4m, then the suffixes IsEncodedOutputPath accepts, then .png. Only PNG paths
    // have their pattern checked, because only they are expanded for each frame.
    if (EndsWithNoCase(inValue, ".y4m"))
        ioOptions.mOutputKind = OutputKind::kY4MFile;
    else if (IsEncodedOutputPath(inValue))
        ioOptions.mOutputKind = OutputKind::kEncodedFile;
    else if (EndsWithNoCase(inValue, ".png"))
    {
        const std::string problem = CheckFramePattern(inValue);
        if (!problem.empty())
            return Quoted(inValue) + ": " + problem;
        ioOptions.mOutputKind = OutputKind::kPngSequence;
    }
    else
        return Quoted(inValue) +
               " is neither a .png sequence (e.g. out/frame_%05d.png), a .y4m file, an .mp4, .mov "
               "or .mkv file nor - (a Y4M stream on standard output; --raw for raw frames)";
    // Every error return above leaves ioOptions untouched. The path is stored only once the kind
    // is settled.
    ioOptions.mOutputPath = std::string(inValue);
    return {};
}

std::string FinishOutputOptions(const std::set<std::string>& inSeen,
                                std::optional<RawLayout> inRawLayout, RenderOptions& ioOptions)
{
    const bool raw = ioOptions.mOutputKind == OutputKind::kRawStream;
    // With --raw, --format must name a raw layout, so a pixel format here is rejected. Without
    // --raw, the reverse holds and a layout name is rejected.
    if (raw && ioOptions.mPixelFormat)
        return "--format: with --raw, a raw layout (one of " + RawLayoutNames() + ")";
    if (!raw && inRawLayout)
        return "--format: " + Quoted(GetRawLayoutName(*inRawLayout)) +
               " is a raw layout, for --raw output only";
    if (inRawLayout)
        ioOptions.mRawLayout = *inRawLayout;
    if (ioOptions.mOutputKind == OutputKind::kEncodedFile)
    {
        // Whether --chroma was given is passed on to the encoder choice. When the chosen codec
        // does not store subsampled chroma at the requested sampling, mChroma becomes 4:4:4 so
        // later stages see the codec's real sampling.
        const std::string problem = ResolveEncoderChoice(
            ioOptions.mOutputPath, inSeen.contains("--chroma"), ioOptions.mEncoder);
        if (!problem.empty())
            return problem;
        if (!StoresSubsampledChroma(ioOptions.mEncoder, ioOptions.mChroma))
            ioOptions.mChroma = Y4MChroma::k444;
    }
    else
        for (const char* encoding : {"--codec", "--profile", "--crf"})
            if (inSeen.contains(encoding))
                return std::string(encoding) +
                       " applies to encoded output only (-o FILE.mp4, .mov or .mkv)";
    // --chroma is rejected for PNG and raw output, but left alone for Y4M and encoded files.
    if (inSeen.contains("--chroma") && (ioOptions.mOutputKind == OutputKind::kPngSequence || raw))
        return "--chroma applies to Y4M output only (-o -, -o FILE.y4m or --y4m)";
    return {};
}

std::string CheckFramePattern(std::string_view inPattern)
{
    // A %% pair is skipped as an escape. Any other % needs at most two digits and then a 'd'. For
    // "%05d", j stops on 'd' at i+3 and passes. For "%123d", j reaches i+4, which fails the j - i
    // > 3 test. A % at the very end also fails.
    int conversions = 0;
    for (std::size_t i = 0; i < inPattern.size(); ++i)
    {
        if (inPattern[i] != '%')
            continue;
        if (i + 1 < inPattern.size() && inPattern[i + 1] == '%')
        {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < inPattern.size() && j - i <= 3 &&
               std::isdigit(static_cast<unsigned char>(inPattern[j])))
            ++j;
        if (j >= inPattern.size() || inPattern[j] != 'd' || j - i > 3)
            return "bad frame number conversion at " + Quoted(inPattern.substr(i)) +
                   " (use %d, %5d or %05d; %% for a percent sign)";
        ++conversions;
        i = j;
    }
    if (conversions == 0)
        return "the pattern has no frame number (add one, e.g. frame_%05d.png)";
    if (conversions > 1)
        return "the pattern has more than one frame number";
    return {};
}

std::string FormatFramePath(std::string_view inPattern, std::int64_t inFrame)
{
    std::string path;
    for (std::size_t i = 0; i < inPattern.size(); ++i)
    {
        if (inPattern[i] != '%')
        {
            path += inPattern[i];
            continue;
        }
        // Reads past i without bounds checks, relying on CheckFramePattern having accepted the
        // pattern.
        if (inPattern[i + 1] == '%')
        {
            path += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        const bool zeros = inPattern[j] == '0';
        std::size_t width = 0;
        while (std::isdigit(static_cast<unsigned char>(inPattern[j])))
            width = width * 10 + static_cast<std::size_t>(inPattern[j++] - '0');
        // With frame 42, "%5d" gives "   42" and "%05d" gives "00042". A number wider than the
        // width is not cut, so 123456 with %05d gives "123456".
        std::string digits = std::to_string(inFrame);
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
        path += digits;
        i = j;
    }
    return path;
}

std::optional<std::int64_t> MatchFramePath(std::string_view inPattern, std::string_view inPath)
{
    // The text before and after the frame number, %% unescaped.
    std::size_t conversion = 0;
    // Walks over %% pairs to the first lone %; the conversion ends at the next 'd'. The prefix and
    // suffix go through FormatFramePath only to unescape %%, since they hold no conversion.
    while (conversion < inPattern.size() &&
           (inPattern[conversion] != '%' || inPattern[conversion + 1] == '%'))
        conversion += inPattern[conversion] == '%' ? 2 : 1;
    const std::size_t end = inPattern.find('d', conversion) + 1;
    const std::string prefix = FormatFramePath(inPattern.substr(0, conversion), 0);
    const std::string suffix = FormatFramePath(inPattern.substr(end), 0);
    // Requiring strictly more characters than prefix plus suffix leaves at least one character for
    // the number.
    if (inPath.size() <= prefix.size() + suffix.size() || !inPath.starts_with(prefix) ||
        !inPath.ends_with(suffix))
        return std::nullopt;
    std::string_view digits =
        inPath.substr(prefix.size(), inPath.size() - prefix.size() - suffix.size());
    // Strips the spaces of space padding but keeps at least one character. The round trip below
    // rejects other spellings: for "f_%05d.png", the path "f_42.png" formats back as
    // "f_00042.png", so it is not a frame of the pattern.
    while (digits.size() > 1 && digits.front() == ' ')
        digits.remove_prefix(1);
    const std::optional<std::int64_t> frame = ParseCount(digits);
    // The exact spelling (width, padding) must be the pattern's own.
    if (!frame || FormatFramePath(inPattern, *frame) != inPath)
        return std::nullopt;
    return frame;
}

} // namespace vrender
