// The effect catalogue: match names, parameters from settings (text, curves,
// clamping with warnings, refusals), the parameter texts and time variance,
// and the loader's check.

#include "FX/EffectCatalogue.h"

#include <tuple>

#include <gtest/gtest.h>

namespace FX
{
namespace
{

using mvxmediatypes::TickTime;

BE::EffectSettings Settings(std::string_view inMatch,
                            std::map<std::string, std::string> inParams = {})
{
    BE::EffectSettings settings;
    settings.mMatchName = std::string(inMatch);
    settings.mParams = std::move(inParams);
    return settings;
}

BE::CurveKey Key(double inSeconds, MF::KeyframePoint inValue,
                 BE::KeyframeInterpolation inKind = BE::KeyframeInterpolation::kLinear)
{
    return {TickTime::FromSeconds(inSeconds), inValue, inKind, {}, {}};
}

const EffectParam& Param(const IEffect& inEffect, std::string_view inName)
{
    for (std::uint32_t i = 0; i < inEffect.GetParamCount(); ++i)
        if (inEffect.GetParam(i).mName == inName)
            return inEffect.GetParam(i);
    throw std::out_of_range(std::string(inName));
}

TEST(EffectCatalogue, RefusesAnUnknownMatchNameNamingIt)
{
    // An unknown name yields no effect and an error that quotes the name, and CheckEffect must
    // return the identical text, so the loader's check and creation report the same message.
    const EffectMade made = CreateEffect(Settings("VR.Sparkle"));
    EXPECT_FALSE(made.mEffect);
    EXPECT_EQ(made.mError, "unknown effect \"VR.Sparkle\"");
    EXPECT_EQ(CheckEffect(Settings("VR.Sparkle")).mError, made.mError);
    // The item's own opacity is not an effect of the catalogue either.
    EXPECT_NE(CheckEffect(Settings(kMatch_Opacity)).mError.find("\"opacity\""), std::string::npos);
}

// Every listed match name must build with no warnings and carry the duration passed in; the set
// catches any instance number handed out twice, and the final count fixes the catalogue at 22
// names.
TEST(EffectCatalogue, EveryNameMakesAnEffectWithDistinctInstanceNumbers)
{
    std::set<std::uint32_t> instances;
    for (const std::string& name : GetEffectMatchNames())
    {
        SCOPED_TRACE(name);
        const EffectMade made = CreateEffect(Settings(name), TickTime::FromSeconds(2));
        ASSERT_TRUE(made.mEffect) << made.mError;
        EXPECT_TRUE(made.mWarnings.empty());
        EXPECT_EQ(made.mEffect->GetMatchName(), name);
        EXPECT_TRUE(made.mEffect->HasDuration());
        EXPECT_EQ(made.mEffect->GetDuration(), TickTime::FromSeconds(2));
        // insert(...).second is false when the number was already in the set, which fails this
        // expectation.
        EXPECT_TRUE(instances.insert(made.mEffect->GetInstanceID()).second);
    }
    EXPECT_EQ(instances.size(), 22u);
}

TEST(EffectCatalogue, LayerTracksAreReadWithoutMakingAnEffect)
{
    // Track numbers come from the "matte" or "layer" text; a matte effect without that text, an
    // effect without such a parameter, or an unknown name gives an empty list rather than an
    // error.
    const struct
    {
        BE::EffectSettings mSettings;
        std::vector<std::uint32_t> mTracks;
    } cases[] = {
        {Settings(kMatch_TrackMatte, {{"matte", "2"}}), {2}},
        {Settings(kMatch_DifferenceMatte, {{"layer", "0"}}), {0}},
        {Settings(kMatch_TrackMatte), {}},
        {Settings(kMatch_ProcAmp), {}},
        {Settings("VR.Sparkle"), {}},
    };
    // Records the instance number of one creation so the last expectation can show that the
    // queries in between took none: the next creation must get exactly before + 1.
    const std::uint32_t before = CreateEffect(Settings(kMatch_Crop)).mEffect->GetInstanceID();
    for (const auto& c : cases)
        EXPECT_EQ(GetLayerTracks(c.mSettings), c.mTracks) << c.mSettings.mMatchName;
    // An empty error string means the check passed.
    EXPECT_FALSE(CheckEffect(Settings(kMatch_Crop)).mError.size());
    // Neither the layer query nor the loader's check takes an instance number.
    EXPECT_EQ(CreateEffect(Settings(kMatch_Crop)).mEffect->GetInstanceID(), before + 1);
}

TEST(EffectCatalogue, ClampsOutOfRangeValuesWithAWarning)
{
    // Each case is parameter, text, expected value and warning tail; an empty tail means no
    // warning. -180 and 200 sit on their range ends and pass without a warning, so the bounds are
    // inclusive.
    const std::tuple<std::string, std::string, double, std::string> cases[] = {
        {"brightness", "300", 100.0, "\"brightness\": 300 is outside -100..100; clamped to 100"},
        {"contrast", "-5", 0.0, "\"contrast\": -5 is outside 0..200; clamped to 0"},
        {"hue", "-180", -180.0, ""},
        {"saturation", "200", 200.0, ""}};
    for (const auto& [param, text, value, warning] : cases)
    {
        const EffectMade made = CreateEffect(Settings(kMatch_ProcAmp, {{param, text}}));
        ASSERT_TRUE(made.mEffect) << made.mError;
        EXPECT_EQ(Param(*made.mEffect, param).ValueAt(TickTime()), value);
        // The full warning is the effect's quoted match name, then "parameter", then the tail,
        // which names the given text, the range and the clamped value, e.g. 300 against -100..100
        // becomes 100.
        EXPECT_EQ(made.mWarnings, warning.empty()
                                      ? std::vector<std::string>{}
                                      : std::vector{"\"KX.VNTR ProcAmp\" parameter " + warning});
    }
}

TEST(EffectCatalogue, RefusesTextOfTheWrongTypeAndWarnsOfUnknownParameters)
{
    // Each text of the wrong type refuses the whole effect; the message names the effect, the
    // parameter, the expected form and the text given.
    const struct
    {
        BE::EffectSettings mSettings;
        std::string mError;
    } cases[] = {
        {Settings(kMatch_ProcAmp, {{"brightness", "bright"}}),
         "\"KX.VNTR ProcAmp\" parameter \"brightness\": expected a number, got \"bright\""},
        {Settings(kMatch_AlphaAdjust, {{"invert", "yes"}}),
         "\"KX.VNTR Alpha Adjust\" parameter \"invert\": expected true or false, got \"yes\""},
        {Settings(kMatch_GaussianBlur, {{"dimensions", "diagonal"}}),
         "\"VR.GaussianBlur\" parameter \"dimensions\": expected one of both, horizontal, "
         "vertical, got \"diagonal\""},
        {Settings(kMatch_ChromaKey, {{"color", "#12345"}}),
         "\"KX.VNTR Legacy Key Chroma\" parameter \"color\": expected a colour \"#RRGGBB\", got "
         "\"#12345\""},
    };
    for (const auto& c : cases)
    {
        const EffectMade made = CreateEffect(c.mSettings);
        EXPECT_FALSE(made.mEffect);
        EXPECT_EQ(made.mError, c.mError);
    }
    // A misspelt parameter name is not fatal: the effect is made and the warning says the name is
    // ignored.
    const EffectMade made = CreateEffect(Settings(kMatch_Crop, {{"lefft", "3"}}));
    ASSERT_TRUE(made.mEffect);
    EXPECT_EQ(made.mWarnings,
              std::vector<std::string>{"\"VR.Crop\" has no parameter \"lefft\"; it is ignored"});
}

TEST(EffectCatalogue, KeyedParametersInterpolateAndChangeTheirText)
{
    using K = BE::KeyframeInterpolation;
    // "scale" comes as text and the other two as curves, so one effect mixes constant and keyed
    // parameters.
    BE::EffectSettings settings = Settings(kMatch_Transform, {{"scale", "50"}});
    settings.mKeyframedParams["position"] =
        BE::KeyframeCurve::Point({}, {{TickTime::FromSeconds(0), {0, 10}, K::kLinear, {}, {}},
                                      {TickTime::FromSeconds(1), {40, 30}, K::kHold, {}, {}}});
    settings.mKeyframedParams["rotation"] =
        BE::KeyframeCurve::Scalar(0, {{TickTime::FromSeconds(0), {0, 0}, K::kHold, {}, {}},
                                      {TickTime::FromSeconds(2), {90, 0}, K::kLinear, {}, {}}});
    const EffectMade made = CreateEffect(settings);
    ASSERT_TRUE(made.mEffect) << made.mError;
    const EffectParam& position = Param(*made.mEffect, "position");
    const EffectParam& rotation = Param(*made.mEffect, "rotation");
    const EffectParam& scale = Param(*made.mEffect, "scale");
    EXPECT_FALSE(position.IsConstant());
    EXPECT_TRUE(scale.IsConstant());
    // A constant parameter can still report time variance, as scale does here.
    EXPECT_TRUE(scale.IsTimeVariant());
    // Position runs linearly from (0, 10) at 0 s to (40, 30) at 1 s, so at 0.5 s x is 20 and y is
    // 20.
    EXPECT_EQ(position.ValueAt(TickTime::FromSeconds(0.5)), 20.0);
    EXPECT_EQ(position.YAt(TickTime::FromSeconds(0.5)), 20.0);
    // A hold key keeps its value up to the next key.
    EXPECT_EQ(rotation.ValueAt(TickTime::FromSeconds(1.9)), 0.0);
    // Past the last key the value stays at that key's 90.
    EXPECT_EQ(rotation.ValueAt(TickTime::FromSeconds(3)), 90.0);
    EXPECT_EQ(scale.GetText(), "scale=50");
    // A keyed parameter's text lists its keys separated by semicolons, each starting with its time
    // in ticks; the second key's time is built from TickTime so the test does not depend on the
    // tick rate.
    EXPECT_EQ(rotation.GetText(), "rotation=0:0:1:0:0;" +
                                      std::to_string(TickTime::FromSeconds(2).GetTicks()) +
                                      ":90:0:0:0");
    // Alpha Adjust's "mask" reports no time variance, unlike scale above.
    EXPECT_FALSE(
        Param(*CreateEffect(Settings(kMatch_AlphaAdjust)).mEffect, "mask").IsTimeVariant());
}

TEST(EffectCatalogue, KeyedValuesOutOfRangeAreClampedKeyByKey)
{
    BE::EffectSettings settings = Settings(kMatch_Crop);
    // Keys of -10 and 150 fall outside 0..100 and are clamped one by one to 0 and 100, each with
    // its own warning, hence the count of two below.
    settings.mKeyframedParams["left"] =
        BE::KeyframeCurve::Scalar(0, {Key(0, {-10, 0}), Key(1, {150, 0})});
    // A point curve given for a scalar parameter refuses the effect, and unlike text errors the
    // message quotes no value.
    settings.mKeyframedParams["top"] = BE::KeyframeCurve::Point({1, 2});
    EXPECT_EQ(CreateEffect(settings).mError, "\"VR.Crop\" parameter \"top\": expected a number");
    // Removing only the bad curve lets the rest of the same settings build.
    settings.mKeyframedParams.erase("top");
    const EffectMade made = CreateEffect(settings);
    ASSERT_TRUE(made.mEffect) << made.mError;
    const EffectParam& left = Param(*made.mEffect, "left");
    EXPECT_EQ(left.ValueAt(TickTime::FromSeconds(0)), 0.0);
    EXPECT_EQ(left.ValueAt(TickTime::FromSeconds(1)), 100.0);
    EXPECT_EQ(made.mWarnings.size(), 2u);
}

TEST(EffectCatalogue, OpaqueDataIsHandedOverOnlyWhenPresent)
{
    MF::BinaryData data;
    // Without opaque data in the settings the call reports false; with some it reports true and
    // fills the buffer with equal bytes.
    EXPECT_FALSE(CreateEffect(Settings(kMatch_Crop)).mEffect->GetOpaqueData(data));
    BE::EffectSettings settings = Settings(kMatch_Crop);
    settings.mOpaqueData = MF::BinaryData::FromText("state");
    EXPECT_TRUE(CreateEffect(settings).mEffect->GetOpaqueData(data));
    EXPECT_EQ(data, settings.mOpaqueData);
}

} // namespace
} // namespace FX
