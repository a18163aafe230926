// The stock image, clip render and roll/crawl suites over the clips of a
// small timeline: stock pictures against the image factory, a clip's formats,
// sizes and frames against its own source, field types, roll and crawl titles
// whose text moves by their speed each frame, and a bad-argument sweep over
// every entry of the three tables.

#include "BE/RollCrawl.h"
#include "BE/TimelineFile.h"
#include "BrambleSupport/BrambleSupport.h"
#include "ML/StaticImageFactory.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/ClipSuiteObjects.h"
#include "SuiteSweep.h"
#include "VF/OvPix.h"
#include "VRSuites/ClipRenderSuite.h"
#include "VRSuites/RollCrawlSuite.h"
#include "VRSuites/StockImageSuite.h"

#include <array>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace vrtest
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

constexpr VROvPixelFormat kBGRA = VF::kOvPixelFormat_BGRA_4444_8u;
constexpr VROvPixelFormat kVUYA = VF::kOvPixelFormat_VUYA_4444_8u;
constexpr std::int64_t kTicksPerFrame = VR_TICKS_PER_SECOND / 25;

// Clips in this order: a progressive, an upper-first and a lower-first
// pattern, a roll, a crawl and a missing file.
const char* const kTimeline = R"({"sequences": [{"name": "S", "rate": 25, "size": [64, 36],
  "tracks": [{"items": [
    {"start": "0f", "end": "5f", "media": {"pattern": "pattern:moving?size=64x36"}},
    {"start": "5f", "end": "10f", "media": {"pattern": "pattern:moving?size=64x36&field=upper"}},
    {"start": "10f", "end": "15f", "media": {"pattern": "pattern:moving?size=64x36&field=lower"}},
    {"start": "15f", "end": "40f", "media": {"title": {"text": "Up", "size": 12, "roll": 3}}},
    {"start": "40f", "end": "60f", "media": {"title": {"text": "Left", "size": 12, "crawl": 5}}},
    {"start": "60f", "end": "65f", "media": {"file": "no-such-file.mov"}}]}]}]})";
enum Clip : std::size_t
{
    kProgressive,
    kUpper,
    kLower,
    kRoll,
    kCrawl,
    kMissing
};

// True when both frames have the same format, size and pixel bytes.
bool SamePixels(const FrameRef& inA, const FrameRef& inB)
{
    if (!inA || !inB || inA->GetPixelFormat() != inB->GetPixelFormat() ||
        inA->GetBounds() != inB->GetBounds())
        return false;
    const auto rowBytes = static_cast<std::size_t>(inA->GetBounds().Width()) * 4;
    for (std::int32_t y = 0; y < inA->GetBounds().Height(); ++y)
        if (std::memcmp(static_cast<const char*>(inA->GetBaseAddress()) + y * inA->GetRowBytes(),
                        static_cast<const char*>(inB->GetBaseAddress()) + y * inB->GetRowBytes(),
                        rowBytes) != 0)
            return false;
    return true;
}

// The frame behind a handle the test now owns (disposed at once).
FrameRef Take(VROvPix inHandle)
{
    const auto handle = reinterpret_cast<VF::OvPix>(inHandle);
    FrameRef frame = VF::GetVideoFrameFromOvPix(handle);
    EXPECT_TRUE(VF::DisposeOvPixFromVideoFrame(handle));
    return frame;
}

class ClipSuitesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ML::VideoRenderer::Initialize();
        mStock = static_cast<const VRStockImageSuite*>(
            BrambleSupport_AcquireSuite(VR_STOCK_IMAGE_SUITE_NAME, VR_STOCK_IMAGE_SUITE_VERSION));
        mClips = static_cast<const VRClipRenderSuite*>(
            BrambleSupport_AcquireSuite(VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION));
        mRoll = static_cast<const VRRollCrawlSuite*>(
            BrambleSupport_AcquireSuite(VR_ROLLCRAWL_SUITE_NAME, VR_ROLLCRAWL_SUITE_VERSION));
        ASSERT_TRUE(mStock && mClips && mRoll);
        const BE::TimelineLoadResult loaded = BE::ParseTimeline(kTimeline, "clips.json", ".");
        ASSERT_EQ(loaded.mError, "");
        mSequence = std::make_unique<ML::SequenceClips>(loaded.mMain);
        ASSERT_EQ(mSequence->GetClips().size(), 6u);
    }
    void TearDown() override
    {
        mSequence.reset();
        BrambleSupport_ReleaseSuite(VR_STOCK_IMAGE_SUITE_NAME, VR_STOCK_IMAGE_SUITE_VERSION);
        BrambleSupport_ReleaseSuite(VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION);
        BrambleSupport_ReleaseSuite(VR_ROLLCRAWL_SUITE_NAME, VR_ROLLCRAWL_SUITE_VERSION);
        ML::VideoRenderer::Shutdown();
    }

    const ML::SequenceClip& C(Clip inClip) const { return mSequence->GetClips()[inClip]; }
    QRT::InterfaceRef<BE::Deprecated::IVideoSource> Source(Clip inClip) const
    {
        return C(inClip).mClip->GetVideoStream()->GetVideoSource();
    }

    const VRStockImageSuite* mStock = nullptr;
    const VRClipRenderSuite* mClips = nullptr;
    const VRRollCrawlSuite* mRoll = nullptr;
    std::unique_ptr<ML::SequenceClips> mSequence;
};

