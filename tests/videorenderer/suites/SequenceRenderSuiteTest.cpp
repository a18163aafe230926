// The sequence render suite and the plug-in video renderer behind it, over
// a sequence of solid colours: the packed records, the registration, a
// bad-argument sweep generated from the function table, synchronous and
// queued renders, segment counting, the cutlist choice, the accelerated
// renderer's lifetime and the release of renderers.

#include "suites/SequenceRenderSuite.h"

#include "BE/CutlistProvider.h"
#include "BrambleSupport/BrambleSuites.h"
#include "ML/AcceleratedRenderer.h"
#include "ML/IMutableCutlist.h"
#include "ML/RenderableNodes.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/PluginModules.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/Allocator.h"
#include "SuiteSweep.h"
#include "TestCutlists.h"
#include "VF/OvPix.h"
#include "VF/SharedVideoFrameCache.h"
#include "VF/VideoFrame.h"
#include "Waiting.h"
#include "suites/PluginVideoRenderer.h"
#include "suites/SDKRenderFrameClient.h"

#include <atomic>
#include <cstddef>
#include <tuple>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;

static_assert(sizeof(VRSequenceRenderParams) == 48);
static_assert(sizeof(VRSequenceRenderResult) == 28);
static_assert(sizeof(VROvPixRecord) == sizeof(VF::OvPixRecord));

constexpr mt::FrameRate kRate = mt::kFrameRate_Video25;
constexpr std::int64_t kTicks = kRate.GetTicksPerFrame();
const QRT::Guid kSolidID("6b1f3c2e-8d4a-4e5b-9a7c-2f0e1d3b5a69");
// Main: red up to frame 4.5, then blue to frame 10; alternate: a half
// transparent green.
constexpr std::uint32_t kRed = 0xFFE01020u;
constexpr std::uint32_t kBlue = 0xFF1030F0u;
constexpr std::uint32_t kGreen = 0x8020C040u;
const VROvPixelFormat kBGRA = VF::kOvPixelFormat_BGRA_4444_8u;

const VRSequenceRenderSuite& Suite()
{
    return ML::GetSequenceRenderSuite();
}

QRT::InterfaceRef<MF::IRenderableCutlist>
Cutlist(std::initializer_list<std::pair<std::int64_t, std::uint32_t>> inSegments)
{
    auto cutlist = ML::CreateMutableCutlist(QRT::ImmutableString::CreateStatic("suite"));
    std::int64_t start = 0;
    for (const auto& [end, color] : inSegments)
    {
        cutlist->AddSegment(mt::TickTime::TicksToTime(start), mt::TickTime::TicksToTime(end),
                            mt::kTime_Zero, ML::CreateSolidColorNode(color));
        start = end;
    }
    cutlist->MakeImmutable();
    return QRT::InterfaceRef<MF::IRenderableCutlist>(cutlist);
}

// The B, G, R, A bytes of the first pixel of a BGRA handle.
std::uint32_t FirstPixel(VROvPix inFrame)
{
    const auto* pixel = static_cast<const std::uint8_t*>(inFrame->mPixels);
    return std::uint32_t{pixel[3]} << 24 | std::uint32_t{pixel[2]} << 16 |
           std::uint32_t{pixel[1]} << 8 | pixel[0];
}

// What completion functions were told.
struct Completions
{
    std::atomic<int> mCount{0};
    std::atomic<VRSuiteStatus> mStatus{-7};
    std::atomic<void*> mRequestContext{nullptr};
    std::atomic<std::uint32_t> mPixel{0};
    std::atomic<std::int32_t> mFramesToEnd{0};

    static void Record(std::int32_t, void* inContext, VRTicks, VROvPix inFrame,
                       VRSequenceRenderResult* inResult)
    {
        auto* self = static_cast<Completions*>(inContext);
        self->mStatus = inResult->mStatus;
        self->mRequestContext = inResult->mRequestContext;
        self->mFramesToEnd = inResult->mFramesToSegmentEnd;
        self->mPixel = inFrame ? FirstPixel(inFrame) : 0;
        VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(inFrame));
        ++self->mCount;
    }
};

