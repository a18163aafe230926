// The host transitions: the catalogue's reading of settings, and the pixels of
// each kind checked against values computed here from the kind's geometry.

#include "TX/TransitionCatalogue.h"
#include "VF/VideoFrame.h"
#include "mvxmediatypes/PixelFormat.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;
using Pixel = std::array<int, 4>; // B, G, R, A
using Params = std::map<std::string, std::string>;

// Every transition made here spans frame 2 to frame 12 at 25 frames per second, so its duration is
// 10 frames. The result carries either a transition or an error text, and a list of warnings.
TX::TransitionCreation Create(const std::string& inMatch, const Params& inParams = {},
                              bool inReverse = false)
{
    BE::TransitionSettings settings;
    settings.mMatchName = inMatch;
    settings.mStart = mt::TickTime::FromFrame(2, mt::kFrameRate_Video25);
    settings.mEnd = mt::TickTime::FromFrame(12, mt::kFrameRate_Video25);
    settings.mReverse = inReverse;
    settings.mParams = inParams;
    return TX::CreateTransition(settings);
}

// An 8-bit BGRA frame whose pixels inPaint gives.
FrameRef Frame(std::uint32_t inWidth, std::uint32_t inHeight,
               const std::function<Pixel(int, int)>& inPaint)
{
    FrameRef frame = VF::CreateVideoFrame(mt::kPixelFormat_BGRA_4444_8u, inWidth, inHeight,
                                          mt::kPixelAspectRatio_Square, false, false);
    auto* base = static_cast<std::uint8_t*>(frame->GetWritableBaseAddress());
    // Rows are addressed by the frame's own row bytes, which may exceed width * 4. inPaint is
    // called once per channel, so it must give the same pixel each time for a given x and y.
    for (int y = 0; y < int(inHeight); ++y)
        for (int x = 0; x < int(inWidth); ++x)
            for (int c = 0; c < 4; ++c)
                base[y * frame->GetRowBytes() + x * 4 + c] =
                    static_cast<std::uint8_t>(inPaint(x, y)[c]);
    return frame;
}

