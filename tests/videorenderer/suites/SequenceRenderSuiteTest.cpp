// The sequence render suite and the plug-in video renderer behind it, over
// a sequence of solid colours: the packed records, the registration, a
// bad-argument sweep generated from the function table, synchronous and
// queued renders, segment counting, the cutlist choice, the accelerated
// renderer's lifetime and the release of renderers.

#include "suites/SequenceRenderSuite.h"

#include "BE/CutlistProvider.h"
#include "BrambleSupport/BrambleSuites.h"
#include "ML/AcceleratedRenderer.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/PluginModules.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/Allocator.h"
#include "SuiteSweep.h"
#include "TestCutlists.h"
#include "TestFrames.h"
#include "VF/OvPix.h"
#include "VF/SharedVideoFrameCache.h"
#include "VF/VideoFrame.h"
#include "Waiting.h"
#include "suites/PluginVideoRenderer.h"
#include "suites/SDKRenderFrameClient.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;

// The packed result record is 28 bytes, which matches mFrame starting at offset 20 and followed by
// a pointer.
static_assert(sizeof(VRSequenceRenderResult) == 28);

constexpr mt::FrameRate kRate = mt::kFrameRate_Video25;
// There is one frame every kTicks ticks, and each time below is a frame number times kTicks.
constexpr std::int64_t kTicks = kRate.GetTicksPerFrame();
// This is the solid plug-in's ID, which the cutlist-choice test chooses as the accelerated
// sequence renderer.
const QRT::Guid kSolidID("6b1f3c2e-8d4a-4e5b-9a7c-2f0e1d3b5a69");
// Main: red up to frame 4.5, then blue to frame 10; alternate: a half
// transparent green.
constexpr std::uint32_t kRed = 0xFFE01020u;
// The colours are written as FirstPixel packs them: alpha in the top byte, then red, green and
// blue. Green's alpha of 0x80 makes it half transparent.
constexpr std::uint32_t kBlue = 0xFF1030F0u;
constexpr std::uint32_t kGreen = 0x8020C040u;
const VROvPixelFormat kBGRA = VF::kOvPixelFormat_BGRA_4444_8u;

const VRSequenceRenderSuite& Suite()
{
    return ML::GetSequenceRenderSuite();
}

// The B, G, R, A bytes of the first pixel of a BGRA handle.
std::uint32_t FirstPixel(VROvPix inFrame)
{
    // The bytes lie in B, G, R, A order in memory. Shifting them packs the pixel as 0xAARRGGBB, so
    // it compares directly with the colour constants.
    const auto* pixel = static_cast<const std::uint8_t*>(inFrame->mPixels);
    return std::uint32_t{pixel[3]} << 24 | std::uint32_t{pixel[2]} << 16 |
           std::uint32_t{pixel[1]} << 8 | pixel[0];
}

// What completion functions were told.
struct Completions
{
    std::atomic<int> mCount{0};
    // The fields are atomic because a queued completion may run on a render thread. The status
    // starts at -7 so a check fails if no completion stored one.
    std::atomic<VRSuiteStatus> mStatus{-7};
    std::atomic<void*> mRequestContext{nullptr};
    std::atomic<std::uint32_t> mPixel{0};
    std::atomic<std::int32_t> mFramesToEnd{0};