class SequenceRenderSuiteTest : public ::testing::Test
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
        mProvider->SetCutlists({},
                               {Cutlist({{4 * kTicks + kTicks / 2, kRed}, {10 * kTicks, kBlue}}),
                                Cutlist({{10 * kTicks, kGreen}}),
                                {}});
        mTimeline = ML::CreateTimelineSuiteObject();
        mTimeline->SetCutlistProvider(QRT::InterfaceRef<MF::IRenderableCutlistProvider>(mProvider),
                                      kRate);
        mTimelineID = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mTimeline));
        mParams = {&kBGRA, 1, 8, 4, 1, 1, VR_RENDER_QUALITY_MAX, 1, 0, VR_RENDER_QUALITY_MAX, 0};
    }
    void TearDown() override
    {
        ML::RemoveIDFromInstanceIDMap(mTimelineID);
        ML::VideoRenderer::Shutdown();
    }

    std::int32_t MakeRenderer()
    {
        std::int32_t id = 0;
        EXPECT_EQ(Suite().MakeRenderer(mTimelineID, &id), VR_SUITE_OK);
        return id;
    }
    static ML::PluginVideoRenderer& Renderer(std::int32_t inID)
    {
        auto renderer =
            QRT::QueryRef<ML::IPluginVideoRenderer>(ML::GetRefFromCallbackInstanceID(inID));
        return *static_cast<ML::PluginVideoRenderer*>(renderer.Get());
    }
    // Renders frame inFrame synchronously; answers its first pixel (0 on failure).
    std::uint32_t RenderPixel(std::int32_t inID, std::int64_t inFrame)
    {
        VRSequenceRenderResult result{};
        if (Suite().RenderVideoFrame(inID, inFrame * kTicks, &mParams, 0, &result) != VR_SUITE_OK)
            return 0;
        const std::uint32_t pixel = FirstPixel(result.mFrame);
        EXPECT_TRUE(VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(result.mFrame)));
        return pixel;
    }

    QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
    QRT::InterfaceRef<ML::ITimelineSuiteObject> mTimeline;
    std::int32_t mTimelineID = 0;
    VRSequenceRenderParams mParams{};
};

TEST(SequenceRenderRecords, FieldsSitAtTheirOffsets)
{
    struct Field
    {
        const char* mName;
        std::size_t mOffset;
        std::size_t mExpected;
    };
    const Field fields[] = {
        {"formats", offsetof(VRSequenceRenderParams, mPixelFormats), 0},
        {"format count", offsetof(VRSequenceRenderParams, mPixelFormatCount), 8},
        {"width", offsetof(VRSequenceRenderParams, mWidth), 12},
        {"height", offsetof(VRSequenceRenderParams, mHeight), 16},
        {"ratio numerator", offsetof(VRSequenceRenderParams, mPixelAspectNumerator), 20},
        {"ratio denominator", offsetof(VRSequenceRenderParams, mPixelAspectDenominator), 24},
        {"quality", offsetof(VRSequenceRenderParams, mQuality), 28},
        {"field type", offsetof(VRSequenceRenderParams, mFieldType), 32},
        {"single field", offsetof(VRSequenceRenderParams, mRenderSingleField), 36},
        {"second quality", offsetof(VRSequenceRenderParams, mSecondQuality), 40},
        {"composite", offsetof(VRSequenceRenderParams, mCompositeOnBlack), 44},
        {"params size", sizeof(VRSequenceRenderParams), 48},
        {"context", offsetof(VRSequenceRenderResult, mRequestContext), 0},
        {"status", offsetof(VRSequenceRenderResult, mStatus), 8},
        {"frames to end", offsetof(VRSequenceRenderResult, mFramesToSegmentEnd), 12},
        {"reserved", offsetof(VRSequenceRenderResult, mReserved), 16},
        {"frame", offsetof(VRSequenceRenderResult, mFrame), 20},
        {"result size", sizeof(VRSequenceRenderResult), 28},
        {"pix left", offsetof(VROvPixRecord, mLeft), offsetof(VF::OvPixRecord, mLeft)},
        {"pix bottom", offsetof(VROvPixRecord, mBottom), offsetof(VF::OvPixRecord, mBottom)},
        {"pix row bytes", offsetof(VROvPixRecord, mRowBytes), offsetof(VF::OvPixRecord, mRowBytes)},
        {"pix format", offsetof(VROvPixRecord, mPixelFormat),
         offsetof(VF::OvPixRecord, mPixelFormat)},
        {"pix pixels", offsetof(VROvPixRecord, mPixels), offsetof(VF::OvPixRecord, mPixels)},
        {"pix read-only", offsetof(VROvPixRecord, mReadOnly), offsetof(VF::OvPixRecord, mReadOnly)},
    };
    for (const Field& field : fields)
        EXPECT_EQ(field.mOffset, field.mExpected) << field.mName;
}