// Reads a pixel as B, G, R, A bytes, so it suits only the 8-bit BGRA frames that Frame makes.
Pixel At(const MF::IVideoFrame& inFrame, int inX, int inY)
{
    const auto* base = static_cast<const std::uint8_t*>(inFrame.GetBaseAddress());
    const std::uint8_t* p = base + inY * inFrame.GetRowBytes() + inX * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Makes the named transition, renders one frame at inProgress into a new frame shaped like the
// first input present, and returns it. Failures are recorded as non-fatal expectations, so the
// caller still gets a frame to inspect.
FrameRef Render(const std::string& inMatch, const Params& inParams, const FrameRef& inA,
                const FrameRef& inB, float inProgress, bool inReverse = false,
                TX::TransitionFrameSettings inFrame = {})
{
    const TX::TransitionCreation made = Create(inMatch, inParams, inReverse);
    EXPECT_EQ(made.mError, "");
    // Either input may be absent, but at least one must be present to give the output its format
    // and size.
    const MF::IVideoFrame& shape = inA ? *inA : *inB;
    FrameRef out = VF::CreateVideoFrame(shape.GetPixelFormat(), shape.GetBounds().Width(),
                                        shape.GetBounds().Height(), mt::kPixelAspectRatio_Square,
                                        false, false);
    EXPECT_EQ(made.mTransition->Render(inA.Get(), inB.Get(), *out, inProgress,
                                       made.mTransition->GetParameters(), inFrame, 4),
              QRT::kResult_Success);
    return out;
}

// Opaque colours that differ in every channel, so each output pixel shows which picture it came
// from. kRed is the border colour #FF0000 in B, G, R, A order.
const Pixel kA{10, 200, 60, 255};
const Pixel kB{250, 0, 120, 255};
const Pixel kRed{0, 0, 255, 255};

TEST(TransitionCatalogueTest, RefusesWhatItCannotRead)
{
    // Every kind is made by the pixel tests below.
    const std::tuple<std::string, Params, std::string> cases[] = {
        {"TX.Nope", {}, "unknown transition match name \"TX.Nope\""},
        {"TX.CrossDissolve", {{"border", "2"}}, "parameter \"border\" is not a parameter"},
        {"TX.Wipe", {{"direction", "up"}}, "is not left, right, top or bottom: \"up\""},
        {"TX.Wipe", {{"border", "wide"}}, "\"border\" is not a number: \"wide\""},
        {"TX.Iris", {{"centre", "0.5"}}, "\"centre\" is not a point"},
        {"TX.Iris", {{"borderColor", "red"}}, "\"borderColor\" is not a colour"},
        {"TX.Push", {{"switch", "maybe"}}, "\"switch\" is not a boolean"},
    };
    // The error must contain the quoted text, and no transition may be returned alongside it.
    for (const auto& [match, params, error] : cases)
    {
        const TX::TransitionCreation made = Create(match, params);
        EXPECT_NE(made.mError.find(error), std::string::npos) << made.mError;
        EXPECT_FALSE(made.mTransition) << error;
    }
}

TEST(TransitionCatalogueTest, ReadsSettingsAndClampsNumbersWithWarnings)
{
    // Start -10 and end 150 lie outside 0..100 and come back clamped. The border colour string is
    // read into the 32-bit value 0x80FF0000. The duration is frame 12 minus frame 2, or 10 frames.
    const TX::TransitionCreation made = Create("TX.Wipe",
                                               {{"start", "-10"},
                                                {"end", "150"},
                                                {"direction", "bottom"},
                                                {"border", "6"},
                                                {"borderColor", "#80FF0000"},
                                                {"antialias", "0"},
                                                {"softness", "3"}},
                                               true);
    ASSERT_TRUE(made.mTransition);
    // Two warnings are expected, and start and end are the two settings out of range.
    EXPECT_EQ(made.mWarnings.size(), 2u);
    const TX::TransitionParameters& p = made.mTransition->GetParameters();
    EXPECT_EQ(std::tuple(p.mStartPercent, p.mEndPercent, p.mDirection, p.mBorderWidth,
                         p.mBorderColor, p.mAntiAliasQuality, p.mReverse, p.mDuration),
              std::tuple(0.0f, 100.0f, TX::kTransitionDirection_FromBottom, 6.0f, 0x80FF0000u, 0,
                         true, mt::TickTime::FromFrame(10, mt::kFrameRate_Video25)));
    // Softness is carried as the opaque data: another softness, other data.
    const TX::TransitionCreation softer = Create("TX.Wipe", {{"softness", "4"}});
    // Settings that differ only in softness must still give different opaque data and a different
    // instance number.
    EXPECT_FALSE(made.mTransition->GetOpaqueData() == softer.mTransition->GetOpaqueData());
    EXPECT_NE(made.mTransition->GetParameters().mInstanceNumber,
              softer.mTransition->GetParameters().mInstanceNumber);
}

// A wipe half way with a 10-pixel border over 100 pixels: the edge stands at
// 0.5 * (100 + 10) - 10 = 45, so 45 pixels of the entering side, then the
// border up to 55, then the other picture.
TEST(TransitionPixelTest, WipeAtHalfWithBorderSplitsTheFrameAtTheEdge)
{
    // (direction, reversed, along x, the direction's side is x or y = 0)
    const std::tuple<const char*, bool, bool, bool> cases[] = {
        {"left", false, true, true},     {"right", false, true, false}, {"top", false, false, true},
        {"bottom", false, false, false}, {"left", true, true, true},    {"top", true, false, true},
    };
    // Solid pictures, so only where the picture switches matters.
    const FrameRef a = Frame(100, 100, [](int, int) { return kA; });
    const FrameRef b = Frame(100, 100, [](int, int) { return kB; });
    for (const auto& [direction, reverse, alongX, fromLow] : cases)
    {
        SCOPED_TRACE(std::string(direction) + (reverse ? " reversed" : ""));
        const FrameRef out = Render(
            "TX.Wipe", {{"direction", direction}, {"border", "10"}, {"borderColor", "#FF0000"}}, a,
            b, 0.5f, reverse);
        for (int at = 0; at < 100; ++at)
        {
            // s counts pixels from the direction's side, so one set of thresholds serves all four
            // directions. For example, for right at = 99 gives s = 0.
            const int s = fromLow ? at : 99 - at;
            // Reversed, the outgoing picture stays on the direction's side
            // and the incoming one enters from the far side.
            const Pixel& expected = s < 45   ? (reverse ? kA : kB)
                                    : s < 55 ? kRed
                                             : (reverse ? kB : kA);
            // Samples run along the middle row for horizontal wipes and down the middle column for
            // vertical ones.
            ASSERT_EQ(At(*out, alongX ? at : 50, alongX ? 50 : at), expected) << at;
        }
    }
}

// Expected channel = A * (1 - wB - wC) + B * wB + colour * wC, where the dip colour has alpha 255.
// Start 20 and end 60 at progress 0.5 give 0.2 + 0.5 * 0.4 = 0.4. Switch at 0.25 gives 0.75. A dip
// fades A to the colour over its first half and the colour to B over its second, so 0.25 gives
// colour 0.5, 0.75 gives colour 0.5 and B 0.5, and 0.4 gives colour 0.8.
TEST(TransitionPixelTest, DissolvesAndDipsMixWithTheirWeights)
{
    // (match, parameters, progress, weight of B, weight of the dip colour, that colour)
    const std::tuple<const char*, Params, float, double, double, int> cases[] = {
        {"TX.CrossDissolve", {}, 0.0f, 0.0, 0.0, 0},
        {"TX.CrossDissolve", {}, 0.48f, 0.48, 0.0, 0},
        {"TX.CrossDissolve", {}, 1.0f, 1.0, 0.0, 0},
        {"TX.CrossDissolve", {{"start", "20"}, {"end", "60"}}, 0.5f, 0.4, 0.0, 0},
        {"TX.CrossDissolve", {{"switch", "1"}}, 0.25f, 0.75, 0.0, 0},
        {"TX.DipToBlack", {}, 0.25f, 0.0, 0.5, 0},
        {"TX.DipToBlack", {}, 0.75f, 0.5, 0.5, 0},
        {"TX.DipToWhite", {}, 0.4f, 0.0, 0.8, 255},
    };
    // Blue ramps across x in both pictures, so a shifted or mirrored column changes the result.
    // Row 1 is checked.
    const FrameRef a = Frame(16, 2, [](int x, int) { return Pixel{x * 16, 200, 60, 255}; });
    const FrameRef b = Frame(16, 2, [](int x, int) { return Pixel{250 - x * 8, 0, 120, 255}; });
    for (const auto& [match, params, progress, weightB, weightColor, dip] : cases)
    {
        SCOPED_TRACE(std::string(match) + " at " + std::to_string(progress));
        const FrameRef out = Render(match, params, a, b, progress);
        for (int x = 0; x < 16; ++x)
            for (int ch = 0; ch < 4; ++ch)
            {
                const double color = ch == 3 ? 255 : dip;
                const double expected = At(*a, x, 1)[ch] * (1 - weightB - weightColor) +
                                        At(*b, x, 1)[ch] * weightB + color * weightColor;
                // One code value of slack for rounding.
                ASSERT_NEAR(At(*out, x, 1)[ch], expected, 1.0) << "x " << x << " channel " << ch;
            }
    }
}

// Pixels of A are 10 + x, of B 100 + x: the output names its sources.
TEST(TransitionPixelTest, PushAndSlideMoveWholePixels)
{
    // At 0.25 of 8 pixels the incoming picture has moved in 2 pixels. A push shifts A by the same
    // 2 pixels. A slide leaves A in place and covers part of it. Entering from the left shows B's
    // last columns 106 and 107, and entering from the right shows its first columns 100 and 101.
    const std::tuple<const char*, const char*, std::array<int, 8>> cases[] = {
        {"TX.Push", "left", {106, 107, 10, 11, 12, 13, 14, 15}},
        {"TX.Push", "right", {12, 13, 14, 15, 16, 17, 100, 101}},
        {"TX.Slide", "left", {106, 107, 12, 13, 14, 15, 16, 17}},
        {"TX.Slide", "right", {10, 11, 12, 13, 14, 15, 100, 101}},
    };
    const FrameRef a = Frame(8, 1, [](int x, int) { return Pixel{10 + x, 0, 0, 255}; });
    const FrameRef b = Frame(8, 1, [](int x, int) { return Pixel{100 + x, 0, 0, 255}; });
    for (const auto& [match, direction, sources] : cases)
    {
        const FrameRef out = Render(match, {{"direction", direction}}, a, b, 0.25f);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(At(*out, x, 0)[0], sources[x]) << match << " " << direction << " " << x;
    }
    // Vertically: B's bottom row enters at the top and pushes A down.
    const FrameRef ta = Frame(1, 4, [](int, int y) { return Pixel{10 + y, 0, 0, 255}; });
    const FrameRef tb = Frame(1, 4, [](int, int y) { return Pixel{100 + y, 0, 0, 255}; });
    // A quarter of 4 rows is one row: B's last row, 103, sits at y = 0 and A moves down by one
    // row.
    const FrameRef pushed = Render("TX.Push", {{"direction", "top"}}, ta, tb, 0.25f);
    const int rows[] = {103, 10, 11, 12};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(At(*pushed, 0, y)[0], rows[y]) << y;
}

TEST(TransitionPixelTest, IrisGrowsFromItsCentre)
{
    const FrameRef a = Frame(64, 64, [](int, int) { return kA; });
    const FrameRef b = Frame(64, 64, [](int, int) { return kB; });
    // (parameters, progress, x, y, picture there). Centred, the farthest corner is 32 * sqrt(2)
    // = 45.25 away; at 0.5 the radius is 22.6.
    const std::tuple<Params, float, int, int, Pixel> cases[] = {
        {{}, 0.0f, 32, 32, kA},
        {{}, 0.5f, 32, 32, kB},
        {{}, 0.5f, 32 + 21, 32, kB},
        {{}, 0.5f, 32 + 24, 32, kA},
        {{}, 0.5f, 0, 0, kA},
        {{}, 1.0f, 0, 0, kB},
        {{{"centre", "0,0"}}, 0.3f, 1, 1, kB},
        {{{"centre", "0,0"}}, 0.3f, 63, 63, kA}};
    // The radius runs from 0 at progress 0 to the distance of the farthest corner at progress 1.
    // Centred, at 0.5 a pixel 21 out is inside and one 24 out is outside. With the centre at 0,0
    // the farthest corner is about 90.5 away, so at 0.3 the radius is about 27: (1, 1) is inside
    // and (63, 63) is outside.
    for (const auto& [params, progress, x, y, expected] : cases)
        EXPECT_EQ(At(*Render("TX.Iris", params, a, b, progress), x, y), expected)
            << progress << " at " << x << "," << y;
}

// An absent input is transparent: in straight alpha the other picture keeps
// its colour and loses coverage; in premultiplied float every channel fades.
TEST(TransitionPixelTest, AbsentInputFadesToTransparent)
{
    const FrameRef a = Frame(4, 1, [](int, int) { return kA; });
    // Dissolving out A at 0.25 keeps its colour with alpha 255 * 0.75 = 191.25, giving 191. Fading
    // A in at 0.25 gives 255 * 0.25 = 63.75, giving 64.
    const Pixel faded = At(*Render("TX.CrossDissolve", {}, a, {}, 0.25f), 1, 0);
    EXPECT_EQ(faded, (Pixel{kA[0], kA[1], kA[2], 191}));
    const Pixel fadedIn = At(*Render("TX.CrossDissolve", {}, {}, a, 0.25f), 1, 0);
    EXPECT_EQ(fadedIn, (Pixel{kA[0], kA[1], kA[2], 64}));

    // Four premultiplied float pixels, 16 values, all at 0.8. Alpha and colour alike scale by 0.75
    // and give 0.6.
    FrameRef linear = VF::CreateVideoFrame(mt::kPixelFormat_BGRP_4444_32f_Linear, 4, 1,
                                           mt::kPixelAspectRatio_Square, false, false);
    auto* values = static_cast<float*>(linear->GetWritableBaseAddress());
    std::fill(values, values + 16, 0.8f);
    const FrameRef out = Render("TX.CrossDissolve", {}, linear, {}, 0.25f);
    const auto* mixed = static_cast<const float*>(out->GetBaseAddress());
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(mixed[i], 0.6f) << i;
}

TEST(TransitionPixelTest, InterlacedOutputRendersEachFieldAtItsProgress)
{
    const FrameRef a = Frame(2, 4, [](int, int) { return kA; });
    const FrameRef b = Frame(2, 4, [](int, int) { return kB; });
    // With progress 0 for the first field and 1 for the second, upper-first gives A on even rows
    // and B on odd rows, and lower-first gives the reverse.
    for (const auto& [field, firstRow] :
         {std::pair{mt::kFieldType_UpperFirst, 0}, std::pair{mt::kFieldType_LowerFirst, 1}})
    {
        TX::TransitionFrameSettings settings;
        settings.mFieldType = field;
        settings.mSecondFieldProgress = 1.0f;
        const FrameRef out = Render("TX.CrossDissolve", {}, a, b, 0.0f, false, settings);
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(At(*out, 0, y), (y % 2 == firstRow) ? kA : kB) << y;
    }
}

TEST(TransitionPixelTest, RefusesFramesOfAnotherShape)
{
    const FrameRef a = Frame(4, 2, [](int, int) { return kA; });
    const FrameRef small = Frame(2, 2, [](int, int) { return kB; });
    const TX::TransitionCreation made = Create("TX.CrossDissolve");
    FrameRef out = VF::CreateVideoFrame(mt::kPixelFormat_BGRA_4444_8u, 4, 2,
                                        mt::kPixelAspectRatio_Square, false, false);
    // An input whose size differs from the output is refused with FramesDoNotMatch instead of
    // being rendered.
    EXPECT_EQ(made.mTransition->Render(a.Get(), small.Get(), *out, 0.5f,
                                       made.mTransition->GetParameters(), {}, 4),
              TX::kResult_FramesDoNotMatch);
}

} // namespace
