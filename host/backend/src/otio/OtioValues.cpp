// Reading the values of OpenTimelineIO files (OtioValues.h).

#include "OtioValues.h"

#include "OtioNames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace BE::otio
{

namespace mt = mvxmediatypes;
using namespace timeline;

// Splits OTIO_SCHEMA at its last dot. The name must be non-empty and the version one or more
// digits, so "Clip.2" gives Clip and 2, while "Clip", ".2", "Clip." and "Clip.2a" all reach Fail
// at the OTIO_SCHEMA path. Because of rfind, a dotted name such as "a.b.3" keeps "a.b" as its
// name.
Schema SchemaOf(const Node& inNode)
{
    if (!inNode.Value().is_object())
        WrongType(inNode.Value(), inNode.Path(), "an object");
    const std::string text = inNode.String("OTIO_SCHEMA");
    const std::size_t dot = text.rfind('.');
    Schema schema;
    if (dot != std::string::npos && dot > 0 && dot + 1 < text.size() &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(dot) + 1, text.end(),
                    [](char inC) { return std::isdigit(static_cast<unsigned char>(inC)); }))
    {
        schema.mName = text.substr(0, dot);
        schema.mVersion = std::atoi(text.c_str() + dot + 1);
        return schema;
    }
    Fail(inNode.PathOf("OTIO_SCHEMA"),
         "malformed schema " + Quoted(text) + " (expected NAME.VERSION)");
}

bool IsNull(const Node& inNode, std::string_view inKey)
{
    // Has is checked first so the lookup only runs on a key that is present.
    return !inNode.Has(inKey) || inNode.Value()[std::string(inKey)].is_null();
}

std::vector<Node> ElementsOf(const Node& inNode, std::string_view inKey)
{
    // An absent or null key gives an empty list; any other value is left to Elements to accept or
    // reject.
    return IsNull(inNode, inKey) ? std::vector<Node>() : inNode.Elements(inKey);
}

Json OurMetadata(const Json& inObject, std::string_view inKey)
{
    // Each level is checked for presence and for being an object, so a missing or malformed
    // metadata block yields null rather than a failure.
    const auto metadata = inObject.find("metadata");
    if (metadata == inObject.end() || !metadata->is_object())
        return {};
    const auto ours = metadata->find(std::string(otio::kMetadataKey));
    if (ours == metadata->end() || !ours->is_object())
        return {};
    const auto value = ours->find(std::string(inKey));
    return value == ours->end() ? Json() : *value;
}

std::string NameOf(const Node& inNode)
{
    // A name of any other JSON type, a number say, counts as no name rather than failing.
    return inNode.Has("name") && inNode.Value()["name"].is_string() ? inNode.String("name")
                                                                    : std::string();
}

Time ReadTime(const Node& inNode)
{
    const Schema schema = SchemaOf(inNode);
    if (!schema.Is("RationalTime"))
        Fail(inNode.PathOf("OTIO_SCHEMA"), "expected a RationalTime, got " + Quoted(schema.Text()));
    const double rate = inNode.Child("rate").AsNumber();
    const double value = inNode.Child("value").AsNumber();
    // Zero and negative rates get different messages, and the negative one quotes the JSON as
    // written. The rate is checked before the value, so a file wrong in both reports the rate.
    if (rate <= 0.0)
        Fail(inNode.PathOf("rate"),
             rate == 0.0 ? std::string("the rate is 0")
                         : "the rate is negative (" + inNode.Value()["rate"].dump() + ")");
    // Goes through RateToRational, so a rate such as 23.976 becomes 24000/1001 before the
    // division.
    const std::optional<Rational> exactRate = otio::RateToRational(rate);
    if (!exactRate)
        Fail(inNode.PathOf("rate"), "the rate is out of range");
    const std::optional<Rational> exactValue = otio::NumberToRational(value);
    if (!exactValue)
        Fail(inNode.PathOf("value"), "the value is out of range");
    // Seconds are value over rate. Example: value 48 at rate 24000/1001 is 48 x 1001/24000 =
    // 1001/500 seconds.
    return {*exactValue / *exactRate, *exactRate};
}

