#pragma once

// The OpenTimelineIO reader's view of the parsed JSON: schemas, times and
// ranges, media locations and colours, read from timeline::Node objects.
// Every reader throws timeline::Failure, naming the place (a JSON pointer)
// and the problem, for a value that is missing, of the wrong type or out of
// range.

#include "../sequence/TimelineValues.h"
#include "OtioTime.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BE::otio
{

using timeline::Json;
using timeline::Node;

// "Clip" and 2 of "Clip.2".
struct Schema
{
    std::string mName;
    int mVersion = 0;

    bool Is(std::string_view inName) const { return mName == inName; }
    std::string Text() const { return mName + "." + std::to_string(mVersion); }
};

// The OTIO_SCHEMA of an object, which every object of the format has.
Schema SchemaOf(const Node& inNode);

// The key is absent or null.
bool IsNull(const Node& inNode, std::string_view inKey);
// The elements of an array that may also be absent or null.
std::vector<Node> ElementsOf(const Node& inNode, std::string_view inKey);
// metadata["vrender"][inKey] of an object, or null.
Json OurMetadata(const Json& inObject, std::string_view inKey);
// The object's name, or empty when it has none or a null one.
std::string NameOf(const Node& inNode);

// A time in seconds and the rate it was given at.
struct Time
{
    Rational mSeconds;
    Rational mRate;
};

// A RationalTime: a number value at a positive number rate.
Time ReadTime(const Node& inNode);

struct Range
{
    Rational mStart;
    Rational mDuration;
};

// The TimeRange at inKey (nullopt when absent or null); its duration is not
// negative.
std::optional<Range> ReadRange(const Node& inParent, std::string_view inKey);

// Seconds as ticks (OtioTime.h); beyond a billion seconds is a failure at inPath.
mvxmediatypes::TickTime Ticks(const Rational& inSeconds, const std::string& inPath);

// Where an ExternalReference points: a path (mFile) or a URL of another
// scheme, which we cannot read.
struct Target
{
    bool mFile = true;
    std::string mPath;
};

// file:// URLs lose their scheme and host ("localhost" or none) and are
// percent-decoded; plain paths stay as written. inPath is the URL's place.
Target ResolveTarget(const std::string& inUrl, const std::string& inPath);

// 0xAARRGGBB of "#RRGGBB", "#AARRGGBB" or [r, g, b] / [r, g, b, a] from 0 to 1.
std::uint32_t ReadColor(const Node& inNode);

} // namespace BE::otio
