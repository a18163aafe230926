// Title media: rolls and crawls move their text block by their speed each
// frame and last until it has passed, still titles stand where their
// alignment says in their colours, frame keys name every setting, bad
// settings are refused, and titles render the same from several threads.

#include "BE/TitleSource.h"

#include "../BackendTestSupport.h"
#include "BE/MediaStatus.h"
#include "BE/RollCrawl.h"
#include "QRT/Hash.h"
#include "VF/VideoFrame.h"

#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace
{

using namespace betest;
namespace mt = mvxmediatypes;
using M = BE::TitleMotion;

// Left, top, right and bottom pixel of a box; right is -1 for no box.
using Box = std::array<int, 4>;
constexpr std::size_t kLeft = 0, kTop = 1, kRight = 2, kBottom = 3;

// The box of the pixels that differ from the top left one (the background).
Box InkBox(const FrameRef& inFrame)
{
    const auto background = Pixel(inFrame, 0, 0);
    Box box = {INT32_MAX, INT32_MAX, -1, -1};
    for (int y = 0; y < inFrame->GetBounds().Height(); ++y)
        for (int x = 0; x < inFrame->GetBounds().Width(); ++x)
            if (Pixel(inFrame, x, y) != background)
                box = {std::min(box[kLeft], x), std::min(box[kTop], y), std::max(box[kRight], x),
                       std::max(box[kBottom], y)};
    return box;
}

// A block of inWidth x inHeight at (inX, inY), clipped to a 160x90 frame.
Box Visible(std::int64_t inX, std::int64_t inY, int inWidth, int inHeight)
{
    const auto clip = [](std::int64_t inV, int inHigh)
    { return static_cast<int>(std::clamp<std::int64_t>(inV, 0, inHigh)); };
    return {clip(inX, 160), clip(inY, 90), clip(inX + inWidth, 160) - 1,
            clip(inY + inHeight, 90) - 1};
}

BE::TitleSettings Title(const std::string& inText, M inMotion = M::kStill, int inSpeed = 0)
{
    BE::TitleSettings title;
    title.mText = inText;
    title.mSize = 20;
    title.mMotion = inMotion;
    title.mSpeed = inSpeed;
    return title;
}

BE::VideoSourceRef Open(const BE::TitleSettings& inTitle, int inWidth = 160, int inHeight = 90)
{
    BE::VideoSourceRef source;
    const BE::OpenStatus status =
        BE::OpenTitleSource(inTitle, {mt::kFrameRate_Video25, inWidth, inHeight}, source);
    EXPECT_TRUE(status.Succeeded()) << status.mMessage;
    return source;
}

FrameRef FrameAt(const BE::VideoSourceRef& inSource, std::int64_t inFrame)
{
    return ReadFrameOrFail(inSource, Frame25(inFrame));
}

TEST(TitleMotionTest, TheBlockEntersMovesByTheSpeedEveryFrameAndLastsUntilItHasPassed)
{
    for (const auto& [motion, speed] : {std::pair{M::kRoll, 7}, std::pair{M::kCrawl, 3}})
    {
        SCOPED_TRACE(speed);
        const BE::VideoSourceRef source = Open(Title("Roll me\nalong", motion, speed));
        const auto rollCrawl = QRT::QueryRef<BE::IRollCrawl>(source);
        ASSERT_TRUE(rollCrawl);
        const BE::RollCrawlDescription d = rollCrawl->GetRollCrawlDescription();
        ASSERT_TRUE(d.mBlockWidth > 0 && d.mBlockHeight > 0);
        EXPECT_EQ(std::pair(d.mRoll, d.mSpeed), std::pair(motion == M::kRoll, speed));
        // Where the block is at frame n: it enters by the speed at frame 0.
        const auto expected = [&d](std::int64_t inFrame)
        {
            const std::int64_t travelled = (inFrame + 1) * d.mSpeed;
            return d.mRoll ? Visible((160 - d.mBlockWidth) / 2, 90 - travelled, d.mBlockWidth,
                                     d.mBlockHeight)
                           : Visible(160 - travelled, (90 - d.mBlockHeight) / 2, d.mBlockWidth,
                                     d.mBlockHeight);
        };
        // Frame 0 shows the block's leading edge, the speed's width into the frame.
        const Box first = InkBox(FrameAt(source, 0));
        const std::size_t lead = d.mRoll ? kTop : kLeft, trail = d.mRoll ? kBottom : kRight;
        EXPECT_EQ(first[lead], (d.mRoll ? 90 : 160) - d.mSpeed);
        EXPECT_EQ(first[trail], d.mRoll ? 89 : 159);
        // Frame k is the first at which the whole block is inside the frame.
        const int extent = d.mRoll ? d.mBlockHeight : d.mBlockWidth;
        const std::int64_t k = (extent + d.mSpeed - 1) / d.mSpeed - 1;
        ASSERT_LE((k + 2) * d.mSpeed, d.mRoll ? 90 : 160) << "the block must fit for two frames";
        for (const std::int64_t frame : {k, k + 1})
        {
            SCOPED_TRACE(frame);
            const Box box = InkBox(FrameAt(source, frame));
            EXPECT_EQ(box, expected(frame));
            EXPECT_EQ(box[kRight] - box[kLeft] + 1, d.mBlockWidth);
            EXPECT_EQ(box[kBottom] - box[kTop] + 1, d.mBlockHeight);
            // Drawn into a caller's frame, the frame is the same.
            const FrameRef drawn = VF::CreateVideoFrame(mt::kPixelFormat_BGRA_4444_8u, 160, 90,
                                                        mt::kPixelAspectRatio_Square, true, false);
            ASSERT_EQ(rollCrawl->DrawRollCrawlFrame(Frame25(frame), drawn, {}),
                      QRT::kResult_Success);
            EXPECT_EQ(InkBox(drawn), box);
        }
        // The duration ends with the last frame that shows text, its trailing edge still in
        // at the place the motion gives it.
        const std::int64_t distance = d.mRoll ? 90 + d.mBlockHeight : 160 + d.mBlockWidth;
        EXPECT_EQ(d.mFrameCount, (distance + d.mSpeed - 1) / d.mSpeed - 1);
        EXPECT_EQ(d.mDuration, Frame25(d.mFrameCount));
        EXPECT_EQ(QRT::InterfaceRef<BE::Deprecated::IMediaInfo>(source)->GetDuration(),
                  d.mDuration);
        const Box last = InkBox(FrameAt(source, d.mFrameCount - 1));
        EXPECT_GE(last[trail], 0);
        EXPECT_EQ(last[trail], expected(d.mFrameCount - 1)[trail]);
        EXPECT_EQ(InkBox(FrameAt(source, d.mFrameCount))[kRight], -1);
        EXPECT_EQ(InkBox(FrameAt(source, -1))[kRight], -1);
    }
}

TEST(TitleStillTest, AFullyCoveredPixelHasTheTextColourOverTheBackground)
{
    const struct
    {
        std::uint32_t mColor;
        std::uint32_t mBackground;
        std::array<int, 4> mCovered;
        std::array<int, 4> mCorner;
    } cases[] = {
        {0x80FF0000u, 0x00000000u, Bgra(0, 0, 255, 128), Bgra(0, 0, 0, 0)},
        // Half-opaque red over opaque blue: 128 parts red to 127 parts blue.
        {0x80FF0000u, 0xFF0000FFu, Bgra(127, 0, 128), Bgra(255, 0, 0)},
        {0xFF00FF00u, 0x40102030u, Bgra(0, 255, 0), Bgra(0x30, 0x20, 0x10, 0x40)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mColor);
        // A full block character covers the middle of its box completely.
        BE::TitleSettings title = Title("\u2588");
        title.mColor = c.mColor;
        title.mBackground = c.mBackground;
        const FrameRef frame = FrameAt(Open(title, 64, 48), 0);
        const auto [left, top, right, bottom] = InkBox(frame);
        ASSERT_GE(right, 0);
        EXPECT_EQ(Pixel(frame, (left + right) / 2, (top + bottom) / 2), c.mCovered);
        EXPECT_EQ(Pixel(frame, 0, 0), c.mCorner);
        EXPECT_EQ(frame->GetAlphaChannel(), mt::kAlphaChannel_Straight);
    }
}

TEST(TitleKeyTest, KeysNameEverySettingAndTheFrameOfMovingTitles)
{
    const BE::TitleSettings base = Title("Key", M::kRoll, 4);
    const std::function<void(BE::TitleSettings&)> changes[] = {
        [](auto&) {}, [](auto& t) { t.mSize = 21; },
        [](auto& t) { t.mFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"; },
        [](auto& t) { t.mColor = 0xFFFFFFFEu; }, [](auto& t) { t.mBackground = 0x01000000u; },
        // Text, motion and speed: MediaNodeTest tells titles apart by them.
        [](auto& t) { t.mAlign = BE::TitleAlign::kLeft; }};
    std::set<QRT::Guid> keys;
    for (const auto& change : changes)
    {
        BE::TitleSettings title = base;
        change(title);
        keys.insert(Open(title)->GetFrameKey(TickTime(), {}, {}, {}));
    }
    EXPECT_EQ(keys.size(), std::size(changes));
    EXPECT_EQ(KeyAt(Open(base), TickTime()), KeyAt(Open(base), TickTime()));
    const BE::VideoSourceRef roll = Open(base);
    const BE::VideoSourceRef still = Open(Title("Key"));
    const TickTime later = Frame25(5);
    EXPECT_NE(KeyAt(roll, TickTime()), KeyAt(roll, later));
    EXPECT_EQ(KeyAt(still, TickTime()), KeyAt(still, later));
}

TEST(TitleOpenTest, BadSettingsAreRefusedWithTheirReason)
{
    const auto with = [](std::string inText, std::string inFont, int inSize = 20)
    {
        BE::TitleSettings title = Title(std::move(inText));
        title.mFontPath = std::move(inFont);
        title.mSize = inSize;
        return title;
    };
    const struct
    {
        BE::TitleSettings mTitle;
        QRT::Result mResult;
        std::string mMessage;
    } cases[] = {
        {with("a\xC3(", ""), BE::kResult_BadTitle, "title: the text is not valid UTF-8 (byte 2)"},
        {with("a", "/nonexistent/font.ttf"), BE::kResult_MediaCannotOpen,
         "/nonexistent/font.ttf: cannot open the font (No such file or directory)"},
        {with(std::string(2000, 'W'), "", 2000), BE::kResult_BadTitle,
         "title: the text is too large to draw at size 2000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mMessage);
        BE::VideoSourceRef source;
        const BE::OpenStatus status =
            BE::OpenTitleSource(c.mTitle, {mt::kFrameRate_Video25, 64, 36}, source);
        EXPECT_EQ(status.mResult, c.mResult);
        EXPECT_EQ(status.mMessage, c.mMessage);
        EXPECT_FALSE(source);
    }
}

// The pixels of frames 0 to 11 of a title opened and rendered on this thread.
std::vector<QRT::Guid> RenderRoll()
{
    const BE::VideoSourceRef source = Open(Title("Four\nthreads", M::kRoll, 9));
    std::vector<QRT::Guid> hashes;
    for (int frame = 0; frame < 12; ++frame)
    {
        const FrameRef picture = FrameAt(source, frame);
        QRT::HashValue hash;
        const auto* base = static_cast<const std::uint8_t*>(picture->GetBaseAddress());
        for (int y = 0; y < 90; ++y)
            QRT::MixHash::MixInData(hash, base + std::ptrdiff_t(y) * picture->GetRowBytes(),
                                    160 * 4);
        hashes.push_back(QRT::HashValueToGuid(hash));
    }
    return hashes;
}

TEST(TitleThreadTest, FourThreadsLayOutAndRenderTheSameFrames)
{
    const std::vector<QRT::Guid> alone = RenderRoll();
    EXPECT_EQ(std::set<QRT::Guid>(alone.begin(), alone.end()).size(), alone.size());
    std::vector<std::vector<QRT::Guid>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = RenderRoll(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, alone);
}

} // namespace
