// The catalogue: match names to effect makers, and parameters from settings.

#include "FX/EffectCatalogue.h"

#include "EffectBase.h"

#include <atomic>
#include <charconv>
#include <sstream>

namespace FX
{
namespace
{

using detail::EffectEntry;
using detail::ParamSpec;

// Built once on first call; C++ initialises a function-local static exactly once even when threads
// race, so every public function can use it from any thread. The order of the Add calls is the
// catalogue order that GetEffectMatchNames returns and that Find searches.
const std::vector<EffectEntry>& Entries()
{
    static const std::vector<EffectEntry> sEntries = []
    {
        std::vector<EffectEntry> entries;
        detail::AddColorEffects(entries);
        detail::AddKeyEffects(entries);
        detail::AddMatteEffects(entries);
        detail::AddGeometryEffects(entries);
        detail::AddBlurEffects(entries);
        detail::AddPinEffects(entries);
        detail::AddOverlayEffects(entries);
        return entries;
    }();
    return sEntries;
}

// A linear search over the static entries, so the returned pointer stays valid for the program's
// life. If two entries shared a match name, the earlier one would win.
const EffectEntry* Find(std::string_view inMatchName)
{
    for (const EffectEntry& entry : Entries())
        if (entry.mMatchName == inMatchName)
            return &entry;
    return nullptr;
}

// Uses the stream's default formatting of six significant digits, so 100000 prints as "100000" but
// 1234567 prints as "1.23457e+06" in warnings.
std::string Number(double inValue)
{
    std::ostringstream text;
    text << inValue;
    return text.str();
}

std::string Quoted(std::string_view inText)
{
    return "\"" + std::string(inText) + "\"";
}

std::optional<double> ParseNumber(const std::string& inText)
{
    double value = 0.0;
    const char* end = inText.data() + inText.size();
    const auto [stop, error] = std::from_chars(inText.data(), end, value);
    // The whole text must be consumed, so "1x", " 1" and the empty string are refused.
    // std::from_chars also takes no leading '+', but it does accept "inf" and "nan".
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// The value of a parameter given as text, by its type.
std::optional<double> ParseText(const ParamSpec& inSpec, const std::string& inText)
{
    switch (inSpec.mType)
    {
    case ParamType::kBool:
        // "1" and "0" are accepted alongside the words, although ExpectedText only mentions true
        // or false.
        if (inText == "true" || inText == "1")
            return 1.0;
        if (inText == "false" || inText == "0")
            return 0.0;
        return std::nullopt;
    case ParamType::kChoice:
        // The value is the choice's position, matched exactly and case-sensitively. With choices
        // {"a", "b"}, the text "b" gives 1.0.
        for (std::size_t i = 0; i < inSpec.mChoices.size(); ++i)
            if (inSpec.mChoices[i] == inText)
                return static_cast<double>(i);
        return std::nullopt;
    case ParamType::kColor:
    {
        // The size check runs before inText[0], so empty text is never indexed. "#RRGGBB" gets
        // full alpha ORed in: "#102030" becomes 0xFF102030. A 9-character text is taken as it
        // stands. Every 32-bit value is exact as a double.
        if ((inText.size() != 7 && inText.size() != 9) || inText[0] != '#')
            return std::nullopt;
        std::uint32_t color = 0;
        const char* end = inText.data() + inText.size();
        const auto [stop, error] = std::from_chars(inText.data() + 1, end, color, 16);
        if (error != std::errc() || stop != end)
            return std::nullopt;
        return static_cast<double>(inText.size() == 7 ? (color | 0xFF000000u) : color);
    }
    default:
        // Number, point, layer and any other type are read as a single number. For a point, this
        // sets only X.
        return ParseNumber(inText);
    }
}

std::string ExpectedText(const ParamSpec& inSpec)
{
    switch (inSpec.mType)
    {
    case ParamType::kBool:
        return "true or false";
    case ParamType::kColor:
        return "a colour \"#RRGGBB\"";
    case ParamType::kChoice:
    {
        std::string names;
        for (std::string_view choice : inSpec.mChoices)
            names += (names.empty() ? "" : ", ") + std::string(choice);
        return "one of " + names;
    }
    default:
        return "a number";
    }
}

// One reader serves one settings object and writes refusals and warnings into the caller's
// EffectMade. That EffectMade is shared across all parameters of the effect.
class ParamReader
{
public:
    ParamReader(const BE::EffectSettings& inSettings, EffectMade& ioMade)
        : mSettings(inSettings)
        , mMade(ioMade)
    {
    }

    // False (with mMade.mError set) when the parameter is refused.
    bool Read(const ParamSpec& inSpec, EffectParam& outParam)
    {
        // Text wins over a curve of the same name. A curve is kept as keys only for number and
        // point. A keyed bool or layer collapses to its value at time zero. A keyed choice or
        // colour is refused.
        outParam.mName = std::string(inSpec.mName);
        outParam.mType = inSpec.mType;
        const bool point = inSpec.mType == ParamType::kPoint;
        const int dimension = point ? 2 : 1;
        const std::string name(inSpec.mName);
        const auto text = mSettings.mParams.find(name);
        const auto curve = mSettings.mKeyframedParams.find(name);
        // Clamps both coordinates. For a non-point type the Y coordinate is forced to 0, whatever
        // default is passed.
        auto constant = [&](double inX, double inY)
        {
            outParam.mCurve = BE::KeyframeCurve(dimension, Clamped(inSpec, {inX, inY}));
            return true;
        };
        if (text != mSettings.mParams.end())
        {
            const std::optional<double> value = ParseText(inSpec, text->second);
            if (!value)
                return Refuse(Quoted(name) + ": expected " + ExpectedText(inSpec) + ", got " +
                              Quoted(text->second));
            // Text gives only X, so a point given as text keeps its default Y.
            return constant(*value, inSpec.mDefaultY);
        }
        if (curve == mSettings.mKeyframedParams.end())
            return constant(inSpec.mDefault, inSpec.mDefaultY);
        const bool keyed = inSpec.mType == ParamType::kNumber || point;
        if (!keyed && inSpec.mType != ParamType::kBool && inSpec.mType != ParamType::kLayer)
            return Refuse(Quoted(name) + ": expected " + ExpectedText(inSpec) + " as text");
        // A point curve must be two-dimensional and every other type one-dimensional.
        if (curve->second.GetDimension() != dimension)
            return Refuse(Quoted(name) + ": expected " + (point ? "a point" : "a number"));
        // With no keys, the curve's value at time zero becomes a constant. This is also where bool
        // and layer curves end up.
        if (curve->second.GetKeys().empty() || !keyed)
        {
            const MF::KeyframePoint value = curve->second.ValueAt(mvxmediatypes::kTime_Zero);
            return constant(value.mX, value.mY);
        }
        std::vector<BE::CurveKey> keys = curve->second.GetKeys();
        // Each key is clamped on its own, so an out-of-range curve can add one warning per key.
        // The first clamped key seeds the new curve.
        for (BE::CurveKey& key : keys)
            key.mValue = Clamped(inSpec, key.mValue);
        const MF::KeyframePoint first = keys.front().mValue;
        outParam.mCurve = BE::KeyframeCurve(dimension, first, std::move(keys));
        return true;
    }

    // Warnings for parameters the effect does not have.
    void WarnUnknown(std::span<const ParamSpec> inSpecs)
    {
        // A name present both as text and as a curve is warned about twice.
        auto known = [&](const std::string& inName)
        {
            for (const ParamSpec& spec : inSpecs)
                if (spec.mName == inName)
                    return true;
            return false;
        };
        auto warn = [&](const std::string& inName)
        {
            if (!known(inName))
                mMade.mWarnings.push_back(Quoted(mSettings.mMatchName) + " has no parameter " +
                                          Quoted(inName) + "; it is ignored");
        };
        for (const auto& [name, text] : mSettings.mParams)
            warn(name);
        for (const auto& [name, curve] : mSettings.mKeyframedParams)
            warn(name);
    }

private:
    double Clamped(const ParamSpec& inSpec, double inValue)
    {
        const bool ranged = inSpec.mType == ParamType::kNumber || inSpec.mType == ParamType::kPoint;
        // Only number and point have ranges. NaN fails both comparisons and is not greater than
        // mMax, so it goes to mMin. With range 0..100, the value 150 returns 100 and warns "...
        // 150 is outside 0..100; clamped to 100".
        if (!ranged || (inValue >= inSpec.mMin && inValue <= inSpec.mMax))
            return inValue;
        // Not a number counts as below the range.
        const double clamped = inValue > inSpec.mMax ? inSpec.mMax : inSpec.mMin;
        mMade.mWarnings.push_back(Quoted(mSettings.mMatchName) + " parameter " +
                                  Quoted(inSpec.mName) + ": " + Number(inValue) + " is outside " +
                                  Number(inSpec.mMin) + ".." + Number(inSpec.mMax) +
                                  "; clamped to " + Number(clamped));
        return clamped;
    }

    MF::KeyframePoint Clamped(const ParamSpec& inSpec, MF::KeyframePoint inValue)
    {
        const bool point = inSpec.mType == ParamType::kPoint;
        return {Clamped(inSpec, inValue.mX), point ? Clamped(inSpec, inValue.mY) : 0.0};
    }

    bool Refuse(const std::string& inProblem)
    {
        // Messages read as ""NAME" parameter "p": expected a number, got "x"", because callers
        // begin their problem text with the quoted parameter name.
        mMade.mError = Quoted(mSettings.mMatchName) + " parameter " + inProblem;
        return false;
    }

    const BE::EffectSettings& mSettings;
    EffectMade& mMade;
};

// Starts at 1 and is only incremented. A relaxed fetch_add is enough because each ID only has to
// be distinct, not ordered against other memory.
std::atomic<std::uint32_t> sNextInstanceID{1};

// The parameters of inSettings as its entry declares them, or nothing when
// the settings are refused (ioMade.mError says why). Makes no effect.
std::optional<std::vector<EffectParam>> ReadParams(const BE::EffectSettings& inSettings,
                                                   const EffectEntry*& outEntry, EffectMade& ioMade)
{
    // outEntry is set even when a parameter is then refused. Params are emplaced in declaration
    // order, and each is filled in place by Read.
    outEntry = Find(inSettings.mMatchName);
    if (!outEntry)
    {
        ioMade.mError = "unknown effect " + Quoted(inSettings.mMatchName);
        return std::nullopt;
    }
    std::vector<EffectParam> params;
    ParamReader reader(inSettings, ioMade);
    for (const ParamSpec& spec : outEntry->mParams)
        if (!reader.Read(spec, params.emplace_back()))
        {
            // On refusal, only the error remains: clamp and unknown-name warnings gathered so far
            // are dropped. Unknown names are checked only after every declared parameter has been
            // read.
            ioMade.mWarnings.clear();
            return std::nullopt;
        }
    reader.WarnUnknown(outEntry->mParams);
    return params;
}

} // namespace

EffectMade CreateEffect(const BE::EffectSettings& inSettings,
                        std::optional<mvxmediatypes::TickTime> inDuration)
{
    EffectMade made;
    const EffectEntry* entry = nullptr;
    // An instance ID is taken only after the parameters are accepted, so refused settings use no
    // ID.
    std::optional<std::vector<EffectParam>> params = ReadParams(inSettings, entry, made);
    if (!params)
        return made;
    detail::EffectSetup setup;
    setup.mMatchName = inSettings.mMatchName;
    setup.mDuration = inDuration;
    setup.mOpaqueData = inSettings.mOpaqueData;
    setup.mBaseFolder = inSettings.mBaseFolder;
    setup.mParams = std::move(*params);
    setup.mInstanceID = sNextInstanceID.fetch_add(1, std::memory_order_relaxed);
    made.mEffect = entry->mMake(std::move(setup));
    return made;
}

std::vector<std::uint32_t> GetLayerTracks(const BE::EffectSettings& inSettings)
{
    std::vector<std::uint32_t> tracks;
    EffectMade made;
    const EffectEntry* entry = nullptr;
    const std::optional<std::vector<EffectParam>> params = ReadParams(inSettings, entry, made);
    if (!params)
        return tracks;
    for (const EffectParam& param : *params)
    {
        const double track = param.ValueAt(mvxmediatypes::kTime_Zero);
        // The track is taken at time zero. kNoLayer and anything above it, as well as negatives,
        // mean no layer. A fractional value truncates, so 2.7 gives track 2. Warnings collect in a
        // local EffectMade and are dropped.
        if (param.mType == ParamType::kLayer && track >= 0.0 && track < kNoLayer)
            tracks.push_back(static_cast<std::uint32_t>(track));
    }
    return tracks;
}

std::vector<std::string> GetEffectMatchNames()
{
    std::vector<std::string> names;
    for (const EffectEntry& entry : Entries())
        names.emplace_back(entry.mMatchName);
    return names;
}

BE::EffectCheckResult CheckEffect(const BE::EffectSettings& inSettings)
{
    BE::EffectCheckResult result;
    // These names are also absent from the entries, so without this check they would get the
    // generic "unknown effect" message. This check gives them a more specific one instead.
    if (inSettings.mMatchName == kMatch_Opacity || inSettings.mMatchName == kMatch_Motion)
    {
        result.mError = Quoted(inSettings.mMatchName) +
                        " is the item's own opacity or motion: give it with the item's "
                        "\"opacity\" or \"motion\" key";
        return result;
    }
    EffectMade made;
    const EffectEntry* entry = nullptr;
    // Only the error and warnings are kept. The parameters are discarded and no effect is made.
    ReadParams(inSettings, entry, made);
    result.mError = std::move(made.mError);
    result.mWarnings = std::move(made.mWarnings);
    return result;
}

} // namespace FX
