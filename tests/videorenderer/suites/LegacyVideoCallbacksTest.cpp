// The legacy video callbacks as an older plug-in reaches them: the packed
// table and block layouts, the legacy time base, every callback's argument
// checks through the block's byte offsets, sequence renders into new images,
// and the install that puts back what it replaced.

#include "suites/LegacyVideoCallbacks.h"

#include "BE/CutlistProvider.h"
#include "ML/RenderableNodes.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/PluginSuitePtr.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "TestCutlists.h"
#include "VF/SDKPixelFormat.h"
#include "VF/SharedVideoFrameCache.h"

#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;

constexpr mt::FrameRate kRate = mt::kFrameRate_Video25;
constexpr std::uint32_t kGreen = 0xFF20C040u;
constexpr std::uint32_t kBlue = 0xFF1030F0u;
const std::uint32_t kBGRA = VF::kOvPixelFormat_BGRA_4444_8u;
const PluginRect kRect{0, 0, 6, 4};

// The function pointer at inOffset of the host's block, read as raw bytes
// the way a plug-in built against an older table does.
template <class Function>
Function At(std::size_t inOffset)
{
    const auto* table = reinterpret_cast<const unsigned char*>(ML::GetPluginSuitePtr());
    const unsigned char* block = nullptr;
    std::memcpy(&block, table + 36, sizeof(block));
    Function function = nullptr;
    std::memcpy(&function, block + inOffset, sizeof(function));
    return function;
}

TEST(LegacyVideoCallbacks, TableAndBlockFieldsSitAtTheirOffsets)
{
    const std::size_t fields[][2] = {
        {offsetof(PluginSuites, mVersion), 0},
        {offsetof(PluginSuites, mBasicSuite), 8},
        {offsetof(PluginSuites, mFrameSuite), 16},
        {offsetof(PluginSuites, mTimelineSuite), 24},
        {offsetof(PluginSuites, mVideoCallbacks), 36},
        {sizeof(PluginSuites), 44},
        {offsetof(PluginVideoCallbacks, mRenderStreamFrameIntoImage), 16},
        {offsetof(PluginVideoCallbacks, mRenderSequenceFrameToNewImage), 112},
        {offsetof(PluginVideoCallbacks, mGetStreamBoundsAndAspect), 120},
        {offsetof(PluginVideoCallbacks, mRenderStreamFrameToNewImage), 128},
        {sizeof(PluginVideoCallbacks), 136},
    };
    for (std::size_t row = 0; row < std::size(fields); ++row)
        EXPECT_EQ(fields[row][0], fields[row][1]) << "row " << row;
}

TEST(LegacyVideoCallbacks, FrameRatesBecomeTimeBasesAndTimesFrames)
{
    const struct
    {
        mt::FrameRate mRate;
        std::int32_t mTBRate, mSampleSize, mTime;
        std::int64_t mFrame; // -1: kTime_Zero
    } cases[] = {
        {mt::kFrameRate_Video2997, 30000, 1001, 2 * 1001 + 1000, 2},
        {mt::kFrameRate_Video2398, 24000, 1001, 1000, 0},
        {mt::kFrameRate_Video25, 25, 1, 7, 7},
        {mt::kFrameRate_Zero, 0, 0, 5, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mRate.GetTicksPerFrame());
        const ML::TimeBaseRecord timeBase = ML::ConvertFrameRateToTDB(c.mRate);
        EXPECT_EQ(timeBase.mRate, c.mTBRate);
        EXPECT_EQ(timeBase.mSampleSize, c.mSampleSize);
        EXPECT_EQ(ML::LegacyTimeToTickTime(c.mTime, c.mRate),
                  c.mFrame < 0 ? mt::kTime_Zero : mt::TickTime::FromFrame(c.mFrame, c.mRate));
    }
}