    static void Record(std::int32_t, void* inContext, VRTicks, VROvPix inFrame,
                       VRSequenceRenderResult* inResult)
    {
        // The context is whatever was given to SetCompletionFunction, which here is always a
        // Completions object.
        auto* self = static_cast<Completions*>(inContext);
        self->mStatus = inResult->mStatus;
        self->mRequestContext = inResult->mRequestContext;
        self->mFramesToEnd = inResult->mFramesToSegmentEnd;
        self->mPixel = inFrame ? FirstPixel(inFrame) : 0;
        // The completion owns the frame it is handed, so Record disposes of it; the later
        // live-handle checks depend on this. A null frame still reaches this call.
        VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(inFrame));
        // The count is raised last, so a waiter that sees the new count also sees the fields
        // stored before it.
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
        // The provider's frames are 8 by 4 at 25 frames per second, the same size mParams asks
        // for.
        mProvider = BE::CreateCutlistProvider({.mRight = 8, .mBottom = 4, .mFrameRate = kRate});
        // In the list of three, the first cutlist is red up to 4.5 frames and then blue to frame
        // 10, the second is green, and the third is empty.
        mProvider->SetCutlists(
            {}, {vrtest::SolidCutlist({{4 * kTicks + kTicks / 2, kRed}, {10 * kTicks, kBlue}}),
                 vrtest::SolidCutlist({{10 * kTicks, kGreen}}),
                 {}});
        mTimeline = ML::CreateTimelineSuiteObject();
        mTimeline->SetCutlistProvider(QRT::InterfaceRef<MF::IRenderableCutlistProvider>(mProvider),
                                      kRate);
        // The timeline gets a callback instance ID that suite calls can take, and TearDown removes
        // it from the map.
        mTimelineID = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mTimeline));
        // One BGRA format at 8 by 4, matching the provider's frame size.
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
        // A failed make records a test failure and answers an ID of 0.
        EXPECT_EQ(Suite().MakeRenderer(mTimelineID, &id), VR_SUITE_OK);
        return id;
    }
    static ML::PluginVideoRenderer& Renderer(std::int32_t inID)
    {
        // The callback ID is resolved to its object and cast to the concrete renderer to reach its
        // test hooks. inID must be a live renderer made by the suite.
        auto renderer =
            QRT::QueryRef<ML::IPluginVideoRenderer>(ML::GetRefFromCallbackInstanceID(inID));
        return *static_cast<ML::PluginVideoRenderer*>(renderer.Get());
    }
    // Renders frame inFrame synchronously; answers its first pixel (0 on failure).
    std::uint32_t RenderPixel(std::int32_t inID, std::int64_t inFrame)
    {
        VRSequenceRenderResult result{};
        // The time is inFrame times kTicks. The frame is disposed of here, so the caller only gets
        // the pixel.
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

// The module asserts the parameter record's size and its other offsets as it
// compiles; the packed result record is read by plug-ins at these offsets.
static_assert(offsetof(VRSequenceRenderParams, mRenderSingleField) == 36);
static_assert(offsetof(VRSequenceRenderParams, mSecondQuality) == 40);
static_assert(offsetof(VRSequenceRenderResult, mStatus) == 8);
static_assert(offsetof(VRSequenceRenderResult, mFramesToSegmentEnd) == 12);
static_assert(offsetof(VRSequenceRenderResult, mFrame) == 20);
// These offsets match the internal pixel record, so handles can be reinterpret_cast between
// VROvPix and VF::OvPix, as Record and the tests do.
static_assert(offsetof(VROvPixRecord, mRowBytes) == offsetof(VF::OvPixRecord, mRowBytes));
static_assert(offsetof(VROvPixRecord, mPixels) == offsetof(VF::OvPixRecord, mPixels));

TEST(SDKRenderFrameClient, EveryOutcomeFillsTheRecord)
{
    Completions done;
    // The frames-to-end function answers 3 at tick 5 and 9 at any other time. Every outcome here
    // is at tick 5, so each one must report 3.
    const auto client =
        ML::SDKRenderFrameClient::Create({&Completions::Record, &done}, [](mt::TickTime inTime)
                                         { return inTime.GetTicks() == 5 ? 3 : 9; });
    ASSERT_TRUE(QRT::QueryRef<QRT::IWeakReferenceCapable>(client));
    const auto frame = vrtest::MakeFrame(2, 2);
    struct Case
    {
        std::function<void()> mOutcome;
        VRSuiteStatus mStatus;
    };
    const auto at = mt::TickTime::TicksToTime(5);
    // In each outcome the first argument, 7, is the request context, which comes back as the
    // record's mRequestContext. The status is mapped per outcome.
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
    // The frame handed over on completion was disposed of by Record, so no handle is left alive.
    EXPECT_EQ(VF::GetLiveOvPixCount(), 0u);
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
    // Slots of this kind have no good value in the map, so good() answers 0, and they have no bad
    // values, so they are never swept. kTime also gets 0 as its good value.
    kUnused,
    kOptionalOut,
    kName,
};

TEST_F(SequenceRenderSuiteTest, EveryBadArgumentOfEveryEntryGivesItsStatus)
{
    const VRSequenceRenderSuite& s = Suite();
#define VR_ENTRY(name, ...) VR_SWEEP_ENTRY(s, VRSequenceRenderSuite, name, __VA_ARGS__)
    const std::vector<vrtest::SweepEntry> entries = {
        VR_ENTRY(MakeRendererForTimelineWithFrameRate, {kTimelineID, kOut, kTicksPerFrame}),
        VR_ENTRY(ReleaseRendererForTimeline, {kTimelineID, kRendererID}),
        VR_ENTRY(RenderVideoFrame, {kRendererID, kTime, kParams, kUnused, kOut}),
        VR_ENTRY(QueueRender, {kRendererID, kTime, kOptionalOut, kParams, kUnused, kUnused}),
        VR_ENTRY(SetCompletionFunction, {kRendererID, kUnused, kUnused}),
        VR_ENTRY(GetFramesToSegmentEnd, {kRendererID, kTime, kOut}),
        VR_ENTRY(PrefetchFrame, {kRendererID, kTime}),
        VR_ENTRY(PrefetchFrameWithParameters, {kRendererID, kTime, kParams}),
        VR_ENTRY(CancelAll, {kRendererID}),
        VR_ENTRY(IsFramePrefetched, {kRendererID, kTime, kOut}),
        VR_ENTRY(MakeRenderer, {kTimelineID, kOut}),
        VR_ENTRY(MakeRendererWithFrameRate, {kTimelineID, kTicksPerFrame, kOut}),
        VR_ENTRY(ReleaseRenderer, {kRendererID}),
        VR_ENTRY(RenderVideoFrameInFormat, {kRendererID, kTime, kParams, kUnused, kFormat, kOut}),
        VR_ENTRY(MakeRendererWithName, {kTimelineID, kName, kOut}),
    };
#undef VR_ENTRY
    // The table must list as many entries as the suite holds function pointers, so no entry is
    // left out of the sweep.
    ASSERT_EQ(entries.size() * sizeof(void*), sizeof(VRSequenceRenderSuite));
    std::vector<std::int32_t> made = {MakeRenderer(), MakeRenderer()};
    // The second renderer is released at once, so its ID is a stale renderer ID.
    const std::int32_t released = made.back();
    made.pop_back();
    ASSERT_EQ(s.ReleaseRenderer(released), VR_SUITE_OK);
    std::int32_t deadTimeline = 0;
    {
        // This timeline object's local reference ends with the block, and its ID is used as a dead
        // timeline ID.
        const auto gone = ML::CreateTimelineSuiteObject();
        deadTimeline = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(gone));
    }
    // Spoiled parameter records: too many formats, a negative count, a count
    // without formats, an unknown format, width 0, a height beyond the
    // largest frame, ratio denominator 0.
    const std::vector<VROvPixelFormat> many(51, kBGRA);
    const VROvPixelFormat unknown = 0x12345678u;
    std::vector<VRSequenceRenderParams> spoilt(7, mParams);
    spoilt[0].mPixelFormats = many.data();
    spoilt[0].mPixelFormatCount = 51;
    spoilt[1].mPixelFormatCount = -1;
    spoilt[2].mPixelFormats = nullptr;
    spoilt[3].mPixelFormats = &unknown;
    spoilt[4].mWidth = 0;
    // 1 << 20 is 1048576 rows, beyond the largest frame.
    spoilt[5].mHeight = 1 << 20;
    spoilt[6].mPixelAspectDenominator = 0;
    // Bad renderer IDs answer an invalid-ID status, and every other bad argument answers bad
    // parameter.
    const VRSuiteStatus kBad = VR_SUITE_ERROR_BAD_PARAMETER;
    const VRSuiteStatus kInvalid = VR_SUITE_ERROR_INVALID_ID;
    vrtest::SweepBadValues bad = {
        {kRendererID, {{0, kInvalid}, {0x7ffffff0, kInvalid}, {released, kInvalid}}},
        {kTimelineID, {{0, kBad}, {0x7ffffff0, kBad}, {deadTimeline, kBad}, {made[0], kBad}}},
        {kTime, {{-kTicks, kBad}}},
        {kParams, {{0, kBad}}},
        {kOut, {{0, kBad}}},
        {kFormat, {{0, kBad}}},
        {kTicksPerFrame, {{0, kBad}, {-kTicks, kBad}}},
    };
    // The reverse case: a timeline's ID passed where a renderer ID is expected.
    bad[kRendererID].push_back({mTimelineID, kInvalid});
    for (const VRSequenceRenderParams& params : spoilt)
        bad[kParams].push_back(
            {vrtest::SweepValue(&params),
             &params == &spoilt[0] ? VR_SEQUENCE_RENDER_ERROR_TOO_MANY_FORMATS : kBad});
    // There are eight 32-byte output buffers, one per argument slot.
    alignas(8) char scratch[8][32] = {};
    const auto good = [&](int inKind, std::size_t inSlot) -> std::intptr_t
    {
        if (inKind == kRendererID)
            return made.emplace_back(MakeRenderer());
        if (inKind == kOut || inKind == kOptionalOut)
            return vrtest::SweepValue(scratch[inSlot]);
        const std::map<int, std::intptr_t> values = {{kTimelineID, mTimelineID},
                                                     {kParams, vrtest::SweepValue(&mParams)},
                                                     {kTicksPerFrame, kTicks},
                                                     {kFormat, kBGRA},
                                                     {kName, vrtest::SweepValue("suite")}};
        const auto found = values.find(inKind);
        return found == values.end() ? 0 : found->second;
    };
    const std::size_t heldBefore = ML::GetSequenceRenderSuiteRendererCount();
    const std::size_t madeBefore = made.size();
    EXPECT_GT(vrtest::RunSuiteSweep(entries, good, bad), 80);
    // Nothing was made or released by a refused call: the suite holds the
    // sweep's own renderers, the timeline none.
    EXPECT_EQ(ML::GetSequenceRenderSuiteRendererCount(), heldBefore + made.size() - madeBefore);
    // Renderers made by MakeRenderer are held by the suite, not the timeline, so the timeline's
    // list stays empty.
    EXPECT_EQ(QRT::QueryRef<ML::ITimelineVideoRenderers>(mTimeline)->GetVideoRendererCount(), 0u);
    for (const std::int32_t id : made)
        EXPECT_EQ(s.ReleaseRenderer(id), VR_SUITE_OK);
}