TEST_F(ClipSuitesTest, StockImagesAreTheImageFactoryPictures)
{
    const std::int32_t numbers[] = {0, 3, 4, 5, 6, 1, 2};
    for (std::int32_t kind = 1; kind <= 6; ++kind)
    {
        SCOPED_TRACE(kind);
        VROvPix handle = nullptr;
        ASSERT_EQ(mStock->GetStockImage(&handle, kind, 70, 30, kBGRA, 1, 1), VR_SUITE_OK);
        EXPECT_TRUE(
            SamePixels(Take(handle), ML::StaticImageFactory::LoadImageW(
                                         numbers[kind], 70, 30, mt::kPixelFormat_BGRA_4444_8u,
                                         mt::kPixelAspectRatio_Square, mt::kRenderQuality_High)));
    }
}

TEST_F(ClipSuitesTest, StockImageRefusesBadRequestsWithoutWritingTheHandle)
{
    struct Case
    {
        std::int32_t mKind, mWidth, mHeight;
        VROvPixelFormat mFormat;
    };
    const Case cases[] = {{0, 8, 8, kBGRA},  {7, 8, 8, kBGRA},      {1, 0, 8, kBGRA},
                          {1, 8, -1, kBGRA}, {1, 8, 8, 0x12345678}, {1, 8, 8, 0}};
    const std::size_t live = VF::GetLiveOvPixCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mKind << " " << c.mWidth << "x" << c.mHeight);
        VROvPixRecord sentinel{};
        VROvPix const untouched = &sentinel;
        VROvPix handle = untouched;
        EXPECT_EQ(mStock->GetStockImage(&handle, c.mKind, c.mWidth, c.mHeight, c.mFormat, 1, 1),
                  VR_SUITE_ERROR_BAD_PARAMETER);
        EXPECT_EQ(handle, untouched);
    }
    EXPECT_EQ(mStock->GetStockImage(nullptr, 1, 8, 8, kBGRA, 1, 1), VR_SUITE_ERROR_BAD_PARAMETER);
    EXPECT_EQ(VF::GetLiveOvPixCount(), live);
}

TEST_F(ClipSuitesTest, ClipFormatsAndSizesAreThoseOfItsStream)
{
    const std::int32_t id = C(kProgressive).mClipID;
    const std::vector<mt::PixelFormat> read = Source(kProgressive)->GetPixelFormats();
    std::int32_t count = 0, width = 0, height = 0;
    VROvPixelFormat format = 0;
    ASSERT_EQ(mClips->GetReadFormatCount(id, &count), VR_SUITE_OK);
    ASSERT_EQ(count, static_cast<std::int32_t>(read.size()));
    for (std::int32_t i = 0; i < count; ++i)
    {
        ASSERT_EQ(mClips->GetReadFormat(id, i, &format), VR_SUITE_OK);
        EXPECT_EQ(format, VF::BEToSDKPixelFormat(read[static_cast<std::size_t>(i)]));
    }
    ASSERT_EQ(mClips->GetDrawFormatCount(id, &count), VR_SUITE_OK);
    EXPECT_EQ(count, 10);
    ASSERT_EQ(mClips->GetDrawFormat(id, count - 1, &format), VR_SUITE_OK);
    EXPECT_EQ(format, VF::kOvPixelFormat_YUYV_422_8u_HalfWidthFields);
    // Its own format is stored at 64x36; any other is drawn at any size, and
    // its own size is the one answer.
    for (const VROvPixelFormat asked : {VF::BEToSDKPixelFormat(read.front()), kVUYA})
    {
        SCOPED_TRACE(asked);
        ASSERT_EQ(mClips->GetFrameSizeCount(id, asked, &count), VR_SUITE_OK);
        EXPECT_EQ(count, 1);
        ASSERT_EQ(mClips->GetFrameSize(id, asked, 0, &width, &height), VR_SUITE_OK);
        EXPECT_EQ(width * 1000 + height, 64036);
        EXPECT_EQ(mClips->GetFrameSize(id, asked, 1, &width, &height),
                  VR_SUITE_ERROR_BAD_PARAMETER);
    }
    std::int32_t async = 7, enabled = 7, preview = 7, prefetch = 7;
    const VRTicks time = 2 * kTicksPerFrame;
    ASSERT_EQ(mClips->GetAsyncReading(id, &async, &enabled), VR_SUITE_OK);
    ASSERT_EQ(mClips->IsPreviewFile(id, &time, &preview), VR_SUITE_OK);
    ASSERT_EQ(mClips->IsPrefetchWanted(id, &time, &prefetch), VR_SUITE_OK);
    EXPECT_EQ(async * 100 + enabled * 10 + preview, 0);
    EXPECT_EQ(prefetch, Source(kProgressive)->IsPrefetchWanted(mt::TickTime::TicksToTime(time)));
}

