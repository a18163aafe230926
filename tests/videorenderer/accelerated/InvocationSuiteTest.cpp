// The accelerated render invocation suite as a plug-in calls it: renderers
// opened on a timeline object, their segments and formats, renders completed
// through the plug-in's function, cancels, and every bad argument answered
// with a status.

#include "BrambleSupport/BrambleSuites.h"
#include "LoadedPluginsTest.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "VF/OvPix.h"
#include "VF/SDKPixelFormat.h"
#include "VRSuites/AcceleratedRenderInvocationSuite.h"
#include "Waiting.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <tuple>
#include <vector>

namespace
{

namespace mt = mvxmediatypes;
using vrtest::kNeverCompletesRendererID;
using vrtest::kSolidRendererID;

// What the plug-in's completion function was told.
struct Completions
{
    // Calls the accelerated render invocation suite the way a plug-in would, with renderers opened
    // on a timeline object registered under a callback instance ID. Completions stands in for the
    // plug-in's completion function. It records each request ID and status, keeps the first pixel
    // of any frame and disposes that frame, all under its mutex, while AwaitCount polls until
    // enough calls have arrived. The fixture builds and registers the timeline, then acquires the
    // suite at version 2, and TearDown undoes those steps in reverse. Record fills in a 32 by 8
    // BGRA render request for one frame of the sequence.
    std::mutex mMutex; // guards the two below
    std::vector<std::pair<std::uint32_t, std::int32_t>> mCalls;
    std::uint32_t mFirstPixel = 0;

    static void Complete(void* inContext, std::uint32_t inRequestID, VROvPix inFrame,
                         std::int32_t inStatus)
    {
        auto* self = static_cast<Completions*>(inContext);
        std::lock_guard lock(self->mMutex);
        if (inFrame)
        {
            // Only the first four bytes, one BGRA pixel, are kept; the callback disposes of the
            // frame itself once that pixel is read.
            std::memcpy(&self->mFirstPixel, inFrame->mPixels, 4);
            VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(inFrame));
        }
        // Recorded even when no frame comes with the call, as with the -2 a cancel produces.
        self->mCalls.emplace_back(inRequestID, inStatus);
    }
    bool AwaitCount(std::size_t inCount)
    {
        return vrtest::WaitUntil(
            [&]
            {
                std::lock_guard lock(mMutex);
                // Read under the same mutex the completion function takes.
                return mCalls.size() >= inCount;
            });
    }
};

class InvocationSuiteTest : public vrtest::LoadedPluginsTest
{
protected:
    void SetUp() override
    {
        // 32 by 8 matches the width and height that Record requests.
        SetUpPlugins(32, 8);
        mTimeline = ML::CreateTimelineSuiteObject();
        mTimeline->SetCutlistProvider(mProvider, kRate);
        // The suite finds the timeline by this ID, and TearDown removes the ID from the map before
        // the timeline is released.
        mTimelineID = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mTimeline));
        // Acquired by name and version 2, and TearDown releases it with the same pair.
        mSuite = static_cast<const VRAcceleratedRenderInvocationSuite*>(
            BrambleSupport_AcquireSuite(VR_ACCELERATED_RENDER_INVOCATION_SUITE_NAME, 2));
        ASSERT_NE(mSuite, nullptr);
    }
    void TearDown() override
    {
        BrambleSupport_ReleaseSuite(VR_ACCELERATED_RENDER_INVOCATION_SUITE_NAME, 2);
        ML::RemoveIDFromInstanceIDMap(mTimelineID);
        mTimeline.Reset();
        LoadedPluginsTest::TearDown();
    }

    std::int32_t Open(const char* inRendererID)
    {
        std::int32_t id = 0;
        // 0 when the open fails, which the tests take as no renderer.
        EXPECT_EQ(mSuite->OpenRendererWithName(inRendererID, mTimelineID, 0, nullptr, &id),
                  VR_SUITE_OK);
        return id;
    }
    VRAcceleratedRenderRecord Record(int inFrame, Completions& inCompletions) const
    {
        // Zero-initialised, so every field not set below starts at 0, including the request ID
        // that the suite fills in.
        VRAcceleratedRenderRecord record{};
        record.mTime = At(inFrame).GetTicks();
        record.mWidth = 32;
        record.mHeight = 8;
        record.mPixelAspectNumerator = record.mPixelAspectDenominator = 1;
        record.mPixelFormat = VF::BEToSDKPixelFormat(mt::kPixelFormat_BGRA_4444_8u);
        record.mQuality = 3;
        record.mCompletion = &Completions::Complete;
        record.mCompletionContext = &inCompletions;
        return record;
    }

    QRT::InterfaceRef<ML::ITimelineSuiteObject> mTimeline;
    std::int32_t mTimelineID = 0;
    const VRAcceleratedRenderInvocationSuite* mSuite = nullptr;
};