TEST(SDKRenderFrameClient, EveryOutcomeFillsTheRecord)
{
    Completions done;
    const auto client =
        ML::SDKRenderFrameClient::Create({&Completions::Record, &done}, [](mt::TickTime inTime)
                                         { return inTime.GetTicks() == 5 ? 3 : 9; });
    ASSERT_TRUE(QRT::QueryRef<QRT::IWeakReferenceCapable>(client));
    const auto frame = VF::CreateVideoFrame(mt::kPixelFormat_BGRA_4444_8u, 2, 2,
                                            mt::kPixelAspectRatio_Square, true, false);
    struct Case
    {
        std::function<void()> mOutcome;
        VRSuiteStatus mStatus;
    };
    const auto at = mt::TickTime::TicksToTime(5);
    const Case cases[] = {
        {[&] { client->OnRenderFrameComplete(7, 1, at, frame, 0); }, VR_SUITE_OK},
        {[&] { client->OnRenderFrameCancelled(7, 2, at); }, ML::kSDKRenderStatus_Cancelled},
        {[&] { client->OnRenderFrameError(7, 3, at, -5); }, ML::kSDKRenderStatus_Failed},
    };
    for (const Case& c : cases)
    {
        const int before = done.mCount;
        c.mOutcome();
        EXPECT_EQ(done.mCount, before + 1);
        EXPECT_EQ(done.mStatus, c.mStatus);
        EXPECT_EQ(done.mRequestContext, reinterpret_cast<void*>(7));
        EXPECT_EQ(done.mFramesToEnd, 3);
    }
    EXPECT_EQ(VF::GetLiveOvPixCount(), 0u);
}

TEST_F(SequenceRenderSuiteTest, OneTableUnderVersionsTwoToFour)
{
    for (const std::int32_t version : {2, 3, 4})
    {
        EXPECT_EQ(BrambleSupport_AcquireSuite(VR_SEQUENCE_RENDER_SUITE_NAME, version), &Suite());
        EXPECT_EQ(BrambleSupport_ReleaseSuite(VR_SEQUENCE_RENDER_SUITE_NAME, version), 0);
    }
    EXPECT_EQ(BrambleSupport_AcquireSuite(VR_SEQUENCE_RENDER_SUITE_NAME, 5), nullptr);
}

// --- The bad-argument sweep -----------------------------------------------------

enum Kind
{
    kRendererID,
    kTimelineID,
    kTime,
    kParams,
    kOut,
    kTicksPerFrame,
    kFormat,
};

struct SweepArgs
{
    std::int32_t mRendererID = 0;
    std::int32_t mTimelineID = 0;
    VRTicks mTime = 0;
    std::int64_t mTicksPerFrame = kTicks;
    VRSequenceRenderParams mParams{};
    std::vector<VROvPixelFormat> mFormats{kBGRA};
    bool mNullParams = false;
    bool mNullOut = false;
    VROvPixelFormat mFormat = kBGRA;
    std::int32_t mOut32 = 0;
    VRSequenceRenderResult mResult{};

    const VRSequenceRenderParams* Params()
    {
        mParams.mPixelFormats = mFormats.empty() ? nullptr : mFormats.data();
        return mNullParams ? nullptr : &mParams;
    }
    std::int32_t* Out32() { return mNullOut ? nullptr : &mOut32; }
    VRSequenceRenderResult* Result() { return mNullOut ? nullptr : &mResult; }
};