TEST(LegacyVideoCallbacks, InstallPutsBackWhatItReplacedAndSkipsAMissingBlock)
{
    auto previous = [](int32_t, PluginRect*, int32_t*, int32_t*) -> int32_t { return 7; };
    PluginVideoCallbacks block{};
    block.mGetStreamBoundsAndAspect = previous;
    const PluginSuites withBlock{1, 0, nullptr, nullptr, nullptr, 0, &block};
    const PluginSuites withoutBlock{1, 0, nullptr, nullptr, nullptr, 0, nullptr};
    const PluginVideoCallbacks ours = ML::GetLegacyVideoCallbacks();

    ML::InstallLegacyVideoCallbacks(&withoutBlock);
    ML::InstallLegacyVideoCallbacks(&withBlock);
    EXPECT_EQ(block.mRenderStreamFrameIntoImage, ours.mRenderStreamFrameIntoImage);
    EXPECT_EQ(block.mRenderSequenceFrameToNewImage, ours.mRenderSequenceFrameToNewImage);
    EXPECT_EQ(block.mGetStreamBoundsAndAspect, ours.mGetStreamBoundsAndAspect);
    EXPECT_EQ(block.mRenderStreamFrameToNewImage, ours.mRenderStreamFrameToNewImage);
    ML::RemoveLegacyVideoCallbacks();
    EXPECT_EQ(block.mGetStreamBoundsAndAspect, +previous);
    EXPECT_EQ(block.mRenderStreamFrameIntoImage, nullptr);
    EXPECT_EQ(block.mRenderSequenceFrameToNewImage, nullptr);
    EXPECT_EQ(block.mRenderStreamFrameToNewImage, nullptr);
}

class LegacyVideoCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ML::VideoRenderer::Initialize();
        VF::SharedVideoFrameCache::Clear();
        BE::CutlistProviderSettings settings;
        settings.mRight = 8;
        settings.mBottom = 4;
        settings.mFrameRate = kRate;
        mProvider = BE::CreateCutlistProvider(settings);
        // Main: green from frame 5 to 10 (nothing before); third: blue.
        const std::int64_t frame = kRate.GetTicksPerFrame();
        mProvider->SetCutlists(
            {}, {vrtest::OneSegment(ML::CreateSolidColorNode(kGreen), 5 * frame, 10 * frame),
                 {},
                 vrtest::OneSegment(ML::CreateSolidColorNode(kBlue))});
        mTimeline = ML::CreateTimelineSuiteObject();
        mTimeline->SetCutlistProvider(QRT::InterfaceRef<MF::IRenderableCutlistProvider>(mProvider),
                                      kRate);
        mTimelineID = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mTimeline));
        mEmptyID =
            ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mEmptyTimeline));
    }
    void TearDown() override
    {
        ML::RemoveIDFromInstanceIDMap(mTimelineID);
        ML::RemoveIDFromInstanceIDMap(mEmptyID);
        ML::VideoRenderer::Shutdown();
    }

    QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
    QRT::InterfaceRef<ML::ITimelineSuiteObject> mTimeline,
        mEmptyTimeline = ML::CreateTimelineSuiteObject();
    std::int32_t mTimelineID = 0, mEmptyID = 0;
};