TEST_F(InvocationSuiteTest, ARendererOpenedOnATimelineAnswersItsSegmentsAndRendersThem)
{
    // The ID set on the host side is the one GetCurrentRendererID reads back.
    ML::SetCurrentAcceleratedSequenceRendererID(QRT::Guid(kSolidRendererID));
    VRPluginID current{};
    ASSERT_EQ(mSuite->GetCurrentRendererID(&current), VR_SUITE_OK);
    ML::SDKPluginID copy{};
    // Copied bytewise into the host's ID type, so that it can be turned back into a GUID for the
    // comparison.
    std::memcpy(&copy, &current, sizeof(copy));
    EXPECT_EQ(ML::PluginIDToGuid(copy), QRT::Guid(kSolidRendererID));

    const std::int32_t id = Open(kSolidRendererID);
    ASSERT_NE(id, 0);
    VRTicks end = 0;
    std::int32_t status = 0;
    VROvPixelFormat formats[4] = {};
    std::uint32_t count = 4;
    // Frame 2 lies in the plug-in's first segment, which ends at frame 5 and offers BGRA only.
    // count comes back as the number of formats written.
    ASSERT_EQ(mSuite->QuerySegment(id, At(2).GetTicks(), &end, &status, formats, &count),
              VR_SUITE_OK);
    EXPECT_EQ(end, At(5).GetTicks());
    EXPECT_NE(status, 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(formats[0], VF::BEToSDKPixelFormat(mt::kPixelFormat_BGRA_4444_8u));
    // Frame 6 lies in the module's gap, so the status is 0. Formats and count may both be null
    // when they are not wanted.
    ASSERT_EQ(mSuite->QuerySegment(id, At(6).GetTicks(), &end, &status, nullptr, nullptr),
              VR_SUITE_OK);
    EXPECT_EQ(status, 0);

    Completions completions;
    VRAcceleratedRenderRecord record = Record(2, completions);
    ASSERT_EQ(mSuite->InitiateRender(id, &record), VR_SUITE_OK);
    // The suite has filled in the request ID.
    EXPECT_NE(+record.mRequestID, 0u);
    ASSERT_TRUE(completions.AwaitCount(1));
    EXPECT_EQ(completions.mCalls[0], std::make_pair(+record.mRequestID, 0));
    EXPECT_EQ(completions.mFirstPixel, 0xFFE01020u);
    // The module's segment is not the plug-in's to render.
    VRAcceleratedRenderRecord outside = Record(6, completions);
    // Outside an accelerated segment the suite answers FAILED.
    EXPECT_EQ(mSuite->InitiateRender(id, &outside), VR_SUITE_ERROR_FAILED);

    EXPECT_EQ(mSuite->CloseRenderer(id), VR_SUITE_OK);
    // Once an ID has been closed it is no longer known, so a second close and any later render
    // answer INVALID_ID.
    EXPECT_EQ(mSuite->CloseRenderer(id), VR_SUITE_ERROR_INVALID_ID);
    EXPECT_EQ(mSuite->InitiateRender(id, &record), VR_SUITE_ERROR_INVALID_ID);
}

TEST_F(InvocationSuiteTest, ACancelEndsAPendingRenderOnce)
{
    const std::int32_t id = Open(kNeverCompletesRendererID);
    ASSERT_NE(id, 0);
    Completions completions;
    VRAcceleratedRenderRecord record = Record(1, completions);
    ASSERT_EQ(mSuite->InitiateRender(id, &record), VR_SUITE_OK);
    // The plug-in that never completes leaves the request pending until this cancel.
    EXPECT_EQ(mSuite->CancelRender(id, record.mRequestID), VR_SUITE_OK);
    ASSERT_TRUE(completions.AwaitCount(1));
    // The cancel ends the request with status -2, delivered through the completion function.
    EXPECT_EQ(completions.mCalls[0], std::make_pair(+record.mRequestID, -2));
    // A second cancel fails, and no second completion follows.
    EXPECT_EQ(mSuite->CancelRender(id, record.mRequestID), VR_SUITE_ERROR_FAILED);
    EXPECT_EQ(completions.mCalls.size(), 1u);
}

TEST_F(InvocationSuiteTest, BadArgumentsAnswerAStatus)
{
    const std::int32_t id = Open(kSolidRendererID);
    Completions completions;
    VRAcceleratedRenderRecord good = Record(1, completions);
    VRAcceleratedRenderRecord badFormat = good;
    // A value that is not a supported pixel format.
    badFormat.mPixelFormat = 0x12345678u;
    VRAcceleratedRenderRecord noCompletion = good;
    noCompletion.mCompletion = nullptr;
    VRAcceleratedRenderRecord noWidth = good;
    noWidth.mWidth = 0;
    std::int32_t out = 0;
    VRTicks end = 0;
    std::uint32_t count = 1;
    VROvPixelFormat format = 0;
    const auto& s = *mSuite;
    // BAD_PARAMETER covers null pointers, zero IDs and missing required fields. INVALID_ID covers
    // IDs, timelines and GUIDs that name nothing, including text that is not a GUID at all.
    const VRSuiteStatus kBad = VR_SUITE_ERROR_BAD_PARAMETER, kInvalid = VR_SUITE_ERROR_INVALID_ID;
    // Rendering, cancelling and querying find the renderer alike: the render
    // rows stand for all three.
    const std::tuple<const char*, std::function<VRSuiteStatus()>, VRSuiteStatus> cases[] = {
        {"current, null", [&] { return s.GetCurrentRendererID(nullptr); }, kBad},
        {"open, null text", [&] { return s.OpenRenderer(nullptr, mTimelineID, 0, &out); }, kBad},
        {"open, timeline 0", [&] { return s.OpenRenderer(kSolidRendererID, 0, 0, &out); }, kBad},
        {"open, null out",
         [&] { return s.OpenRenderer(kSolidRendererID, mTimelineID, 0, nullptr); }, kBad},
        {"open, not a GUID", [&] { return s.OpenRenderer("solid", mTimelineID, 0, &out); },
         kInvalid},
        {"open, unknown renderer",
         [&]
         { return s.OpenRenderer("11111111-2222-4333-8444-555555555555", mTimelineID, 0, &out); },
         kInvalid},
        {"open, unknown timeline",
         [&] { return s.OpenRenderer(kSolidRendererID, 987654, 0, &out); }, kInvalid},
        {"close, 0", [&] { return s.CloseRenderer(0); }, kBad},
        {"close, never issued", [&] { return s.CloseRenderer(id + 100); }, kInvalid},
        {"render, null record", [&] { return s.InitiateRender(id, nullptr); }, kBad},
        {"render, 0", [&] { return s.InitiateRender(0, &good); }, kBad},
        {"render, never issued", [&] { return s.InitiateRender(id + 100, &good); }, kInvalid},
        {"render, no completion", [&] { return s.InitiateRender(id, &noCompletion); }, kBad},
        {"render, no width", [&] { return s.InitiateRender(id, &noWidth); }, kBad},
        {"render, bad format", [&] { return s.InitiateRender(id, &badFormat); },
         ML::kSDKResult_UnsupportedFormat},
        {"cancel, no such request", [&] { return s.CancelRender(id, 4000000000u); },
         VR_SUITE_ERROR_FAILED},
        {"query, null end",
         [&] { return s.QuerySegment(id, 0, nullptr, nullptr, nullptr, nullptr); }, kBad},
        {"query, formats without count",
         [&] { return s.QuerySegment(id, 0, &end, nullptr, &format, nullptr); }, kBad},
        {"query, count without formats",
         [&] { return s.QuerySegment(id, 0, &end, nullptr, nullptr, &count); }, kBad},
    };
    // The query rows show that the end pointer is required, and that formats and count must be
    // given together.
    for (const auto& [name, call, expected] : cases)
    {
        SCOPED_TRACE(name);
        // Reset before each call, so any write to out during a failing call shows.
        out = -7;
        EXPECT_EQ(call(), expected);
        EXPECT_EQ(out, -7) << "nothing is handed out on failure";
    }
    // No bad call reached the completion function.
    EXPECT_TRUE(completions.mCalls.empty());
}

} // namespace