TEST_F(SequenceRenderSuiteTest, EveryBadArgumentOfEveryEntryGivesItsStatus)
{
    const auto& s = Suite();
    using Entry = vrtest::SweepEntry<SweepArgs>;
    const std::vector<Entry> entries = {
        {"0 MakeRendererForTimelineWithFrameRate",
         {kTimelineID, kOut, kTicksPerFrame},
         [&](SweepArgs& a) {
             return s.MakeRendererForTimelineWithFrameRate(a.mTimelineID, a.Out32(),
                                                           a.mTicksPerFrame);
         }},
        {"1 ReleaseRendererForTimeline",
         {kTimelineID, kRendererID},
         [&](SweepArgs& a) { return s.ReleaseRendererForTimeline(a.mTimelineID, a.mRendererID); }},
        {"2 RenderVideoFrame",
         {kRendererID, kTime, kParams, kOut},
         [&](SweepArgs& a)
         { return s.RenderVideoFrame(a.mRendererID, a.mTime, a.Params(), 0, a.Result()); }},
        {"3 QueueRender",
         {kRendererID, kTime, kParams},
         [&](SweepArgs& a)
         { return s.QueueRender(a.mRendererID, a.mTime, a.Out32(), a.Params(), 0, nullptr); }},
        {"4 SetCompletionFunction",
         {kRendererID},
         [&](SweepArgs& a) { return s.SetCompletionFunction(a.mRendererID, nullptr, nullptr); }},
        {"5 GetFramesToSegmentEnd",
         {kRendererID, kTime, kOut},
         [&](SweepArgs& a) { return s.GetFramesToSegmentEnd(a.mRendererID, a.mTime, a.Out32()); }},
        {"6 PrefetchFrame",
         {kRendererID, kTime},
         [&](SweepArgs& a) { return s.PrefetchFrame(a.mRendererID, a.mTime); }},
        {"7 PrefetchFrameWithParameters",
         {kRendererID, kTime, kParams},
         [&](SweepArgs& a)
         { return s.PrefetchFrameWithParameters(a.mRendererID, a.mTime, a.Params()); }},
        {"8 CancelAll", {kRendererID}, [&](SweepArgs& a) { return s.CancelAll(a.mRendererID); }},
        {"9 IsFramePrefetched",
         {kRendererID, kTime, kOut},
         [&](SweepArgs& a) { return s.IsFramePrefetched(a.mRendererID, a.mTime, a.Out32()); }},
        {"10 MakeRenderer",
         {kTimelineID, kOut},
         [&](SweepArgs& a) { return s.MakeRenderer(a.mTimelineID, a.Out32()); }},
        {"11 MakeRendererWithFrameRate",
         {kTimelineID, kTicksPerFrame, kOut},
         [&](SweepArgs& a)
         { return s.MakeRendererWithFrameRate(a.mTimelineID, a.mTicksPerFrame, a.Out32()); }},
        {"12 ReleaseRenderer",
         {kRendererID},
         [&](SweepArgs& a) { return s.ReleaseRenderer(a.mRendererID); }},
        {"13 RenderVideoFrameInFormat",
         {kRendererID, kTime, kParams, kOut, kFormat},
         [&](SweepArgs& a)
         {
             return s.RenderVideoFrameInFormat(a.mRendererID, a.mTime, a.Params(), 0, a.mFormat,
                                               a.Result());
         }},
        {"14 MakeRendererWithName",
         {kTimelineID, kOut},
         [&](SweepArgs& a) { return s.MakeRendererWithName(a.mTimelineID, "suite", a.Out32()); }},
    };
    const std::int32_t released = MakeRenderer();
    ASSERT_EQ(s.ReleaseRenderer(released), VR_SUITE_OK);
    std::int32_t deadTimeline = 0;
    {
        const auto gone = ML::CreateTimelineSuiteObject();
        deadTimeline = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(gone));
    }
    const auto spoilParams = [](auto inChange)
    { return [inChange](SweepArgs& a) { inChange(a); }; };
    using Bad = vrtest::SweepBadArgument<SweepArgs>;
    const VRSuiteStatus kBad = VR_SUITE_ERROR_BAD_PARAMETER;
    const VRSuiteStatus kInvalid = VR_SUITE_ERROR_INVALID_ID;
    const std::vector<Bad> bad = {
        {kRendererID, "renderer ID 0", [](SweepArgs& a) { a.mRendererID = 0; }, kInvalid},
        {kRendererID, "a renderer ID never issued",
         [](SweepArgs& a) { a.mRendererID = 0x7ffffff0; }, kInvalid},
        {kRendererID, "a released renderer ID", [=](SweepArgs& a) { a.mRendererID = released; },
         kInvalid},
        {kRendererID, "a timeline ID as renderer",
         [](SweepArgs& a) { a.mRendererID = a.mTimelineID; }, kInvalid},
        {kTimelineID, "timeline ID 0", [](SweepArgs& a) { a.mTimelineID = 0; }, kBad},
        {kTimelineID, "a timeline ID never issued",
         [](SweepArgs& a) { a.mTimelineID = 0x7ffffff0; }, kBad},
        {kTimelineID, "the ID of a timeline gone",
         [=](SweepArgs& a) { a.mTimelineID = deadTimeline; }, kBad},
        {kTimelineID, "a renderer ID as timeline",
         [](SweepArgs& a) { a.mTimelineID = a.mRendererID; }, kBad},
        {kTime, "a time before zero", [](SweepArgs& a) { a.mTime = -kTicks; }, kBad},
        {kParams, "no parameter record", [](SweepArgs& a) { a.mNullParams = true; }, kBad},
        {kParams, "51 formats",
         spoilParams(
             [](SweepArgs& a)
             {
                 a.mFormats.assign(51, kBGRA);
                 a.mParams.mPixelFormatCount = 51;
             }),
         VR_SEQUENCE_RENDER_ERROR_TOO_MANY_FORMATS},
        {kParams, "a negative format count", [](SweepArgs& a) { a.mParams.mPixelFormatCount = -1; },
         kBad},
        {kParams, "a count without formats", [](SweepArgs& a) { a.mFormats.clear(); }, kBad},
        {kParams, "an unknown format code", [](SweepArgs& a) { a.mFormats = {0x12345678u}; }, kBad},
        {kParams, "width 0", [](SweepArgs& a) { a.mParams.mWidth = 0; }, kBad},
        {kParams, "a height beyond the largest frame",
         [](SweepArgs& a) { a.mParams.mHeight = 1 << 20; }, kBad},
        {kParams, "ratio denominator 0",
         [](SweepArgs& a) { a.mParams.mPixelAspectDenominator = 0; }, kBad},
        {kOut, "no out pointer", [](SweepArgs& a) { a.mNullOut = true; }, kBad},
        {kTicksPerFrame, "frame rate 0", [](SweepArgs& a) { a.mTicksPerFrame = 0; }, kBad},
        {kTicksPerFrame, "a negative frame rate", [](SweepArgs& a) { a.mTicksPerFrame = -kTicks; },
         kBad},
        {kFormat, "an invalid target format", [](SweepArgs& a) { a.mFormat = 0; }, kBad},
    };
    const std::size_t heldBefore = ML::GetSequenceRenderSuiteRendererCount();
    std::vector<std::int32_t> made;
    const int calls = vrtest::RunSuiteSweep<SweepArgs>(entries, bad,
                                                       [&]
                                                       {
                                                           SweepArgs args;
                                                           args.mTimelineID = mTimelineID;
                                                           args.mRendererID = MakeRenderer();
                                                           made.push_back(args.mRendererID);
                                                           args.mParams = mParams;
                                                           return args;
                                                       });
    // Nothing was made or released by a refused call: the suite holds the
    // sweep's own renderers, the timeline none.
    EXPECT_EQ(ML::GetSequenceRenderSuiteRendererCount(), heldBefore + calls);
    EXPECT_EQ(QRT::QueryRef<ML::ITimelineVideoRenderers>(mTimeline)->GetVideoRendererCount(), 0u);
    for (const std::int32_t id : made)
        EXPECT_EQ(s.ReleaseRenderer(id), VR_SUITE_OK);
}