TEST_F(LegacyVideoCallbacksTest, SequenceRendersAndBadArgumentsLeaveTheImageAlone)
{
    const auto render = At<PluginRenderSequenceFrameToNewImageFunction>(112);
    const std::uint32_t unknownFormat = 0x21212121u;
    const struct
    {
        const char* mName;
        int32_t mID, mTime, mCount, mNumerator, mFlag;
        const std::uint32_t* mFormat;
        bool mOut;
        int32_t mExpected;
        std::uint32_t mPixel; // of a rendered image
    } cases[] = {
        {"main cutlist", mTimelineID, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_OK, kGreen},
        {"third cutlist", mTimelineID, 2, 1, 1, 0, &kBGRA, true, PLUGIN_VIDEO_OK, kBlue},
        {"a gap is black", mTimelineID, 2, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_OK, 0xFF000000u},
        {"timeline 0", 0, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_FAILED, 0},
        {"no formats", mTimelineID, 7, 0, 1, 1, &kBGRA, true, PLUGIN_VIDEO_FAILED, 0},
        {"zero ratio", mTimelineID, 7, 1, 0, 1, &kBGRA, true, PLUGIN_VIDEO_BAD_ARGUMENT, 0},
        {"no out handle", mTimelineID, 7, 1, 1, 1, &kBGRA, false, PLUGIN_VIDEO_BAD_ARGUMENT, 0},
        {"unknown ID", mTimelineID + 99, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_FAILED, 0},
        {"no sequence", mEmptyID, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_FAILED, 0},
        {"unknown format", mTimelineID, 7, 1, 1, 1, &unknownFormat, true,
         static_cast<int32_t>(0x80000003u), 0},
    };
    PluginFrameRecord record{};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        PluginFrame image = &record;
        ASSERT_EQ(render(c.mID, c.mTime, c.mOut ? &image : nullptr, &kRect, c.mFormat, c.mCount,
                         c.mNumerator, 1, c.mFlag),
                  c.mExpected);
        if (c.mExpected != PLUGIN_VIDEO_OK)
        {
            EXPECT_EQ(image, &record);
            continue;
        }
        EXPECT_EQ(image->mRight - image->mLeft, kRect.mRight);
        EXPECT_EQ(image->mBottom - image->mTop, kRect.mBottom);
        EXPECT_EQ(image->mPixelFormat, kBGRA);
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, image->mPixels, sizeof(pixel));
        EXPECT_EQ(pixel, c.mPixel);
        EXPECT_EQ(ML::GetPluginSuitePtr()->mFrameSuite->DisposeFrame(image), PLUGIN_SUITE_OK);
    }
}

// Stream IDs lead to no stream yet: each stream callback checks its
// arguments, then answers PLUGIN_VIDEO_NOT_USABLE (a timeline is no stream).
TEST_F(LegacyVideoCallbacksTest, StreamCallbacksCheckArgumentsAndFindNoStream)
{
    PluginFrameRecord record{};
    PluginFrame image = &record;
    PluginRect bounds{};
    int32_t ratio = 0;
    const auto intoImage = At<PluginRenderStreamFrameIntoImageFunction>(16);
    const auto boundsOf = At<PluginGetStreamBoundsAndAspectFunction>(120);
    const auto toNew = At<PluginRenderStreamFrameToNewImageFunction>(128);
    const int32_t id = mTimelineID;
    const int32_t cases[][2] = {
        {toNew(0, &image, &kRect, &kBGRA, 0, 1, 1, id), PLUGIN_VIDEO_FAILED},
        {toNew(0, &image, &kRect, &kBGRA, 1, 1, 0, id), PLUGIN_VIDEO_BAD_ARGUMENT},
        {toNew(0, nullptr, &kRect, &kBGRA, 1, 1, 1, id), PLUGIN_VIDEO_BAD_ARGUMENT},
        {toNew(0, &image, &kRect, &kBGRA, 1, 1, 1, id), PLUGIN_VIDEO_NOT_USABLE},
        {intoImage(0, nullptr, &kRect, 0, id), PLUGIN_VIDEO_BAD_ARGUMENT},
        {intoImage(0, &record, &kRect, 1, id), PLUGIN_VIDEO_NOT_USABLE},
        {boundsOf(id, &bounds, &ratio, nullptr), PLUGIN_VIDEO_BAD_ARGUMENT},
        {boundsOf(id, &bounds, &ratio, &ratio), PLUGIN_VIDEO_NOT_USABLE},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row)
        EXPECT_EQ(cases[row][0], cases[row][1]) << "row " << row;
    EXPECT_EQ(image, &record);
}

} // namespace