// --- Rendering ------------------------------------------------------------------

TEST_F(SequenceRenderSuiteTest, SynchronousRenderFillsTheResultRecord)
{
    const std::int32_t id = MakeRenderer();
    // The sweep refuses 51 formats; 50 are still rendered.
    const std::vector<VROvPixelFormat> formats(50, kBGRA);
    mParams.mPixelFormats = formats.data();
    mParams.mPixelFormatCount = 50;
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
        // mReserved starts at 7, so reading 0 afterwards shows the suite wrote that field.
        result.mReserved = 7;
        const VRSuiteStatus status =
            c.mIn == 0 ? Suite().RenderVideoFrame(id, c.mFrame * kTicks, &mParams, 0, &result)
                       : Suite().RenderVideoFrameInFormat(id, c.mFrame * kTicks, &mParams, 0, c.mIn,
                                                          &result);
        ASSERT_EQ(status, VR_SUITE_OK);
        // The record is packed: its fields are read by value.
        const VROvPix frame = result.mFrame;
        // Unary plus copies each packed field into a value, since the tuple's constructor cannot
        // bind a reference to a packed member.
        EXPECT_EQ(std::tuple(+result.mStatus, +result.mFramesToSegmentEnd, +result.mReserved),
                  std::tuple(VR_SUITE_OK, c.mFramesToEnd, 0));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->mPixelFormat, c.mIn == 0 ? kBGRA : c.mIn);
        EXPECT_EQ(frame->mRight, 8);
        // Only BGRA frames are compared with the colour constants, because a VUYA frame's first
        // bytes are not in that order.
        if (frame->mPixelFormat == kBGRA)
        {
            // Red covers frames 0 to 4, because it runs to 4.5 frames.
            EXPECT_EQ(FirstPixel(frame), c.mFrame <= 4 ? kRed : kBlue);
        }
        std::int32_t frames = 0;
        EXPECT_EQ(Suite().GetFramesToSegmentEnd(id, c.mFrame * kTicks, &frames), VR_SUITE_OK);
        EXPECT_EQ(frames, c.mFramesToEnd);
        EXPECT_TRUE(VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(frame)));
    }
    std::int32_t frames = 0;
    // Frame 20 is past the end of the last segment at frame 10, yet it still answers 1.
    EXPECT_EQ(Suite().GetFramesToSegmentEnd(id, 20 * kTicks, &frames), VR_SUITE_OK);
    EXPECT_EQ(frames, 1) << "after the last segment";
    EXPECT_TRUE(Renderer(id).HasRendered());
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
    // The last argument, the request context, comes back in the result record's mRequestContext.
    ASSERT_EQ(Suite().QueueRender(id, 1 * kTicks, nullptr, &mParams, 0, context), VR_SUITE_OK);
    EXPECT_EQ(done.mCount, 1);
    EXPECT_EQ(done.mRequestContext, context);
    EXPECT_EQ(done.mPixel, kRed);
    // Frame 6 is rendered by the queue and delivered on its thread.
    std::int32_t requestID = -1;
    // This queued render asks for a request ID and passes a null context, which the completion
    // must report as null.
    ASSERT_EQ(Suite().QueueRender(id, 6 * kTicks, &requestID, &mParams, 0, nullptr), VR_SUITE_OK);
    EXPECT_NE(requestID, -1);
    ASSERT_TRUE(vrtest::WaitUntil([&] { return done.mCount == 2; }));
    EXPECT_EQ(done.mStatus, VR_SUITE_OK);
    EXPECT_EQ(done.mPixel, kBlue);
    EXPECT_EQ(done.mRequestContext, nullptr);
    // Record disposed of both delivered frames.
    EXPECT_EQ(VF::GetLiveOvPixCount(), 0u);
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
}

