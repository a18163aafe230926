// The legacy video callbacks as an older plug-in reaches them: the packed
// table and block layouts, the legacy time base, every callback's argument
// checks through the block's byte offsets, sequence and stream renders into
// new and held images, stream bounds, and the install that puts back what it
// replaced. The host's own clip streams are rendered through the table by the
// legacy stills sample (ClipSamplesTest).

#include "suites/LegacyVideoCallbacks.h"

#include "BE/CutlistProvider.h"
#include "ML/RenderableNodes.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/ClipSuiteObjects.h"
#include "PluginSupport/PluginSuitePtr.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "StreamDoubles.h"
#include "TestCutlists.h"
#include "TestFrames.h"
#include "VF/OvPix.h"
#include "VF/SDKPixelFormat.h"
#include "VF/SharedVideoFrameCache.h"
#include "VF/VideoFrame.h"

#include <cstddef>
#include <cstring>
#include <tuple>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;

// The 25 fps rate is used for the provider and the streams. The colours are 32-bit values compared
// with the first four bytes of a rendered BGRA pixel.
constexpr mt::FrameRate kRate = mt::kFrameRate_Video25;
constexpr std::uint32_t kGreen = 0xFF20C040u;
constexpr std::uint32_t kBlue = 0xFF1030F0u;
const std::uint32_t kBGRA = VF::kOvPixelFormat_BGRA_4444_8u;
// Every render asks for this 6x4 rectangle at the origin.
const PluginRect kRect{0, 0, 6, 4};

// The function pointer at inOffset of the host's block, read as raw bytes
// the way a plug-in built against an older table does.
template <class Function>
Function At(std::size_t inOffset)
{
    // The block pointer is copied from byte 36 of the suite table instead of being read through
    // the struct, as a plug-in that knows only offsets would read it. memcpy sidesteps alignment
    // in the packed layout.
    const auto* table = reinterpret_cast<const unsigned char*>(ML::GetPluginSuitePtr());
    const unsigned char* block = nullptr;
    std::memcpy(&block, table + 36, sizeof(block));
    Function function = nullptr;
    // The offset is not checked against the 136-byte block size; each caller passes one of the
    // block's callback offsets.
    std::memcpy(&function, block + inOffset, sizeof(function));
    return function;
}

// At() reads the block and the callbacks at their byte offsets; the sizes
// are those an older plug-in was built with.
static_assert(sizeof(PluginSuites) == 44 && sizeof(PluginVideoCallbacks) == 136);

TEST(LegacyVideoCallbacks, FrameRatesBecomeTimeBasesAndTimesFrames)
{
    // Each row holds a frame rate, the time base rate and sample size expected, a legacy time, and
    // the frame expected (-1 meaning kTime_Zero). At 29.97 fps, 3002 over a sample size of 1001
    // truncates to frame 2. At 23.976 fps, 1000 is under one sample, so it gives frame 0. A zero
    // rate gives 0/0 and kTime_Zero.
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
        // The trace shows the row's ticks per frame.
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
    // Stands for the callback the block held before the install; returning 7 only makes it a
    // distinct function.
    auto previous = [](int32_t, PluginRect*, int32_t*, int32_t*) -> int32_t { return 7; };
    PluginVideoCallbacks block{};
    block.mGetStreamBoundsAndAspect = previous;
    // The last member, at byte 36 of the packed table, is the video block pointer, so one table
    // has a block and the other has none.
    const PluginSuites withBlock{1, 0, nullptr, nullptr, nullptr, 0, &block};
    const PluginSuites withoutBlock{1, 0, nullptr, nullptr, nullptr, 0, nullptr};
    const PluginVideoCallbacks ours = ML::GetLegacyVideoCallbacks();

    // Installing over a table without a block must do nothing. The second install must overwrite
    // all 136 bytes of the block with the host's callbacks.
    ML::InstallLegacyVideoCallbacks(&withoutBlock);
    ML::InstallLegacyVideoCallbacks(&withBlock);
    EXPECT_EQ(std::memcmp(&block, &ours, sizeof(block)), 0);
    // Removal must restore the block exactly: the one member that was set, with every other byte
    // zero.
    ML::RemoveLegacyVideoCallbacks();
    PluginVideoCallbacks restored{};
    restored.mGetStreamBoundsAndAspect = previous;
    EXPECT_EQ(std::memcmp(&block, &restored, sizeof(block)), 0);
}

class LegacyVideoCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ML::VideoRenderer::Initialize();
        // Clearing the shared cache keeps frames left by earlier tests from answering these
        // renders.
        VF::SharedVideoFrameCache::Clear();
        mProvider = BE::CreateCutlistProvider({.mRight = 8, .mBottom = 4, .mFrameRate = kRate});
        // Main: green from frame 5 to 10 (nothing before); third: blue.
        const std::int64_t frame = kRate.GetTicksPerFrame();
        mProvider->SetCutlists(
            {}, {vrtest::OneSegment(ML::CreateSolidColorNode(kGreen), 5 * frame, 10 * frame),
                 {},
                 vrtest::OneSegment(ML::CreateSolidColorNode(kBlue))});
        mTimeline = ML::CreateTimelineSuiteObject();
        mTimeline->SetCutlistProvider(QRT::InterfaceRef<MF::IRenderableCutlistProvider>(mProvider),
                                      kRate);
        // Both timeline IDs are registered here and removed in TearDown. mEmptyID names a timeline
        // that was never given a cutlist provider.
        mTimelineID = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mTimeline));
        mEmptyID =
            ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mEmptyTimeline));
    }
    void TearDown() override
    {
        ML::RemoveIDFromInstanceIDMap(mTimelineID);
        ML::RemoveIDFromInstanceIDMap(mEmptyID);
        for (const std::int32_t id : mStreamIDs)
            ML::RemoveIDFromInstanceIDMap(id);
        // Every registered ID is removed before the renderer shuts down.
        ML::VideoRenderer::Shutdown();
    }

    // The ID of a stream object over a stream at inRate, at ratio 10:11, that
    // is a cutlist provider when inProvider is set: blue for frames 0 to 4,
    // green from frame 5 on.
    std::int32_t AddStream(mt::FrameRate inRate, bool inProvider)
    {
        auto provider =
            BE::CreateCutlistProvider({.mRight = 10,
                                       .mBottom = 5,
                                       .mPixelAspectRatio = mt::PixelAspectRatio(10, 11),
                                       .mFrameRate = inRate});
        // The frame length comes from kRate, not inRate, so the blue-to-green change sits at the
        // same tick for every stream, including one without a frame rate.
        const std::int64_t frame = kRate.GetTicksPerFrame();
        const vrtest::CutlistRef sealed =
            vrtest::SolidCutlist({{5 * frame, kBlue}, {1'000'000'000'000, kGreen}});
        provider->SetCutlists({}, {sealed, {}, sealed});
        const auto stream = QRT::Allocated<vrtest::ProviderStream>::Create<ML::ISuiteVideoStream>(
            inProvider ? provider : nullptr);
        auto object = ML::CreateVideoStreamWithSequenceFieldTypeSuiteObject();
        object->SetStream(QRT::Allocated<vrtest::StreamClip>::Create<ML::IClipSuiteObject>(stream),
                          mt::kFieldType_Progressive);
        // The object is kept in mStreams so it lives as long as its ID; the ID goes into
        // mStreamIDs for TearDown.
        mStreams.push_back(object);
        mStreamIDs.push_back(
            ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(object)));
        return mStreamIDs.back();
    }

    // The ID of another timeline object over the provider, in inContext
    // with importer track inTrack.
    std::int32_t AddTimeline(std::int32_t inContext, std::int32_t inTrack)
    {
        auto timeline = ML::CreateTimelineSuiteObject();
        timeline->SetCutlistProvider(QRT::InterfaceRef<MF::IRenderableCutlistProvider>(mProvider),
                                     kRate);
        timeline->SetCallingContext(inContext);
        timeline->SetImporterTrackIndex(inTrack);
        mTimelines.push_back(timeline);
        mStreamIDs.push_back(
            ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(timeline)));
        return mStreamIDs.back();
    }

    QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
    std::vector<QRT::InterfaceRef<ML::ITimelineSuiteObject>> mTimelines;
    std::vector<QRT::InterfaceRef<ML::VideoStreamWithSequenceFieldTypeSuiteObject>> mStreams;
    std::vector<std::int32_t> mStreamIDs;
    QRT::InterfaceRef<ML::ITimelineSuiteObject> mTimeline,
        mEmptyTimeline = ML::CreateTimelineSuiteObject();
    std::int32_t mTimelineID = 0, mEmptyID = 0;
};

