/*
 * Tests the static helpers of ML::CutlistRenderer. The helpers map a cutlist time to a producer
 * and a node-local time, give frame hashes, render through the shared frame cache and give cached
 * black frames outside segments. They also conform frames to the output format and size, and
 * collect node prefetches. The fixture builds one producer, a node over it and a one-segment
 * cutlist in which frame time 1500 maps to node time 500. Its params give an 8x4 request against a
 * 16x8 full frame at quality 4. Fields initialise in declaration order: the node needs the
 * producer and the cutlist needs the node.
 */
#include "ML/CutlistRenderer.h"

#include "TestCutlists.h"
#include "TestFrames.h"
#include "TestNode.h"
#include "TestPrefetch.h"
#include "TestProducer.h"
#include "VF/SharedVideoFrameCache.h"

#include <gtest/gtest.h>

using namespace vrtest;
using mvxmediatypes::TickTime;

namespace
{

constexpr auto kBGRA = mvxmediatypes::kPixelFormat_BGRA_4444_8u;
constexpr auto kVUYA = mvxmediatypes::kPixelFormat_VUYA_4444_8u;

class CutlistRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cache is process-wide; clearing it stops an earlier test's frame under the same hash
        // from answering the first Render(false) below.
        VF::SharedVideoFrameCache::Clear();
        // The 16x8 full frame is twice the 8x4 request from MakeParams, so a frame covering the
        // full frame has to be scaled down to conform.
        mParams.mFullFrameWidth = 16;
        mParams.mFullFrameHeight = 8;
        mParams.mQuality = 4;
    }

    FrameRef Render(bool inInsertIntoCache)
    {
        // Renders at 10 ticks with BGRA as the only acceptable format; Render(false) still reads
        // the cache but stores nothing, as the cache test shows.
        return ML::CutlistRenderer::RenderFrameFromCutlist(
            mProducer, mParams, MF::FrameTime(TickTime::TicksToTime(10)), mBGRA, inInsertIntoCache);
    }
    FrameRef Conform(const FrameRef& inFrame, mvxmediatypes::PixelFormat inPreferred,
                     const std::vector<mvxmediatypes::PixelFormat>& inAcceptable)
    {
        return ML::CutlistRenderer::ConformFrameToOutput(inFrame, mParams, inPreferred,
                                                         inAcceptable);
    }
    bool Conforms(const FrameRef& inFrame)
    {
        return ML::CutlistRenderer::FrameAlreadyConformsToOutput(inFrame, mParams);
    }

    QRT::InterfaceRef<TestProducer> mProducer = QRT::Allocated<TestProducer>::CreateInstance();
    QRT::InterfaceRef<TestNode> mNode = NewNode(mProducer);
    const CutlistRef mCutlistRef = OneSegment(mNode, 1000, 2000);
    ML::CutlistRenderParams mParams = MakeParams(8, 4);
    const std::vector<mvxmediatypes::PixelFormat> mBGRA{kBGRA};
};

TEST_F(CutlistRendererTest, SegmentGivesProducerNodeTimeAndHashAndOutsideOneCachedBlackFrame)
{
    QRT::InterfaceRef<ML::IRenderableNodeProducer> producer;
    MF::FrameTime local;
    QRT::Guid hash;
    // Inside the segment: 1500 - 1000 gives node time 500, and the hash is the producer's own.
    mParams.SetFrameTime(MF::FrameTime(TickTime::TicksToTime(1500)));
    ASSERT_EQ(ML::CutlistRenderer::GetProducerForCutlist(mCutlistRef, mParams, producer, local), 0);
    EXPECT_EQ(producer.Get(), static_cast<ML::IRenderableNodeProducer*>(mProducer.Get()));
    EXPECT_EQ(local, MF::FrameTime(TickTime::TicksToTime(500)));
    ASSERT_EQ(ML::CutlistRenderer::GetCutlistFrameHash(hash, mCutlistRef, mParams), 0);
    EXPECT_EQ(hash, mProducer->mHash);

    mParams.SetFrameTime(MF::FrameTime(TickTime::TicksToTime(5000)));
    // Outside every segment the lookup still succeeds (status 0) but gives no producer.
    ASSERT_EQ(ML::CutlistRenderer::GetProducerForCutlist(mCutlistRef, mParams, producer, local), 0);
    EXPECT_FALSE(producer);
    const auto first =
        ML::CutlistRenderer::RenderFrameFromCutlist(producer, mParams, local, mBGRA, true);
    // With no producer the render is the black frame, and inserting makes it the same object
    // GetBlackFrame hands out.
    EXPECT_EQ(first, ML::CutlistRenderer::GetBlackFrame(mParams));
    ASSERT_TRUE(IsFilledWith(first, {0, 0, 0, 0}));

    ASSERT_EQ(ML::CutlistRenderer::GetCutlistFrameHash(hash, mCutlistRef, mParams), 0);
    EXPECT_EQ(hash, ML::CutlistRenderer::GetBlackFrameHash(mParams));
    // Y'CbCr black is video-range black with neutral chroma (V, U, Y, A).
    mParams.mPixelFormat = mvxmediatypes::kPixelFormat_VUYA_4444_8u;
    // Black depends on pixel format: BGRA black is all zeros, VUYA black is (128, 128, 16, 0).
    EXPECT_TRUE(IsFilledWith(ML::CutlistRenderer::GetBlackFrame(mParams), {128, 128, 16, 0}));

    const CutlistRef failing = QRT::Allocated<FailingCutlist>::CreateInstance();
    // A cutlist's own lookup failure comes back as the status, while a null cutlist throws
    // instead.
    EXPECT_EQ(ML::CutlistRenderer::GetProducerForCutlist(failing, mParams, producer, local),
              kLookupFailure);
    EXPECT_THROW(ML::CutlistRenderer::GetProducerForCutlist({}, mParams, producer, local),
                 QRT::NullInterfaceException);
}