TEST_F(SequenceRenderSuiteTest, FailuresGiveTheirStatuses)
{
    // A renderer never given a format list cannot render (a contract of the
    // render-frame object, caught by the suite).
    const std::int32_t fresh = MakeRenderer();
    // A format count of 0 leaves the renderer without a format list.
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
    // The cast reads the packed field by value. On failure no frame is handed out.
    EXPECT_EQ(static_cast<VROvPix>(result.mFrame), nullptr);
    EXPECT_EQ(Suite().QueueRender(id, kTicks, nullptr, &mParams, 0, nullptr), VR_SUITE_OK);
    ASSERT_TRUE(vrtest::WaitUntil([&] { return done.mCount == 1; }));
    EXPECT_EQ(done.mStatus, ML::kSDKRenderStatus_Failed);
    EXPECT_EQ(done.mFramesToEnd, 1);
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
}

TEST_F(SequenceRenderSuiteTest, CompositingOnBlackTestsTheSourceAlphaWhenAsked)
{
    mParams.mCompositeOnBlack = 1;
    std::uint32_t pixels[2] = {};
    for (const bool alphaTest : {false, true})
    {
        SCOPED_TRACE(alphaTest);
        // The cache is cleared so each renderer renders frame 0 itself, rather than getting the
        // frame the previous pass left.
        VF::SharedVideoFrameCache::Clear();
        const std::int32_t id = MakeRenderer();
        // The alternate cutlist is the half-transparent green, so there is alpha to flatten.
        Renderer(id).SetUseAlternateCutlist(true);
        if (alphaTest)
            Renderer(id).EnableAlphaTest();
        pixels[alphaTest] = RenderPixel(id, 0);
        EXPECT_EQ(pixels[alphaTest] >> 24, 0xFFu) << "flattened onto black";
        // Only a renderer with the alpha test enabled reports that its source has alpha.
        EXPECT_EQ(Renderer(id).SourceHasAlpha(), alphaTest);
        // Once the alpha was seen, the render-frame object flattens.
        EXPECT_EQ(RenderPixel(id, 1), pixels[alphaTest]);
        EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
    }
    EXPECT_EQ(pixels[0], pixels[1]);
    // Flattening onto black changes the colour channels, so the result is not green's.
    EXPECT_NE(pixels[0] & 0xFFFFFFu, kGreen & 0xFFFFFFu);
}

