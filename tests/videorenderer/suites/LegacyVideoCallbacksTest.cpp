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
#include <functional>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;

constexpr mt::FrameRate kRate = mt::kFrameRate_Video25;
constexpr std::uint32_t kRed = 0xFFE01020u;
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
        const auto red =
            vrtest::OneSegment(ML::CreateSolidColorNode(kRed), 0, 5 * kRate.GetTicksPerFrame());
        auto main = ML::CreateMutableCutlist(QRT::ImmutableString::CreateStatic("legacy"));
        main->AddSegment(mt::kTime_Zero, mt::TickTime::FromFrame(5, kRate), mt::kTime_Zero,
                         ML::CreateSolidColorNode(kRed));
        main->AddSegment(mt::TickTime::FromFrame(5, kRate), mt::TickTime::FromFrame(10, kRate),
                         mt::kTime_Zero, ML::CreateSolidColorNode(kGreen));
        main->MakeImmutable();
        mProvider->SetCutlists({}, {QRT::InterfaceRef<MF::IRenderableCutlist>(main), red,
                                    vrtest::OneSegment(ML::CreateSolidColorNode(kBlue))});
        mTimeline = ML::CreateTimelineSuiteObject();
        mTimeline->SetCutlistProvider(QRT::InterfaceRef<MF::IRenderableCutlistProvider>(mProvider),
                                      kRate);
        mTimelineID = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mTimeline));
        mEmptyTimeline = ML::CreateTimelineSuiteObject();
        mEmptyTimelineID =
            ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mEmptyTimeline));
    }
    void TearDown() override
    {
        ML::RemoveIDFromInstanceIDMap(mTimelineID);
        ML::RemoveIDFromInstanceIDMap(mEmptyTimelineID);
        ML::VideoRenderer::Shutdown();
    }

    int32_t RenderSequence(int32_t inID, int32_t inTime, PluginFrame* outImage,
                           const uint32_t* inFormats = &kBGRA, int32_t inCount = 1,
                           int32_t inNumerator = 1, int32_t inFlag = 1)
    {
        return At<PluginRenderSequenceFrameToNewImageFunction>(112)(
            inID, inTime, outImage, &kRect, inFormats, inCount, inNumerator, 1, inFlag);
    }

    QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
    QRT::InterfaceRef<ML::ITimelineSuiteObject> mTimeline, mEmptyTimeline;
    std::int32_t mTimelineID = 0, mEmptyTimelineID = 0;
};

TEST_F(LegacyVideoCallbacksTest, BadArgumentsAnswerTheirStatusAndLeaveTheImageAlone)
{
    const uint32_t unknownFormat = 0x21212121u;
    PluginFrameRecord record{};
    PluginRect bounds{};
    int32_t numerator = 0, denominator = 0;
    const auto intoImage = At<PluginRenderStreamFrameIntoImageFunction>(16);
    const auto boundsOf = At<PluginGetStreamBoundsAndAspectFunction>(120);
    const auto streamToNew = At<PluginRenderStreamFrameToNewImageFunction>(128);
    const struct
    {
        const char* mName;
        std::function<int32_t(PluginFrame*)> mCall;
        int32_t mExpected;
    } cases[] = {
        {"sequence, timeline 0", [&](PluginFrame* o) { return RenderSequence(0, 0, o); }, -1},
        {"sequence, no formats",
         [&](PluginFrame* o) { return RenderSequence(mTimelineID, 0, o, &kBGRA, 0); }, -1},
        {"sequence, zero ratio",
         [&](PluginFrame* o) { return RenderSequence(mTimelineID, 0, o, &kBGRA, 1, 0); },
         PLUGIN_VIDEO_BAD_ARGUMENT},
        {"sequence, no out handle",
         [&](PluginFrame*) { return RenderSequence(mTimelineID, 0, nullptr); },
         PLUGIN_VIDEO_BAD_ARGUMENT},
        {"sequence, unknown ID",
         [&](PluginFrame* o) { return RenderSequence(mTimelineID + 1000, 0, o); }, -1},
        {"sequence, timeline without sequence",
         [&](PluginFrame* o) { return RenderSequence(mEmptyTimelineID, 0, o); }, -1},
        {"sequence, unknown format",
         [&](PluginFrame* o) { return RenderSequence(mTimelineID, 0, o, &unknownFormat); },
         static_cast<int32_t>(0x80000003u)},
        {"stream to new, no formats",
         [&](PluginFrame* o) { return streamToNew(0, o, &kRect, &kBGRA, 0, 1, 1, mTimelineID); },
         -1},
        {"stream to new, zero ratio",
         [&](PluginFrame* o) { return streamToNew(0, o, &kRect, &kBGRA, 1, 1, 0, mTimelineID); },
         PLUGIN_VIDEO_BAD_ARGUMENT},
        {"stream to new, a timeline is no stream",
         [&](PluginFrame* o) { return streamToNew(0, o, &kRect, &kBGRA, 1, 1, 1, mTimelineID); },
         PLUGIN_VIDEO_NOT_USABLE},
        {"into image, no image",
         [&](PluginFrame*) { return intoImage(0, nullptr, &kRect, 0, mTimelineID); },
         PLUGIN_VIDEO_BAD_ARGUMENT},
        {"into image, a timeline is no stream",
         [&](PluginFrame*) { return intoImage(0, &record, &kRect, 1, mTimelineID); },
         PLUGIN_VIDEO_NOT_USABLE},
        {"bounds, no out ratio",
         [&](PluginFrame*) { return boundsOf(mTimelineID, &bounds, &numerator, nullptr); },
         PLUGIN_VIDEO_BAD_ARGUMENT},
        {"bounds, a timeline is no stream",
         [&](PluginFrame*) { return boundsOf(mTimelineID, &bounds, &numerator, &denominator); },
         PLUGIN_VIDEO_NOT_USABLE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        PluginFrame image = &record;
        EXPECT_EQ(c.mCall(&image), c.mExpected);
        EXPECT_EQ(image, &record);
    }
}

TEST_F(LegacyVideoCallbacksTest, SequenceFramesRenderIntoNewImages)
{
    const struct
    {
        int32_t mTime, mFlag;
        std::uint32_t mPixel;
    } cases[] = {
        {2, 1, kRed},   // the main cutlist
        {7, 1, kGreen}, // its second segment
        {2, 0, kBlue},  // without the flag, the third cutlist
    };
    const PluginFrameSuite& frames = *ML::GetPluginSuitePtr()->mFrameSuite;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mTime * 10 + c.mFlag);
        PluginFrame image = nullptr;
        ASSERT_EQ(RenderSequence(mTimelineID, c.mTime, &image, &kBGRA, 1, 1, c.mFlag),
                  PLUGIN_VIDEO_OK);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->mRight - image->mLeft, kRect.mRight);
        EXPECT_EQ(image->mBottom - image->mTop, kRect.mBottom);
        EXPECT_EQ(image->mPixelFormat, kBGRA);
        const auto* pixel = static_cast<const std::uint8_t*>(image->mPixels);
        EXPECT_EQ(std::uint32_t{pixel[3]} << 24 | std::uint32_t{pixel[2]} << 16 |
                      std::uint32_t{pixel[1]} << 8 | pixel[0],
                  c.mPixel);
        EXPECT_EQ(frames.DisposeFrame(image), PLUGIN_SUITE_OK);
    }
}

} // namespace