std::optional<Range> ReadRange(const Node& inParent, std::string_view inKey)
{
    if (IsNull(inParent, inKey))
        return std::nullopt;
    const Node range = inParent.Child(inKey);
    const Schema schema = SchemaOf(range);
    if (!schema.Is("TimeRange"))
        Fail(range.PathOf("OTIO_SCHEMA"), "expected a TimeRange, got " + Quoted(schema.Text()));
    const Time start = ReadTime(range.Child("start_time"));
    const Time duration = ReadTime(range.Child("duration"));
    // Only the duration's sign is checked; a negative start_time is accepted.
    if (duration.mSeconds < Rational(0))
        Fail(ChildPath(range.PathOf("duration"), "value"),
             "negative duration (" + range.Value()["duration"]["value"].dump() + ")");
    // The two rates are dropped; only the exact seconds are kept.
    return Range{start.mSeconds, duration.mSeconds};
}

mt::TickTime Ticks(const Rational& inSeconds, const std::string& inPath)
{
    // Converts a nullopt from SecondsToTicks into a Failure that names inPath.
    const std::optional<mt::TickTime> ticks = otio::SecondsToTicks(inSeconds);
    if (!ticks)
        Fail(inPath, "the time is more than a billion seconds from 0");
    return *ticks;
}

namespace
{

int HexDigit(char inC)
{
    // Digits in either case give 0 to 15; any other character gives -1, which ResolveTarget treats
    // as a malformed escape.
    if (inC >= '0' && inC <= '9')
        return inC - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(inC)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

} // namespace

Target ResolveTarget(const std::string& inUrl, const std::string& inPath)
{
    const std::size_t colon = inUrl.find(':');
    // A scheme needs at least two characters before the colon, the first a letter. A drive path
    // like "C:/media/a.mov" therefore has no scheme and stays a plain path.
    const bool scheme =
        colon != std::string::npos && colon >= 2 &&
        std::isalpha(static_cast<unsigned char>(inUrl[0])) &&
        std::all_of(inUrl.begin(), inUrl.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char inC)
                    {
                        return std::isalnum(static_cast<unsigned char>(inC)) || inC == '+' ||
                               inC == '-' || inC == '.';
                    });
    // Plain paths are returned untouched, with no percent-decoding.
    if (!scheme)
        return {true, inUrl};
    std::string name = inUrl.substr(0, colon);
    // Scheme names compare case-insensitively, so "FILE:" is a file URL too.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char inC) { return static_cast<char>(std::tolower(inC)); });
    // Other schemes come back with mFile false and the URL unchanged.
    if (name != "file")
        return {false, inUrl};
    std::string rest = inUrl.substr(colon + 1);
    if (rest.starts_with("//"))
    {
        const std::size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? slash : slash - 2);
        const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
        rest = host.empty() || host == "localhost" ? path : "//" + host + path;
    }
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] != '%')
        {
            decoded += rest[i];
            continue;
        }
        // An escape needs two characters after the '%', so a '%' in either of the last two places
        // fails.
        const int high = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        const int low = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            Fail(inPath, "malformed percent escape in " + Quoted(inUrl));
        // Each escape yields one byte, so the UTF-8 bytes that UrlOf escaped one by one come back
        // in sequence.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // "file:///C:/media/a.mov" names "C:/media/a.mov".
    if (decoded.size() > 3 && decoded[0] == '/' &&
        std::isalpha(static_cast<unsigned char>(decoded[1])) && decoded[2] == ':' &&
        decoded[3] == '/')
        decoded.erase(0, 1);
    if (decoded.empty())
        Fail(inPath, "the URL " + Quoted(inUrl) + " names no file");
    return {true, decoded};
}

std::uint32_t ReadColor(const Node& inNode)
{
    if (inNode.Value().is_string())
    {
        const std::optional<std::uint32_t> color =
            ParseColorText(inNode.Value().get<std::string>());
        if (!color)
            Fail(inNode.Path(), "expected a colour \"#RRGGBB\" or \"#AARRGGBB\", got " +
                                    Quoted(inNode.Value().get<std::string>()));
        return *color;
    }
    if (!inNode.Value().is_array() || inNode.Value().size() < 3 || inNode.Value().size() > 4)
        WrongType(inNode.Value(), inNode.Path(),
                  "a colour (\"#RRGGBB\" or [r, g, b, a] from 0 to 1)");
    // Alpha defaults to 255 when only three channels are given.
    std::uint32_t channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < inNode.Value().size(); ++i)
    {
        const double value = Node(inNode.Value()[i], ChildPath(inNode.Path(), i)).AsNumber();
        // Each channel is clamped to 0..1 and rounded with halves away from zero, so 0.5 gives
        // 127.5 and then 128.
        channels[i] = static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
    }
    // Packed as 0xAARRGGBB. Example: [1, 0, 0] gives 0xFFFF0000.
    return channels[3] << 24 | channels[0] << 16 | channels[1] << 8 | channels[2];
}

} // namespace BE::otio