// The accelerated renderer serves the main cutlist; only a changed choice
// drops it.
TEST_F(SequenceRenderSuiteTest, CutlistChoiceRendersThatCutlistAndOnlyAChangeDropsTheAccelerated)
{
    ML::VideoRenderer::EnableAcceleratedRendering();
    ASSERT_TRUE(ML::LoadPluginModule(VR_SOLID_PLUGIN).mLoaded);
    ML::SetCurrentAcceleratedSequenceRendererID(kSolidID);
    const std::int32_t id = MakeRenderer();
    ML::PluginVideoRenderer& renderer = Renderer(id);
    EXPECT_EQ(RenderPixel(id, 2), kRed) << "never chosen: the main cutlist";
    EXPECT_EQ(renderer.SetUseAlternateCutlist(false), ML::kPluginCutlistChoice_Main);
    EXPECT_EQ(RenderPixel(id, 0), kRed);
    // A render with the main cutlist left an accelerated renderer in place.
    const auto accelerated = renderer.GetAcceleratedRenderer();
    ASSERT_TRUE(accelerated);
    // Asking again for the choice already made keeps the same accelerated renderer.
    renderer.SetUseAlternateCutlist(false);
    EXPECT_EQ(renderer.GetAcceleratedRenderer(), accelerated);
    EXPECT_EQ(renderer.SetUseAlternateCutlist(true), ML::kPluginCutlistChoice_Alternate);
    EXPECT_FALSE(renderer.GetAcceleratedRenderer());
    // Without clearing, frame 2 could come back as the red frame cached earlier.
    VF::SharedVideoFrameCache::Clear();
    EXPECT_EQ(RenderPixel(id, 2), kGreen);
    EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
    ML::SetCurrentAcceleratedSequenceRendererID(QRT::Guid());
    ML::UnloadPluginModules();
}