// --- Rendering ------------------------------------------------------------------

TEST_F(SequenceRenderSuiteTest, SynchronousRenderFillsTheResultRecord)
{
    const std::int32_t id = MakeRenderer();
    struct Case
    {
        VROvPixelFormat mIn; // 0: entry 2, else entry 13 in this format
        std::int64_t mFrame;
        std::int32_t mFramesToEnd;
    };
    // A segment that ends half a frame after the time still counts one frame.
    const Case cases[] = {
        {0, 1, 3}, {0, 4, 1}, {0, 7, 3}, {VF::kOvPixelFormat_VUYA_4444_8u, 0, 4}, {kBGRA, 9, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mFrame);
        VRSequenceRenderResult result{};
        result.mReserved = 7;
        const VRSuiteStatus status =
            c.mIn == 0 ? Suite().RenderVideoFrame(id, c.mFrame * kTicks, &mParams, 0, &result)
                       : Suite().RenderVideoFrameInFormat(id, c.mFrame * kTicks, &mParams, 0, c.mIn,
                                                          &result);
        ASSERT_EQ(status, VR_SUITE_OK);
        // The record is packed: its fields are read by value.
        const VROvPix frame = result.mFrame;
        EXPECT_EQ(std::tuple(+result.mStatus, +result.mFramesToSegmentEnd, +result.mReserved),
                  std::tuple(VR_SUITE_OK, c.mFramesToEnd, 0));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->mPixelFormat, c.mIn == 0 ? kBGRA : c.mIn);
        EXPECT_EQ(frame->mRight, 8);
        if (frame->mPixelFormat == kBGRA)
        {
            EXPECT_EQ(FirstPixel(frame), c.mFrame <= 4 ? kRed : kBlue);
        }
        std::int32_t frames = 0;
        EXPECT_EQ(Suite().GetFramesToSegmentEnd(id, c.mFrame * kTicks, &frames), VR_SUITE_OK);
        EXPECT_EQ(frames, c.mFramesToEnd);
        EXPECT_TRUE(VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(frame)));
    }
    std::int32_t frames = 0;
    EXPECT_EQ(Suite().GetFramesToSegmentEnd(id, 20 * kTicks, &frames), VR_SUITE_OK);
    EXPECT_EQ(frames, 1) << "after the last segment";
    EXPECT_TRUE(Renderer(id).HasRendered());
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
}