TEST_F(ClipSuitesTest, ClipFramesAreTheSourcesInTheAskedFormat)
{
    const VRTicks time = 3 * kTicksPerFrame;
    FrameRef expected;
    ASSERT_EQ(Source(kUpper)->GetVideoFrame(mt::TickTime::TicksToTime(time), {}, {}, {},
                                            BE::Deprecated::kFrameRequestFlag_Read, expected),
              QRT::kResult_Success);
    for (const VROvPixelFormat format : {kBGRA, kVUYA})
    {
        SCOPED_TRACE(format);
        VROvPix handle = nullptr;
        std::int32_t fieldType = -1;
        ASSERT_EQ(mClips->RenderFrame(C(kUpper).mClipID, &time, &fieldType, format, 0, &handle),
                  VR_SUITE_OK);
        const FrameRef frame = Take(handle);
        EXPECT_EQ(VF::BEToSDKPixelFormat(frame->GetPixelFormat()), format);
        EXPECT_EQ(frame->GetBounds(), expected->GetBounds());
        EXPECT_EQ(fieldType, 2); // upper field first
        if (format == VF::BEToSDKPixelFormat(expected->GetPixelFormat()))
        {
            EXPECT_TRUE(SamePixels(frame, expected));
        }
    }
    VROvPix handle = nullptr;
    EXPECT_EQ(mClips->RenderFrame(C(kUpper).mClipID, &time, nullptr, 0x12345678, 0, &handle),
              VR_CLIP_RENDER_ERROR_CANNOT_DELIVER);
    EXPECT_EQ(mClips->RenderFrame(C(kMissing).mClipID, &time, nullptr, kBGRA, 0, &handle),
              VR_SUITE_ERROR_DOES_NOT_FIT);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(ClipSuitesTest, StreamFieldTypesInSDKNumbering)
{
    const std::pair<Clip, std::int32_t> cases[] = {{kProgressive, 0}, {kUpper, 1}, {kLower, 2}};
    for (const auto& [clip, expected] : cases)
    {
        std::int32_t fieldType = -1;
        ASSERT_EQ(mClips->GetStreamFieldType(C(clip).mStreamID, &fieldType), VR_SUITE_OK);
        EXPECT_EQ(fieldType, expected) << clip;
    }
}

TEST_F(ClipSuitesTest, RollsAndCrawlsMoveTheirTextByTheirSpeedEachFrame)
{
    std::uint32_t flags = 0;
    EXPECT_EQ(mRoll->GetRollCrawlFlags(C(kProgressive).mStreamID, &flags),
              VR_SUITE_ERROR_INVALID_ID);
    for (const Clip clip : {kRoll, kCrawl})
    {
        SCOPED_TRACE(clip);
        const auto title = QRT::QueryRef<BE::IRollCrawl>(C(clip).mClip->GetMedia());
        ASSERT_TRUE(title);
        const BE::RollCrawlDescription& d = title->GetRollCrawlDescription();
        ASSERT_EQ(mRoll->GetRollCrawlFlags(C(clip).mStreamID, &flags), VR_SUITE_OK);
        EXPECT_EQ(flags, clip == kRoll ? VR_ROLLCRAWL_ROLL : VR_ROLLCRAWL_CRAWL);
        // The leading edge of the ink enters by one step at frame 0 and moves
        // on by the speed each frame.
        const std::int32_t extent = d.mRoll ? d.mFrameHeight : d.mFrameWidth;
        for (std::int64_t n = 0; n < 3; ++n)
        {
            SCOPED_TRACE(n);
            const VRTicks time = n * kTicksPerFrame;
            VROvPix handle = nullptr;
            ASSERT_EQ(mRoll->DrawRollCrawlFrame(C(clip).mStreamID, d.mFrameWidth, d.mFrameHeight,
                                                kBGRA, &time, 4, 1, 1, &handle),
                      VR_SUITE_OK);
            const FrameRef frame = Take(handle);
            const auto* base = static_cast<const std::uint8_t*>(frame->GetBaseAddress());
            const auto at = [&](int inX, int inY)
            {
                const std::uint8_t* p = base + inY * frame->GetRowBytes() + 4 * inX;
                return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
            };
            std::int32_t lead = extent;
            for (int y = 0; y < d.mFrameHeight; ++y)
                for (int x = 0; x < d.mFrameWidth; ++x)
                    if (at(x, y) != at(0, 0))
                        lead = std::min(lead, d.mRoll ? y : x);
            EXPECT_EQ(lead, extent - d.mSpeed * (n + 1));
        }
    }
}

// Every entry of the three tables with each of its arguments spoiled.
struct SweepArgs
{
    std::int32_t mClip = 0, mStream = 0, mIndex = 0, mWidth = 8, mRatio = 1;
    const VRTicks* mTime = nullptr;
    std::int32_t* mOut = nullptr;
    std::uint32_t* mFlags = nullptr;
    VROvPixelFormat* mFormat = nullptr;
    VROvPix* mFrame = nullptr;
};
enum Kind
{
    kClipArg,
    kStreamArg,
    kIndexArg,
    kOutArg,
    kTimeArg,
    kSizeArg,
    kRatioArg,
};

TEST_F(ClipSuitesTest, EveryBadArgumentOfEveryEntryGivesItsStatus)
{
    const VRTicks goodTime = 0, badTime = -1;
    std::int32_t out = 0;
    std::uint32_t flags = 0;
    VROvPixelFormat format = 0;
    VROvPix frame = nullptr;
    const auto makeValid = [&]
    {
        SweepArgs a;
        a.mClip = C(kRoll).mClipID;
        a.mStream = C(kRoll).mStreamID;
        a.mTime = &goodTime;
        a.mOut = &out;
        a.mFlags = &flags;
        a.mFormat = &format;
        a.mFrame = &frame;
        return a;
    };
    const VRClipRenderSuite& c = *mClips;
    const VRRollCrawlSuite& r = *mRoll;
    using E = SweepEntry<SweepArgs>;
    const std::vector<E> entries = {
        {"GetAsyncReading",
         {kClipArg, kOutArg},
         [&](SweepArgs& a) { return c.GetAsyncReading(a.mClip, a.mOut, a.mOut); }},
        {"GetReadFormatCount",
         {kClipArg, kOutArg},
         [&](SweepArgs& a) { return c.GetReadFormatCount(a.mClip, a.mOut); }},
        {"GetReadFormat",
         {kClipArg, kIndexArg, kOutArg},
         [&](SweepArgs& a)
         { return c.GetReadFormat(a.mClip, a.mIndex, a.mOut ? a.mFormat : nullptr); }},
        {"GetFrameSizeCount",
         {kClipArg, kOutArg},
         [&](SweepArgs& a) { return c.GetFrameSizeCount(a.mClip, kBGRA, a.mOut); }},
        {"GetFrameSize",
         {kClipArg, kIndexArg, kOutArg},
         [&](SweepArgs& a) { return c.GetFrameSize(a.mClip, kBGRA, a.mIndex, a.mOut, &out); }},
        {"IsPreviewFile",
         {kClipArg, kTimeArg, kOutArg},
         [&](SweepArgs& a) { return c.IsPreviewFile(a.mClip, a.mTime, a.mOut); }},
        {"IsPrefetchWanted",
         {kClipArg, kTimeArg, kOutArg},
         [&](SweepArgs& a) { return c.IsPrefetchWanted(a.mClip, a.mTime, a.mOut); }},
        {"RenderFrame",
         {kClipArg, kTimeArg, kOutArg},
         [&](SweepArgs& a)
         { return c.RenderFrame(a.mClip, a.mTime, &out, kBGRA, 0, a.mOut ? a.mFrame : nullptr); }},
        {"GetStreamFieldType",
         {kStreamArg, kOutArg},
         [&](SweepArgs& a) { return c.GetStreamFieldType(a.mStream, a.mOut); }},
        {"GetDrawFormatCount",
         {kClipArg, kOutArg},
         [&](SweepArgs& a) { return c.GetDrawFormatCount(a.mClip, a.mOut); }},
        {"GetDrawFormat",
         {kClipArg, kIndexArg, kOutArg},
         [&](SweepArgs& a)
         { return c.GetDrawFormat(a.mClip, a.mIndex, a.mOut ? a.mFormat : nullptr); }},
        {"GetRollCrawlFlags",
         {kStreamArg, kOutArg},
         [&](SweepArgs& a) { return r.GetRollCrawlFlags(a.mStream, a.mOut ? a.mFlags : nullptr); }},
        {"DrawRollCrawlFrame",
         {kStreamArg, kOutArg, kTimeArg, kSizeArg, kRatioArg},
         [&](SweepArgs& a)
         {
             return r.DrawRollCrawlFrame(a.mStream, a.mWidth, 8, kBGRA, a.mTime, 4, a.mRatio,
                                         a.mRatio, a.mOut ? a.mFrame : nullptr);
         }},
        {"GetStockImage",
         {kOutArg, kSizeArg},
         [&](SweepArgs& a) {
             return mStock->GetStockImage(a.mOut ? a.mFrame : nullptr, 1, a.mWidth, 8, kBGRA, 1, 1);
         }},
    };
    ASSERT_EQ(entries.size() * sizeof(void*),
              sizeof(VRClipRenderSuite) + sizeof(VRRollCrawlSuite) + sizeof(VRStockImageSuite));
    const std::int32_t never = 0x7FFF0000;
    const std::int32_t clipID = C(kRoll).mClipID, streamID = C(kRoll).mStreamID;
    using B = SweepBadArgument<SweepArgs>;
    const std::vector<B> bad = {
        {kClipArg, "clip 0", [](SweepArgs& a) { a.mClip = 0; }, VR_SUITE_ERROR_BAD_PARAMETER},
        {kClipArg, "unknown clip", [&](SweepArgs& a) { a.mClip = never; },
         VR_SUITE_ERROR_INVALID_ID},
        {kClipArg, "a stream for a clip", [&](SweepArgs& a) { a.mClip = streamID; },
         VR_SUITE_ERROR_INVALID_ID},
        {kStreamArg, "stream 0", [](SweepArgs& a) { a.mStream = 0; }, VR_SUITE_ERROR_BAD_PARAMETER},
        {kStreamArg, "unknown stream", [&](SweepArgs& a) { a.mStream = never; },
         VR_SUITE_ERROR_INVALID_ID},
        {kStreamArg, "a clip for a stream", [&](SweepArgs& a) { a.mStream = clipID; },
         VR_SUITE_ERROR_INVALID_ID},
        {kIndexArg, "index -1", [](SweepArgs& a) { a.mIndex = -1; }, VR_SUITE_ERROR_BAD_PARAMETER},
        {kIndexArg, "index 1000", [](SweepArgs& a) { a.mIndex = 1000; },
         VR_SUITE_ERROR_BAD_PARAMETER},
        {kOutArg, "null out", [](SweepArgs& a) { a.mOut = nullptr; }, VR_SUITE_ERROR_BAD_PARAMETER},
        {kTimeArg, "null time", [](SweepArgs& a) { a.mTime = nullptr; },
         VR_SUITE_ERROR_BAD_PARAMETER},
        {kTimeArg, "negative time", [&](SweepArgs& a) { a.mTime = &badTime; },
         VR_SUITE_ERROR_BAD_PARAMETER},
        {kSizeArg, "width 0", [](SweepArgs& a) { a.mWidth = 0; }, VR_SUITE_ERROR_BAD_PARAMETER},
        {kRatioArg, "ratio 0", [](SweepArgs& a) { a.mRatio = 0; }, VR_SUITE_ERROR_BAD_PARAMETER},
    };
    const std::size_t live = VF::GetLiveOvPixCount();
    EXPECT_GT(RunSuiteSweep<SweepArgs>(entries, bad, makeValid), 40);
    EXPECT_EQ(VF::GetLiveOvPixCount(), live);
}

} // namespace
} // namespace vrtest