TEST_F(SequenceRenderSuiteTest, ReleasingARendererFreesIt)
{
    const auto renderers = QRT::QueryRef<ML::ITimelineVideoRenderers>(mTimeline);
    // These are the baseline counts of live blocks and callback IDs, which each pass must return
    // to.
    const std::int64_t blocks = QRT::Allocator::GetLiveBlockCount();
    const std::size_t ids = ML::GetCallbackInstanceIDCount();
    // Entry 12 releases what entry 10 made, entry 1 what entry 0 made (the
    // timeline holds those); neither applies to the other's renderers.
    const std::function<VRSuiteStatus(std::int32_t)> releases[] = {
        [](std::int32_t inID) { return Suite().ReleaseRenderer(inID); },
        [&](std::int32_t inID) { return Suite().ReleaseRendererForTimeline(mTimelineID, inID); }};
    for (const bool held : {true, false})
    {
        SCOPED_TRACE(held);
        std::int32_t id = 0;
        const VRSuiteStatus made =
            held ? Suite().MakeRenderer(mTimelineID, &id)
                 : Suite().MakeRendererForTimelineWithFrameRate(mTimelineID, &id, kTicks);
        ASSERT_EQ(made, VR_SUITE_OK);
        ASSERT_NE(id, 0);
        EXPECT_EQ(renderers->GetVideoRendererCount(), held ? 0u : 1u);
        EXPECT_GT(QRT::Allocator::GetLiveBlockCount(), blocks);
        // The release that belongs to the other kind of maker refuses the ID and leaves the
        // renderer alive.
        EXPECT_EQ(releases[held ? 1 : 0](id), VR_SUITE_ERROR_INVALID_ID);
        // The matching release succeeds once. A second release of the same ID answers invalid ID.
        for (const VRSuiteStatus expected : {VR_SUITE_OK, VR_SUITE_ERROR_INVALID_ID})
            EXPECT_EQ(releases[held ? 0 : 1](id), expected);
        // Both the renderer's blocks and its callback ID are gone after the release.
        EXPECT_EQ(QRT::Allocator::GetLiveBlockCount(), blocks);
        EXPECT_EQ(ML::GetCallbackInstanceIDCount(), ids);
    }
    EXPECT_EQ(renderers->GetVideoRendererCount(), 0u);
}

} // namespace