TEST_F(CutlistRendererTest, CacheServesInsertedFrameOnlyWhenAskedToInsertAndNeverUnderNilHash)
{
    const auto uncached = Render(false);
    ASSERT_TRUE(uncached);
    // Render(false) stored nothing, so this call produces again; the produce count of 2 confirms
    // both renders ran.
    const auto produced = Render(true);
    EXPECT_NE(produced, uncached);
    EXPECT_EQ(Render(false), produced);
    EXPECT_EQ(mProducer->mProduceCount.load(), 2);
    // A failed render (of another hash) gives no frame.
    mProducer->mHash = QRT::Guid("{11111111-2222-3333-4444-666666666666}");
    mProducer->mFailure = ProducerFailure::kStatus;
    EXPECT_FALSE(Render(true));

    // A nil frame hash is neither looked up nor cached: the cache's own
    // contracts refuse a nil key; its counters show that nothing was tried.
    mProducer->mFailure = ProducerFailure::kNone;
    mProducer->mHash = QRT::Guid();
    const VF::FrameCacheStatistics before = VF::SharedVideoFrameCache::GetStatistics();
    FrameRef frames[2];
    for (FrameRef& frame : frames)
        ASSERT_NO_THROW(frame = Render(true));
    // Distinct frames from two renders under a nil hash show neither was served from the cache.
    EXPECT_NE(frames[0], frames[1]);
    const VF::FrameCacheStatistics after = VF::SharedVideoFrameCache::GetStatistics();
    // Sums are compared so the check holds whichever counter a lookup or insertion would have
    // touched.
    EXPECT_EQ(after.mHits + after.mMisses, before.mHits + before.mMisses);
    EXPECT_EQ(after.mInsertions + after.mRefused, before.mInsertions + before.mRefused);
}