TEST_F(SequenceRenderSuiteTest, TooManyFormatsRenderNothing)
{
    const std::int32_t id = MakeRenderer();
    const std::vector<VROvPixelFormat> formats(51, kBGRA);
    VRSequenceRenderParams params = mParams;
    params.mPixelFormats = formats.data();
    params.mPixelFormatCount = 51;
    VRSequenceRenderResult result{};
    std::int32_t requestID = 0;
    EXPECT_EQ(Suite().RenderVideoFrame(id, 0, &params, 0, &result),
              VR_SEQUENCE_RENDER_ERROR_TOO_MANY_FORMATS);
    EXPECT_EQ(Suite().QueueRender(id, 0, &requestID, &params, 0, nullptr),
              VR_SEQUENCE_RENDER_ERROR_TOO_MANY_FORMATS);
    EXPECT_FALSE(Renderer(id).HasRendered());
    EXPECT_EQ(static_cast<VROvPix>(result.mFrame), nullptr);
    params.mPixelFormatCount = 50;
    EXPECT_EQ(Suite().RenderVideoFrame(id, 0, &params, 0, &result), VR_SUITE_OK);
    VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(result.mFrame));
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
}

TEST_F(SequenceRenderSuiteTest, QueuedRendersCompleteOnceAndSynchronousOnesNever)
{
    const std::int32_t id = MakeRenderer();
    Completions done;
    ASSERT_EQ(Suite().SetCompletionFunction(id, &Completions::Record, &done), VR_SUITE_OK);
    // Every finished frame is cached (the renderer's own flags cache only
    // frames of still ranges).
    Renderer(id).GetRenderFrame()->SetRenderFlags(ML::kRenderFrameDefaultRenderFlags);
    // A synchronous render's frame goes to its caller only.
    EXPECT_EQ(RenderPixel(id, 1), kRed);
    EXPECT_EQ(done.mCount, 0);
    // Frame 1 is in the frame cache now: the completion comes before
    // QueueRender returns.
    void* const context = &done;
    ASSERT_EQ(Suite().QueueRender(id, 1 * kTicks, nullptr, &mParams, 0, context), VR_SUITE_OK);
    EXPECT_EQ(done.mCount, 1);
    EXPECT_EQ(done.mRequestContext, context);
    EXPECT_EQ(done.mPixel, kRed);
    // Frame 6 is rendered by the queue and delivered on its thread.
    std::int32_t requestID = -1;
    ASSERT_EQ(Suite().QueueRender(id, 6 * kTicks, &requestID, &mParams, 0, nullptr), VR_SUITE_OK);
    EXPECT_NE(requestID, -1);
    ASSERT_TRUE(vrtest::WaitUntil([&] { return done.mCount == 2; }));
    EXPECT_EQ(done.mStatus, VR_SUITE_OK);
    EXPECT_EQ(done.mPixel, kBlue);
    EXPECT_EQ(done.mRequestContext, nullptr);
    EXPECT_EQ(VF::GetLiveOvPixCount(), 0u);
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
}

