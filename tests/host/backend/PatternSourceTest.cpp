/*
 * Checks pattern media opened from "pattern:" texts, and the parser that turns those texts into
 * settings. It covers exact pixels of the solid, gradient and bars patterns and where the moving
 * box sits per field, including interlaced and scaled frames. It also covers which frames a
 * NoBlock read can answer while prefetch holds last, how frame keys tell frames apart, and drawing
 * into a caller's frame. The parser's canonical text, its round trip and its error messages are
 * checked too.
 */
#include "BE/MediaStatus.h"
#include "BE/PatternSettings.h"
#include "BackendTestSupport.h"
#include "ContractExpect.h"
#include "VF/VideoFrame.h"

#include <tuple>

#include <gtest/gtest.h>

namespace
{

using namespace betest;
using namespace mvxmediatypes;
using BE::Deprecated::kFrameRequestFlag_NoBlock;

// The left edge of the moving box in the given row, or -1 when the row shows no box.
int BoxLeft(const FrameRef& inFrame, int inRow)
{
    // Scans left to right, so the first box-grey pixel found is the box's leftmost column; the
    // background and frame-number drawing must not use that exact grey.
    for (int x = 0; x < inFrame->GetBounds().Width(); ++x)
        if (Pixel(inFrame, x, inRow) == Bgra(224, 224, 224))
            return x;
    return -1;
}

using PatternSourceTest = ::testing::Test;

TEST_F(PatternSourceTest, PixelsHaveTheirExactValues)
{
    // Premultiplied over the matte: round((100 * c + 155 * m) / 255).
    const std::tuple<const char*, int, std::array<int, 4>> cases[] = {
        {"gradient?size=5x1&from=000000&to=FF0040", 1, Bgra(16, 0, 64)},
        {"gradient?size=5x1&from=000000&to=FF0040", 3, Bgra(48, 0, 191)},
        {"solid?size=4x1&color=204060&alpha=straight&opacity=100", 3, Bgra(0x60, 0x40, 0x20, 100)},
        {"solid?size=4x1&color=204060&alpha=premultiplied&opacity=100&matte=FFFFFF", 0,
         Bgra(193, 180, 168, 100)}};
    // Gradient case, traced: at x = 3 of 5 the position is 3/4, so blue is 0x40 * 3/4 = 48 and red
    // is 255 * 3/4 = 191.25, which rounds to 191. Premultiplied case, blue channel: round((100 *
    // 0x60 + 155 * 255) / 255) = round(192.6) = 193.
    for (const auto& [media, x, bgra] : cases)
        EXPECT_EQ(
            Pixel(ReadFrameOrFail(OpenOrFail(std::string("pattern:") + media), TickTime()), x, 0),
            bgra)
            << media;
    const FrameRef bars = ReadFrameOrFail(OpenOrFail("pattern:bars?size=70x4"), TickTime());
    const std::array<std::array<int, 4>, 7> colours = {
        Bgra(191, 191, 191), Bgra(0, 191, 191), Bgra(191, 191, 0), Bgra(0, 191, 0),
        Bgra(191, 0, 191),   Bgra(0, 0, 191),   Bgra(191, 0, 0)};
    // Seven bars across 70 columns make each bar 10 pixels wide, hence colours[x / 10]. Each bar
    // is checked on every row.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 70; ++x)
            ASSERT_EQ(Pixel(bars, x, y), colours[x / 10]) << x << "," << y;
}

TEST_F(PatternSourceTest, MovingBoxAdvancesEveryFieldAndTheFrameNumberIsDrawn)
{
    // 64 x 32: an 8-pixel box on the bottom row, 2 pixels per field period,
    // wrapping over 57 positions.
    const BE::VideoSourceRef source =
        OpenOrFail("pattern:moving?size=64x32&rate=25&field=progressive&alpha=none");
    // A progressive frame n shows phase 2n, since a field period is half a frame. Frame 15 gives
    // phase 30, and 2 * 30 = 60 wraps to 3 over 57 positions. Frame -1 gives -4, which wraps to
    // 53.
    for (const auto& [frameIndex, left] : {std::pair{1, 4}, {15, 3}, {-1, 53}})
    {
        const FrameRef frame = ReadFrameOrFail(source, Frame25(frameIndex));
        SCOPED_TRACE(::testing::Message() << "frame " << frameIndex);
        // The box fills rows 24 to 31, so the bottom and top rows of the box must agree, and row
        // 23 must show none.
        EXPECT_EQ(std::tuple(BoxLeft(frame, 31), BoxLeft(frame, 24)), std::tuple(left, left));
        // The column just right of the box is the background grey.
        EXPECT_EQ(Pixel(frame, left + 8, 31), Bgra(48, 48, 48));
        EXPECT_EQ(BoxLeft(frame, 23), -1) << "the box is 8 rows high";
    }
    // Interlaced, frame 2: the earlier field at phase 4 (box at 8), the later at phase 5 (box at
    // 10).
    const BE::VideoSourceRef upper = OpenOrFail("pattern:moving?size=64x32&field=upper");
    const FrameRef frame = ReadFrameOrFail(upper, Frame25(2));
    EXPECT_EQ(frame->GetFieldType(), kFieldType_UpperFirst);
    // Upper first: row 30 belongs to the earlier field (box at 8) and row 31 to the later one (box
    // at 10). Lower first swaps them.
    EXPECT_EQ(std::tuple(BoxLeft(frame, 30), BoxLeft(frame, 31)), std::tuple(8, 10));
    const FrameRef lower =
        ReadFrameOrFail(OpenOrFail("pattern:moving?size=64x32&field=lower"), Frame25(2));
    EXPECT_EQ(std::tuple(BoxLeft(lower, 31), BoxLeft(lower, 30)), std::tuple(8, 10));
    // Scaled to half height, the fields stay apart.
    const FrameRef scaled = ReadFrameOrFail(upper, Frame25(2), {64, 16});
    ASSERT_EQ(scaled->GetBounds().Height(), 16);
    // At 16 rows, rows 14 and 15 must still come from different fields rather than a blend of
    // both.
    EXPECT_EQ(std::tuple(BoxLeft(scaled, 14), BoxLeft(scaled, 15)), std::tuple(8, 10));
}

TEST_F(PatternSourceTest, NoBlockRequestsAnswerOnlyHeldFramesAndKeysTellFramesApart)
{
    const BE::VideoSourceRef source = OpenOrFail("pattern:moving?size=16x16");
    FrameRef frame;
    // Nothing has been read yet, so a NoBlock request is refused instead of rendering the frame.
    EXPECT_EQ(ReadFrame(source, Frame25(3), frame, kFrameRequestFlag_NoBlock),
              BE::kResult_FrameNotReady);
    const FrameRef read = ReadFrameOrFail(source, Frame25(3));
    EXPECT_EQ(ReadFrame(source, Frame25(3), frame, kFrameRequestFlag_NoBlock),
              QRT::kResult_Success);
    EXPECT_EQ(frame.Get(), read.Get());
    // Each prefetch hold keeps one more frame while it lasts (the three most recent
    // of ten with two holds); without holds only the most recently used frame stays.
    BE::Deprecated::PrefetchHold holds[] = {source->GetPrefetchHold(), source->GetPrefetchHold()};
    for (int index = 0; index < 10; ++index)
        ReadFrameOrFail(source, Frame25(index));
    // With two holds, the source keeps the three most recent frames, 7, 8 and 9, so frame 6 is
    // gone.
    EXPECT_EQ(ReadFrame(source, Frame25(6), frame, kFrameRequestFlag_NoBlock),
              BE::kResult_FrameNotReady);
    EXPECT_EQ(ReadFrame(source, Frame25(7), frame, kFrameRequestFlag_NoBlock),
              QRT::kResult_Success);
    for (BE::Deprecated::PrefetchHold& hold : holds)
        hold.reset();
    // The NoBlock read of frame 7 just above made it the most recently used. Once the holds are
    // gone, 7 stays and 9 is dropped.
    EXPECT_EQ(ReadFrame(source, Frame25(9), frame, kFrameRequestFlag_NoBlock),
              BE::kResult_FrameNotReady);
    EXPECT_EQ(ReadFrame(source, Frame25(7), frame, kFrameRequestFlag_NoBlock),
              QRT::kResult_Success);
    // Frame keys are stable and tell frames apart; time-invariant media has one.
    const auto key = KeyAt(source, Frame25(4));
    // Five ticks into frame 4 is still frame 4, so the key must match.
    EXPECT_EQ(key, KeyAt(source, Frame25(4) + TickTime::TicksToTime(5)));
    EXPECT_NE(key, KeyAt(source, Frame25(5)));
    // The same time at another requested size is other material.
    EXPECT_NE(key, source->GetFrameKey(Frame25(4), {16, 8}, {}, {}));
    const BE::VideoSourceRef bars = OpenOrFail("pattern:bars?size=32x16");
    // Bars do not change over time, so frame 0 and frame 250 share one key.
    EXPECT_EQ(KeyAt(bars, Frame25(0)), KeyAt(bars, Frame25(250)));
}

TEST_F(PatternSourceTest, DrawIntoFrameConvertsToAnUnsharedDestination)
{
    const BE::VideoSourceRef source = OpenOrFail("pattern:solid?size=32x16&color=FF0000");
    FrameRef destination = VF::CreateVideoFrame(kPixelFormat_BGRA_4444_8u, 8, 4,
                                                kPixelAspectRatio_Square, true, false);
    ASSERT_TRUE(destination);
    const auto draw = [&]
    {
        // The 32x16 source is drawn into the 8x4 destination, which is then checked at its far
        // corner.
        return source->DrawVideoFrame(TickTime(), MF::BinaryData(), TickTime(), TickTime(),
                                      destination, kRenderQuality_Max, kFieldType_Progressive, true,
                                      false, false, false, 0.0);
    };
    EXPECT_EQ(draw(), QRT::kResult_Success);
    EXPECT_EQ(Pixel(destination, 7, 3), Bgra(0, 0, 255));
    destination->MarkShared(1);
    // Once the destination is marked shared, drawing into it breaks the input contract.
    vrtest::ExpectInputContract(draw, "!ioDestination->IsShared()");
}

using PatternSettingsTest = ::testing::Test;

TEST_F(PatternSettingsTest, DefaultsCanonicalTextAndBadPatterns)
{
    const BE::PatternParseResult bars = BE::ParsePatternSettings("pattern:bars");
    ASSERT_TRUE(bars.Succeeded());
    // Unset parameters take their defaults in the canonical text. The default rate
    // 705600000/28224000 is exactly 25.
    EXPECT_EQ(bars.mSettings.ToText(),
              "pattern:bars?size=1920x1080&rate=705600000/28224000&field=progressive&par=1:1"
              "&alpha=none");
    const BE::PatternParseResult full = BE::ParsePatternSettings(
        "pattern:gradient?size=8x2&rate=30000/1001&field=upper&par=20:22&alpha=premultiplied");
    ASSERT_TRUE(full.Succeeded()) << full.mMessage;
    // Parsing the canonical text must give back equal settings.
    EXPECT_EQ(BE::ParsePatternSettings(full.mSettings.ToText()).mSettings, full.mSettings);
    // A decimal broadcast rate stands for its 1001-based ratio.
    EXPECT_EQ(BE::ParsePatternSettings("pattern:bars?rate=29.97").mSettings.mFrameRate,
              kFrameRate_Video2997);
    const std::pair<const char*, const char*> cases[] = {
        {"pattern:stripes", "unknown pattern 'stripes' (expected bars, solid, gradient or moving)"},
        {"pattern:bars?size=0x10", "size '0x10' is not WxH with 1..32768 each"},
        {"pattern:bars?rate=0", "rate '0' is not a frame rate between 1/1000 and 1000"},
        {"pattern:bars?color=FF0000", "color applies to solid patterns only"},
        {"pattern:bars?size=8x8&size=9x9", "parameter 'size' given twice"},
        {"pattern:bars?speed=2", "unknown parameter 'speed'"},
        {"pattern:bars?size", "parameter 'size' is not key=value"}};
    for (const auto& [text, problem] : cases)
    {
        const BE::PatternParseResult result = BE::ParsePatternSettings(text);
        EXPECT_EQ(result.mResult, BE::kResult_BadPattern) << text;
        // Every message names the whole input text, followed by the specific problem.
        EXPECT_EQ(result.mMessage, std::string("pattern '") + text + "': " + problem);
    }
    // A pattern the parser refuses is refused the same way when the media is opened.
    EXPECT_EQ(OpenRefused("pattern:waves").mResult, BE::kResult_BadPattern);
    // Other files go to FFmpeg, which names the missing file.
    const BE::OpenStatus status = OpenRefused("/nonexistent/clip.mov");
    EXPECT_EQ(status.mResult, BE::kResult_MediaCannotOpen);
    EXPECT_EQ(status.mMessage, "/nonexistent/clip.mov: No such file or directory");
}

} // namespace