TEST_F(LegacyVideoCallbacksTest, SequenceRendersAndBadArgumentsLeaveTheImageAlone)
{
    // The sequence render callback sits at byte 112 of the block.
    const auto render = At<PluginRenderSequenceFrameToNewImageFunction>(112);
    const std::uint32_t unknownFormat = 0x21212121u;
    const std::int32_t ownTrack = AddTimeline(ML::kTimelineContext_Importer, 0),
                       otherTrack = AddTimeline(ML::kTimelineContext_Importer, 2),
                       preview = AddTimeline(ML::kTimelineContext_CurrentPreview, -1);
    // Each row holds an ID, a legacy time, a format count, a ratio numerator, a flag choosing the
    // cutlist (1 for main, 0 for third), a format, whether an out handle is given, the status
    // expected and the first pixel expected. At time 7, main gives green because 5 <= 7 < 10; at
    // time 2, main is a gap and gives opaque black.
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
        {"no formats", mTimelineID, 7, 0, 1, 1, &kBGRA, true, PLUGIN_VIDEO_FAILED, 0},
        {"zero ratio", mTimelineID, 7, 1, 0, 1, &kBGRA, true, PLUGIN_VIDEO_BAD_ARGUMENT, 0},
        {"no out handle", mTimelineID, 7, 1, 1, 1, &kBGRA, false, PLUGIN_VIDEO_BAD_ARGUMENT, 0},
        {"unknown ID", mTimelineID + 99, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_FAILED, 0},
        {"no sequence", mEmptyID, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_FAILED, 0},
        // An importer's own track is an empty picture, not rendered; another
        // track renders; the current sequence a preview works for is none.
        {"importer's own track", ownTrack, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_OK, 0},
        {"importer's other track", otherTrack, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_OK, kGreen},
        {"preview context", preview, 7, 1, 1, 1, &kBGRA, true, PLUGIN_VIDEO_FAILED, 0},
        {"unknown format", mTimelineID, 7, 1, 1, 1, &unknownFormat, true,
         static_cast<int32_t>(0x80000003u), 0},
    };
    // The handle starts out pointing at this record, so a failing call that wrote it anyway is
    // caught.
    PluginFrameRecord record{};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        PluginFrame image = &record;
        // The arguments after the format are the format count, the ratio numerator and denominator
        // (always 1) and the cutlist flag.
        ASSERT_EQ(render(c.mID, c.mTime, c.mOut ? &image : nullptr, &kRect, c.mFormat, c.mCount,
                         c.mNumerator, 1, c.mFlag),
                  c.mExpected);
        if (c.mExpected != PLUGIN_VIDEO_OK)
        {
            EXPECT_EQ(image, &record);
            continue;
        }
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, image->mPixels, sizeof(pixel));
        // The width and height are taken from the image's edges and must be kRect's 6x4.
        EXPECT_EQ(std::tuple(image->mRight - image->mLeft, image->mBottom - image->mTop,
                             image->mPixelFormat, pixel),
                  std::tuple(kRect.mRight, kRect.mBottom, kBGRA, c.mPixel));
        // Each rendered image is disposed through the frame suite.
        EXPECT_EQ(ML::GetPluginSuitePtr()->mFrameSuite->DisposeFrame(image), PLUGIN_SUITE_OK);
    }
}