TEST_F(CutlistRendererTest, ConformingConvertsOnlyWhereNeededAndFitsFullFramesToTheRequest)
{
    const auto vuya = MakeFrame(8, 4, kVUYA);
    // The field type is set so the check below can show it survives a format conversion.
    vuya->SetFieldType(mvxmediatypes::kFieldType_UpperFirst);
    // The frame's own format is acceptable: no conversion.
    EXPECT_EQ(Conform(vuya, kVUYA, {kBGRA, kVUYA}), vuya);
    const auto converted = Conform(vuya, kBGRA, mBGRA);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->GetPixelFormat(), kBGRA);
    EXPECT_EQ(converted->GetFieldType(), mvxmediatypes::kFieldType_UpperFirst);
    // An empty frame conforms to an empty result rather than throwing.
    EXPECT_FALSE(Conform({}, mvxmediatypes::kPixelFormat_Any, mBGRA));

    // 16-bit frames are not addressable by the image renderer; conforming
    // goes through the frame library's staged copy (16u stores v * 257).
    const auto deep = MakeFrame(8, 4, mvxmediatypes::kPixelFormat_BGRA_4444_16u);
    ASSERT_TRUE(deep);
    // Each row has 8 pixels of 4 channels, 32 values; rows are addressed by GetRowBytes since they
    // may be padded. For example 250 * 257 = 64250, which converts back to 250 in 8 bits.
    for (int y = 0; y < 4; ++y)
    {
        auto* row = reinterpret_cast<std::uint16_t*>(
            static_cast<std::uint8_t*>(deep->GetWritableBaseAddress()) + y * deep->GetRowBytes());
        for (int i = 0; i < 32; ++i)
            row[i] = static_cast<std::uint16_t>(Bgra{10, 128, 250, 255}[i % 4] * 257);
    }
    EXPECT_TRUE(IsFilledWith(Conform(deep, kBGRA, mBGRA), {10, 128, 250, 255}));

    // Full-frame rendering is conformed to the requested size.
    const auto full = MakeFrame(16, 8, kVUYA);
    full->SetFullFrameRect(QRT::ParamRect(0, 0, 16, 8));
    // The frame's full-frame rect equals the params' 16x8 full frame, so the requested 8x4 size
    // applies and conforming scales to it.
    EXPECT_TRUE(ML::CutlistRenderer::UseRequestedSize(full, mParams));
    EXPECT_EQ(Conform(full, kBGRA, mBGRA)->GetBounds(), QRT::ParamRect(0, 0, 8, 4));
    // Without a full-frame rect the frame is not treated as full-frame rendering.
    EXPECT_FALSE(ML::CutlistRenderer::UseRequestedSize(MakeFrame(16, 8, kVUYA), mParams));
    // A full frame already at the requested size keeps its own.
    const auto exact = MakeFrame(8, 4, kVUYA);
    exact->SetFullFrameRect(QRT::ParamRect(0, 0, 8, 4));
    EXPECT_FALSE(ML::CutlistRenderer::UseRequestedSize(exact, mParams));
}

TEST_F(CutlistRendererTest, FrameConformsByBoundsRatioFullFrameAndFieldUse)
{
    // An interlaced frame serves a progressive request only for one field
    // or below quality 3.
    auto frame = MakeFrame(8, 4);
    frame->SetFieldType(mvxmediatypes::kFieldType_UpperFirst);
    mParams.mQuality = 3;
    // An upper-first frame against a progressive request at quality 3 does not conform unless a
    // single field is asked for.
    EXPECT_FALSE(Conforms(frame));
    mParams.mSingleField = 1;
    EXPECT_TRUE(Conforms(frame));
    mParams.mQuality = 2;
    mParams.mSingleField = 0;
    EXPECT_TRUE(Conforms(frame));
    frame->SetOriginOffset(1, 1);
    // A nonzero origin offset breaks conformance even where the field rules pass.
    EXPECT_FALSE(Conforms(frame));

    auto large = MakeFrame(16, 8);
    EXPECT_FALSE(Conforms(large));
    large->SetFullFrameRect(QRT::ParamRect(0, 0, 16, 8));
    // A 16x8 frame conforms only when marked as covering the full frame, and only while the pixel
    // aspect ratio matches.
    EXPECT_TRUE(Conforms(large));
    mParams.mPixelAspectRatio = mvxmediatypes::kPixelAspectRatio_D1PAL;
    EXPECT_FALSE(Conforms(large));
}

TEST_F(CutlistRendererTest, CollectPrefetchesAsksNodeForLocalRange)
{
    mNode->mPrefetch = QRT::Allocated<TestPrefetch>::CreateInstance();
    // The two times 1700 and 1600 map to the node range 600 to 700.
    mParams.SetFrameTime(MF::FrameTime(TickTime::TicksToTime(1700), TickTime::TicksToTime(1600)));
    ML::RenderableNodePrefetchList list;
    ASSERT_EQ(ML::CutlistRenderer::CollectCutlistPrefetches(mCutlistRef, mParams, list), 0);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(mNode->PrefetchRanges(), std::vector{MF::TickTimeRange(TickTime::TicksToTime(600),
                                                                     TickTime::TicksToTime(700))});
    // Unlike GetProducerForCutlist, a null cutlist here returns 0 instead of throwing.
    EXPECT_EQ(ML::CutlistRenderer::CollectCutlistPrefetches({}, mParams, list), 0);
    // Outside the segments there is no node to ask.
    mParams.SetFrameTime(MF::FrameTime(TickTime::TicksToTime(5000)));
    EXPECT_EQ(ML::CutlistRenderer::CollectCutlistPrefetches(mCutlistRef, mParams, list), 0);
    // The list is not cleared: nothing is added outside the segments, so it keeps its one entry.
    EXPECT_EQ(list.size(), 1u);
}

} // namespace
