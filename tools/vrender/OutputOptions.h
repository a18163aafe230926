#pragma once

// vrender's output options: where the frames go (-o, --y4m, --raw,
// --output-dir), the byte layouts of raw frames, and the printf-style
// frame-number patterns of PNG sequences. Plain functions over plain
// values; any thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vrender
{

struct RenderOptions;

// The byte order of each pixel of raw output, 8 bits a channel, straight
// alpha.
enum class RawLayout
{
    kRGBA,
    kBGRA,
    kARGB,
    kABGR,
};

// "rgba", "bgra", "argb", "abgr".
std::string_view GetRawLayoutName(RawLayout inLayout);
std::optional<RawLayout> RawLayoutFromName(std::string_view inName);
// Every layout name, ", "-separated.
std::string RawLayoutNames();

// Takes the value of -o: a PNG pattern, a .y4m file, an encoded file or -
// (a Y4M stream on standard output). Empty on success, else the problem.
std::string SetOutputPath(std::string_view inValue, RenderOptions& ioOptions);

// Checks the output options against each other once the whole line is
// parsed (inSeen holds the options given; inRawLayout the layout --format
// named, if it named one): encoder choice, chroma, and --format as a raw
// layout with --raw and as a pixel format otherwise. Empty on success, else
// the problem.
std::string FinishOutputOptions(const std::set<std::string>& inSeen,
                                std::optional<RawLayout> inRawLayout, RenderOptions& ioOptions);

// A printf-style frame-number pattern: exactly one %d, %Nd or %0Nd (N up to
// 2 digits) and any number of %% escapes. Answers an empty string when the
// pattern is valid, else the problem.
std::string CheckFramePattern(std::string_view inPattern);
// The pattern with its frame number filled in (the pattern must be valid).
std::string FormatFramePath(std::string_view inPattern, std::int64_t inFrame);
// The frame number of inPath when inPath is what FormatFramePath makes of
// the (valid) pattern for some frame number 0 or more; else nothing.
std::optional<std::int64_t> MatchFramePath(std::string_view inPattern, std::string_view inPath);

} // namespace vrender