// A plug-in may be unloaded once it released its renderer: the release waits
// for a completion still running on another thread, while a completion that
// releases its own renderer does not wait for itself.
TEST_F(SequenceRenderSuiteTest, ReleaseOutlastsARunningCompletion)
{
    struct Lingering
    {
        vrtest::Gate mGate;
        std::atomic<bool> mArrived{false};
        std::atomic<bool> mReturned{false};
        std::int32_t mReleaseFromWithin = 0;
        std::atomic<VRSuiteStatus> mReleaseStatus{-7};

        static void Run(std::int32_t, void* inContext, VRTicks, VROvPix inFrame,
                        VRSequenceRenderResult*)
        {
            auto* self = static_cast<Lingering*>(inContext);
            // The completion disposes of its frame before it lingers, so the final live-handle
            // check holds.
            VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(inFrame));
            if (self->mReleaseFromWithin != 0)
                self->mReleaseStatus = Suite().ReleaseRenderer(self->mReleaseFromWithin);
            self->mArrived = true;
            // Run blocks here until the test opens the gate. It sets mReturned only afterwards,
            // which lets the releaser see whether the completion had finished.
            self->mGate.Wait();
            self->mReturned = true;
        }
    };
    for (const bool fromWithin : {false, true})
    {
        SCOPED_TRACE(fromWithin);
        // Not cached: the render is delivered on a render thread.
        VF::SharedVideoFrameCache::Clear();
        const std::int32_t id = MakeRenderer();
        Lingering lingering;
        // The gate is opened beforehand, so Run does not block after releasing its own renderer.
        // That release must not wait for the completion that is making it.
        if (fromWithin)
        {
            lingering.mReleaseFromWithin = id;
            lingering.mGate.Open();
        }
        ASSERT_EQ(Suite().SetCompletionFunction(id, &Lingering::Run, &lingering), VR_SUITE_OK);
        ASSERT_EQ(Suite().QueueRender(id, 6 * kTicks, nullptr, &mParams, 0, nullptr), VR_SUITE_OK);
        if (fromWithin)
        {
            ASSERT_TRUE(vrtest::WaitUntil([&] { return lingering.mReturned.load(); }));
            EXPECT_EQ(lingering.mReleaseStatus, VR_SUITE_OK);
            continue;
        }
        // The completion is now blocked at the gate, so it is still running when the release
        // begins.
        ASSERT_TRUE(vrtest::WaitUntil([&] { return lingering.mArrived.load(); }));
        std::atomic<bool> released{false};
        std::atomic<bool> completionReturnedFirst{false};
        std::thread releaser(
            [&]
            {
                EXPECT_EQ(Suite().ReleaseRenderer(id), VR_SUITE_OK);
                completionReturnedFirst = lingering.mReturned.load();
                released = true;
            });
        // However long the completion lingers, the release does not return.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The release is still waiting, because the completion has not returned.
        EXPECT_FALSE(released);
        lingering.mGate.Open();
        releaser.join();
        // When the release returned, the completion had already returned.
        EXPECT_TRUE(completionReturnedFirst);
    }
    // Each pass's completion disposed of its frame.
    EXPECT_EQ(VF::GetLiveOvPixCount(), 0u);
}