TEST_F(SequenceRenderSuiteTest, FailuresGiveTheirStatuses)
{
    // A renderer never given a format list cannot render (a contract of the
    // render-frame object, caught by the suite).
    const std::int32_t fresh = MakeRenderer();
    VRSequenceRenderParams noFormats = mParams;
    noFormats.mPixelFormatCount = 0;
    VRSequenceRenderResult result{};
    EXPECT_EQ(Suite().RenderVideoFrame(fresh, 0, &noFormats, 0, &result),
              VR_SUITE_ERROR_UNEXPECTED);
    EXPECT_EQ(Suite().ReleaseRenderer(fresh), VR_SUITE_OK);
    // A sequence whose cutlist fails: the synchronous render fails, the
    // queued one completes with the failure.
    mProvider->SetCutlists(
        {}, {QRT::InterfaceRef<MF::IRenderableCutlist>(
                 QRT::Allocated<vrtest::FailingCutlist>::Create<MF::IRenderableCutlist>()),
             {},
             {}});
    const std::int32_t id = MakeRenderer();
    Completions done;
    ASSERT_EQ(Suite().SetCompletionFunction(id, &Completions::Record, &done), VR_SUITE_OK);
    EXPECT_EQ(Suite().RenderVideoFrame(id, 0, &mParams, 0, &result), VR_SUITE_ERROR_FAILED);
    EXPECT_EQ(static_cast<VROvPix>(result.mFrame), nullptr);
    EXPECT_EQ(Suite().QueueRender(id, kTicks, nullptr, &mParams, 0, nullptr), VR_SUITE_OK);
    ASSERT_TRUE(vrtest::WaitUntil([&] { return done.mCount == 1; }));
    EXPECT_EQ(done.mStatus, ML::kSDKRenderStatus_Failed);
    EXPECT_EQ(done.mFramesToEnd, 1);
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
}

TEST_F(SequenceRenderSuiteTest, CutlistChoiceRendersThatCutlist)
{
    const std::int32_t id = MakeRenderer();
    struct Case
    {
        int mAlternate; // -1: never set
        std::uint32_t mPixel;
    };
    const Case cases[] = {{-1, kRed}, {1, kGreen}, {0, kRed}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mAlternate);
        if (c.mAlternate >= 0)
        {
            EXPECT_EQ(Renderer(id).SetUseAlternateCutlist(c.mAlternate == 1),
                      c.mAlternate == 1 ? ML::kPluginCutlistChoice_Alternate
                                        : ML::kPluginCutlistChoice_Main);
        }
        VF::SharedVideoFrameCache::Clear();
        EXPECT_EQ(RenderPixel(id, 2), c.mPixel);
    }
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
}