// Stream renders at 7 (legacy time at 25 fps): green; at 2, or at any time
// for a stream without a frame rate: blue. A timeline ID names no stream.
TEST_F(LegacyVideoCallbacksTest, StreamCallbacksRenderThroughTheStreamsProvider)
{
    // The stream callbacks sit at bytes 128 and 16. The into-image form takes the stream ID last
    // and no format list.
    const auto toNew = At<PluginRenderStreamFrameToNewImageFunction>(128);
    const auto intoImage = At<PluginRenderStreamFrameIntoImageFunction>(16);
    // at25 is a 25 fps provider stream, still a provider stream with no frame rate, and plain a
    // stream without a provider.
    const std::int32_t at25 = AddStream(kRate, true), still = AddStream(mt::kFrameRate_Zero, true),
                       plain = AddStream(kRate, false), timeline = mTimelineID;
    const struct
    {
        const char* mName;
        int32_t mID, mTime, mCount, mNumerator;
        bool mOut, mInto; // into an image the caller holds
        int32_t mExpected;
        std::uint32_t mPixel;
    } cases[] = {
        {"frame 7", at25, 7, 1, 1, true, false, PLUGIN_VIDEO_OK, kGreen},
        {"frame 2", at25, 2, 1, 1, true, false, PLUGIN_VIDEO_OK, kBlue},
        {"no frame rate", still, 7, 1, 1, true, false, PLUGIN_VIDEO_OK, kBlue},
        {"into: frame 7", at25, 7, 1, 1, true, true, PLUGIN_VIDEO_OK, kGreen},
        {"into: no frame rate", still, 7, 1, 1, true, true, PLUGIN_VIDEO_OK, kBlue},
        {"no formats", at25, 7, 0, 1, true, false, PLUGIN_VIDEO_FAILED, 0},
        {"zero ratio", at25, 7, 1, 0, true, false, PLUGIN_VIDEO_BAD_ARGUMENT, 0},
        {"no out handle", at25, 7, 1, 1, false, false, PLUGIN_VIDEO_BAD_ARGUMENT, 0},
        {"into: no image", at25, 7, 1, 1, false, true, PLUGIN_VIDEO_BAD_ARGUMENT, 0},
        {"no provider", plain, 7, 1, 1, true, false, PLUGIN_VIDEO_NOT_USABLE, 0},
        {"into: no provider", plain, 7, 1, 1, true, true, PLUGIN_VIDEO_NOT_USABLE, 0},
        {"a timeline", timeline, 7, 1, 1, true, false, PLUGIN_VIDEO_NOT_USABLE, 0},
        {"into: stream 0", 0, 7, 1, 1, true, true, PLUGIN_VIDEO_NOT_USABLE, 0},
    };
    PluginFrameRecord record{};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // The caller's own image: 3 x 2 and transparent (cleared).
        const auto heldImage =
            reinterpret_cast<PluginFrame>(VF::NewOvPixFromVideoFrame(vrtest::MakeFrame(3, 2)));
        PluginFrame image = &record;
        const int32_t status =
            c.mInto ? intoImage(c.mTime, c.mOut ? heldImage : nullptr, &kRect, 1, c.mID)
                    : toNew(c.mTime, c.mOut ? &image : nullptr, &kRect, &kBGRA, c.mCount,
                            c.mNumerator, 1, c.mID);
        EXPECT_EQ(status, c.mExpected);
        // A new image exists only when the to-new call succeeded. In that case the handle must
        // have moved off the record; otherwise it must still point at it.
        const bool newImage = !c.mInto && c.mExpected == PLUGIN_VIDEO_OK;
        EXPECT_EQ(image == &record, c.mInto || !newImage);
        const PluginFrame result = newImage ? image : heldImage;
        // The last pixel of the second row: the image is filled to its edge.
        std::uint32_t last = 0;
        // rowBytes + 4 * (width - 1) is the last 4-byte pixel of the second row. For the 3x2 held
        // image that is rowBytes + 8, so a 6x4 request still fills the held image to its edge.
        std::memcpy(&last,
                    static_cast<const unsigned char*>(result->mPixels) + result->mRowBytes +
                        4 * (result->mRight - result->mLeft - 1),
                    sizeof(last));
        // A failed into-image call must leave the held image cleared to 0. The failing to-new rows
        // expect 0 anyway, which matches the unused held image they read.
        EXPECT_EQ(last, c.mInto && c.mExpected != PLUGIN_VIDEO_OK ? 0u : c.mPixel);
        if (newImage)
        {
            EXPECT_EQ(image->mRight - image->mLeft, kRect.mRight);
            EXPECT_EQ(image->mBottom - image->mTop, kRect.mBottom);
            EXPECT_EQ(ML::GetPluginSuitePtr()->mFrameSuite->DisposeFrame(image), PLUGIN_SUITE_OK);
        }
        // The held image is disposed on every pass, including passes that never gave it to the
        // callback.
        EXPECT_EQ(ML::GetPluginSuitePtr()->mFrameSuite->DisposeFrame(heldImage), PLUGIN_SUITE_OK);
    }
}

TEST_F(LegacyVideoCallbacksTest, StreamBoundsStartAtTheOriginWithTheStreamsRatio)
{
    // The bounds callback sits at byte 120.
    const auto boundsOf = At<PluginGetStreamBoundsAndAspectFunction>(120);
    const std::int32_t stream = AddStream(kRate, true), plain = AddStream(kRate, false);
    const struct
    {
        int32_t mID;
        bool mAll; // every out argument given
        int32_t mExpected, mRight, mBottom, mNumerator, mDenominator;
    } cases[] = {
        {stream, true, PLUGIN_VIDEO_OK, 10, 5, 10, 11},
        {plain, true, PLUGIN_VIDEO_OK, 10, 5, 1, 1},
        {stream, false, PLUGIN_VIDEO_BAD_ARGUMENT, -1, -1, -1, -1},
        {mTimelineID, true, PLUGIN_VIDEO_NOT_USABLE, -1, -1, -1, -1},
        {0, true, PLUGIN_VIDEO_NOT_USABLE, -1, -1, -1, -1},
    };
    for (std::size_t row = 0; row < std::size(cases); ++row)
    {
        const auto& c = cases[row];
        SCOPED_TRACE(row);
        PluginRect bounds{-1, -1, -1, -1};
        int32_t numerator = -1, denominator = -1;
        EXPECT_EQ(boundsOf(c.mID, &bounds, &numerator, c.mAll ? &denominator : nullptr),
                  c.mExpected);
        // On success, left and top must be 0. On failure, every output must keep its starting -1,
        // including for the row missing a denominator.
        const int32_t origin = c.mExpected == PLUGIN_VIDEO_OK ? 0 : -1;
        EXPECT_EQ(std::vector({bounds.mLeft, bounds.mTop, bounds.mRight, bounds.mBottom, numerator,
                               denominator}),
                  std::vector({origin, origin, c.mRight, c.mBottom, c.mNumerator, c.mDenominator}));
    }
}

} // namespace