TEST_F(SequenceRenderSuiteTest, CompositingOnBlackTestsTheSourceAlphaWhenAsked)
{
    mParams.mCompositeOnBlack = 1;
    std::uint32_t pixels[2] = {};
    for (const bool alphaTest : {false, true})
    {
        SCOPED_TRACE(alphaTest);
        VF::SharedVideoFrameCache::Clear();
        const std::int32_t id = MakeRenderer();
        Renderer(id).SetUseAlternateCutlist(true);
        if (alphaTest)
            Renderer(id).EnableAlphaTest();
        pixels[alphaTest] = RenderPixel(id, 0);
        EXPECT_EQ(pixels[alphaTest] >> 24, 0xFFu) << "flattened onto black";
        EXPECT_EQ(Renderer(id).SourceHasAlpha(), alphaTest);
        // Once the alpha was seen, the render-frame object flattens.
        EXPECT_EQ(RenderPixel(id, 1), pixels[alphaTest]);
        EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
    }
    EXPECT_EQ(pixels[0], pixels[1]);
    EXPECT_NE(pixels[0] & 0xFFFFFFu, kGreen & 0xFFFFFFu);
}

TEST_F(SequenceRenderSuiteTest, OnlyAChangedCutlistChoiceDropsTheAcceleratedRenderer)
{
    ML::VideoRenderer::EnableAcceleratedRendering();
    ASSERT_TRUE(ML::LoadPluginModule(VR_SOLID_PLUGIN).mLoaded);
    ML::SetCurrentAcceleratedSequenceRendererID(kSolidID);
    const std::int32_t id = MakeRenderer();
    ML::PluginVideoRenderer& renderer = Renderer(id);
    renderer.SetUseAlternateCutlist(false);
    EXPECT_EQ(RenderPixel(id, 0), kRed);
    const auto accelerated = renderer.GetAcceleratedRenderer();
    ASSERT_TRUE(accelerated);
    renderer.SetUseAlternateCutlist(false);
    EXPECT_EQ(renderer.GetAcceleratedRenderer(), accelerated);
    renderer.SetUseAlternateCutlist(true);
    EXPECT_FALSE(renderer.GetAcceleratedRenderer());
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
    ML::SetCurrentAcceleratedSequenceRendererID(QRT::Guid());
    ML::UnloadPluginModules();
}

TEST_F(SequenceRenderSuiteTest, ReleasingARendererFreesIt)
{
    const auto renderers = QRT::QueryRef<ML::ITimelineVideoRenderers>(mTimeline);
    const std::int64_t blocks = QRT::Allocator::GetLiveBlockCount();
    const std::size_t ids = ML::GetCallbackInstanceIDCount();
    struct Case
    {
        const char* mName;
        std::function<std::int32_t()> mMake;
        std::function<VRSuiteStatus(std::int32_t)> mRelease;
        // The other way of releasing, which does not apply.
        std::function<VRSuiteStatus(std::int32_t)> mWrongRelease;
    };
    const auto releaseHeld = [](std::int32_t inID) { return Suite().ReleaseRenderer(inID); };
    const auto releaseThroughTimeline = [&](std::int32_t inID)
    { return Suite().ReleaseRendererForTimeline(mTimelineID, inID); };
    const Case cases[] = {
        {"entries 10 and 12", [&] { return MakeRenderer(); }, releaseHeld, releaseThroughTimeline},
        {"entries 0 and 1",
         [&]
         {
             std::int32_t id = 0;
             EXPECT_EQ(Suite().MakeRendererForTimelineWithFrameRate(mTimelineID, &id, kTicks),
                       VR_SUITE_OK);
             EXPECT_EQ(renderers->GetVideoRendererCount(), 1u);
             return id;
         },
         releaseThroughTimeline, releaseHeld},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::int32_t id = c.mMake();
        ASSERT_NE(id, 0);
        EXPECT_GT(QRT::Allocator::GetLiveBlockCount(), blocks);
        EXPECT_EQ(c.mWrongRelease(id), VR_SUITE_ERROR_INVALID_ID);
        EXPECT_EQ(c.mRelease(id), VR_SUITE_OK);
        EXPECT_EQ(c.mRelease(id), VR_SUITE_ERROR_INVALID_ID);
        EXPECT_EQ(QRT::Allocator::GetLiveBlockCount(), blocks);
        EXPECT_EQ(ML::GetCallbackInstanceIDCount(), ids);
    }
    EXPECT_EQ(renderers->GetVideoRendererCount(), 0u);
}

} // namespace
