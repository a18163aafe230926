// The accelerated render invocation suite as a plug-in calls it: renderers
// opened on a timeline object, their segments and formats, renders completed
// through the plug-in's function, cancels, and every bad argument answered
// with a status.

#include "BE/CutlistProvider.h"
#include "BrambleSupport/BrambleSuites.h"
#include "ML/IMutableCutlist.h"
#include "ML/RenderableNodes.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/PluginModules.h"
#include "PluginSupport/SDKConversions.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "VF/OvPix.h"
#include "VF/SDKPixelFormat.h"
#include "VF/SharedVideoFrameCache.h"
#include "VRSuites/AcceleratedRenderInvocationSuite.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;

constexpr mt::FrameRate kRate = mt::kFrameRate_Video25;
constexpr char kSolidID[] = "6b1f3c2e-8d4a-4e5b-9a7c-2f0e1d3b5a69";
constexpr char kNeverCompletesID[] = "11111111-0000-4000-8000-000000000007";

VRTicks At(int inFrame)
{
    return mt::TickTime::FromFrame(inFrame, kRate).GetTicks();
}

// What the plug-in's completion function was told.
struct Completions
{
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::pair<std::uint32_t, std::int32_t>> mCalls;
    std::uint32_t mFirstPixel = 0;

    static void Complete(void* inContext, std::uint32_t inRequestID, VROvPix inFrame,
                         std::int32_t inStatus)
    {
        auto* self = static_cast<Completions*>(inContext);
        std::lock_guard lock(self->mMutex);
        if (inFrame)
        {
            std::memcpy(&self->mFirstPixel, inFrame->mPixels, 4);
            VF::DisposeOvPixFromVideoFrame(reinterpret_cast<VF::OvPix>(inFrame));
        }
        self->mCalls.emplace_back(inRequestID, inStatus);
        self->mChanged.notify_all();
    }
    bool AwaitCount(std::size_t inCount)
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return mCalls.size() >= inCount; });
    }
};

class InvocationSuiteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ML::VideoRenderer::Initialize();
        VF::SharedVideoFrameCache::Clear();
        ML::VideoRenderer::EnableAcceleratedRendering();
        for (const char* path : {VR_SOLID_PLUGIN, VR_HOSTILE_NEVERCOMPLETES})
            ASSERT_TRUE(ML::LoadPluginModule(path).mLoaded) << path;
        BE::CutlistProviderSettings settings;
        settings.mRight = 32;
        settings.mBottom = 8;
        settings.mFrameRate = kRate;
        auto provider = BE::CreateCutlistProvider(settings);
        // Opaque red, which the sample renders, then a translucent green,
        // which it leaves to the module.
        auto cutlist = ML::CreateMutableCutlist(QRT::ImmutableString::CreateStatic("inv"));
        cutlist->AddSegment(mt::TickTime::FromFrame(0, kRate), mt::TickTime::FromFrame(5, kRate),
                            mt::kTime_Zero, ML::CreateSolidColorNode(0xFFE01020u));
        cutlist->AddSegment(mt::TickTime::FromFrame(5, kRate), mt::TickTime::FromFrame(9, kRate),
                            mt::kTime_Zero, ML::CreateSolidColorNode(0x8020C040u));
        cutlist->MakeImmutable();
        BE::CutlistSet cutlists;
        cutlists.mMain = QRT::InterfaceRef<MF::IRenderableCutlist>(cutlist);
        provider->SetCutlists({}, cutlists);
        mTimeline = ML::CreateTimelineSuiteObject();
        mTimeline->SetCutlistProvider(provider, kRate);
        mTimelineID = ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(mTimeline));
        mSuite = static_cast<const VRAcceleratedRenderInvocationSuite*>(
            BrambleSupport_AcquireSuite(VR_ACCELERATED_RENDER_INVOCATION_SUITE_NAME, 2));
        ASSERT_NE(mSuite, nullptr);
    }
    void TearDown() override
    {
        BrambleSupport_ReleaseSuite(VR_ACCELERATED_RENDER_INVOCATION_SUITE_NAME, 2);
        ML::RemoveIDFromInstanceIDMap(mTimelineID);
        mTimeline.Reset();
        ML::VideoRenderer::Shutdown();
        ML::UnloadPluginModules();
    }

    std::int32_t Open(const char* inRendererID)
    {
        std::int32_t id = 0;
        EXPECT_EQ(mSuite->OpenRendererWithName(inRendererID, mTimelineID, 0, nullptr, &id),
                  VR_SUITE_OK);
        return id;
    }
    VRAcceleratedRenderRecord Record(int inFrame, Completions& inCompletions) const
    {
        VRAcceleratedRenderRecord record{};
        record.mTime = At(inFrame);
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
    ML::SetCurrentAcceleratedSequenceRendererID(QRT::Guid(kSolidID));
    VRPluginID current{};
    ASSERT_EQ(mSuite->GetCurrentRendererID(&current), VR_SUITE_OK);
    ML::SDKPluginID copy{};
    std::memcpy(&copy, &current, sizeof(copy));
    EXPECT_EQ(ML::PluginIDToGuid(copy), QRT::Guid(kSolidID));

    const std::int32_t id = Open(kSolidID);
    ASSERT_NE(id, 0);
    VRTicks end = 0;
    std::int32_t status = 0;
    VROvPixelFormat formats[4] = {};
    std::uint32_t count = 4;
    ASSERT_EQ(mSuite->QuerySegment(id, At(2), &end, &status, formats, &count), VR_SUITE_OK);
    EXPECT_EQ(end, At(5));
    EXPECT_NE(status, 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(formats[0], VF::BEToSDKPixelFormat(mt::kPixelFormat_BGRA_4444_8u));
    ASSERT_EQ(mSuite->QuerySegment(id, At(6), &end, &status, nullptr, nullptr), VR_SUITE_OK);
    EXPECT_EQ(status, 0);

    Completions completions;
    VRAcceleratedRenderRecord record = Record(2, completions);
    ASSERT_EQ(mSuite->InitiateRender(id, &record), VR_SUITE_OK);
    EXPECT_NE(+record.mRequestID, 0u);
    ASSERT_TRUE(completions.AwaitCount(1));
    EXPECT_EQ(completions.mCalls[0], std::make_pair(+record.mRequestID, 0));
    EXPECT_EQ(completions.mFirstPixel, 0xFFE01020u);
    // The module's segment is not the plug-in's to render.
    VRAcceleratedRenderRecord outside = Record(6, completions);
    EXPECT_EQ(mSuite->InitiateRender(id, &outside), VR_SUITE_ERROR_FAILED);

    EXPECT_EQ(mSuite->CloseRenderer(id), VR_SUITE_OK);
    EXPECT_EQ(mSuite->CloseRenderer(id), VR_SUITE_ERROR_INVALID_ID);
    EXPECT_EQ(mSuite->InitiateRender(id, &record), VR_SUITE_ERROR_INVALID_ID);
}

TEST_F(InvocationSuiteTest, ACancelEndsAPendingRenderOnce)
{
    const std::int32_t id = Open(kNeverCompletesID);
    ASSERT_NE(id, 0);
    Completions completions;
    VRAcceleratedRenderRecord record = Record(1, completions);
    ASSERT_EQ(mSuite->InitiateRender(id, &record), VR_SUITE_OK);
    EXPECT_EQ(mSuite->CancelRender(id, record.mRequestID), VR_SUITE_OK);
    ASSERT_TRUE(completions.AwaitCount(1));
    EXPECT_EQ(completions.mCalls[0], std::make_pair(+record.mRequestID, -2));
    EXPECT_EQ(mSuite->CancelRender(id, record.mRequestID), VR_SUITE_ERROR_FAILED);
    EXPECT_EQ(completions.mCalls.size(), 1u);
}

TEST_F(InvocationSuiteTest, BadArgumentsAnswerAStatus)
{
    const std::int32_t id = Open(kSolidID);
    Completions completions;
    VRAcceleratedRenderRecord good = Record(1, completions);
    VRAcceleratedRenderRecord badFormat = good;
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
    const std::pair<const char*, std::function<VRSuiteStatus()>> cases[] = {
        {"current, null", [&] { return s.GetCurrentRendererID(nullptr); }},
        {"open, null text", [&] { return s.OpenRenderer(nullptr, mTimelineID, 0, &out); }},
        {"open, timeline 0", [&] { return s.OpenRenderer(kSolidID, 0, 0, &out); }},
        {"open, null out", [&] { return s.OpenRenderer(kSolidID, mTimelineID, 0, nullptr); }},
        {"open, not a GUID", [&] { return s.OpenRenderer("solid", mTimelineID, 0, &out); }},
        {"open, unknown renderer", [&]
         { return s.OpenRenderer("11111111-2222-4333-8444-555555555555", mTimelineID, 0, &out); }},
        {"open, unknown timeline", [&] { return s.OpenRenderer(kSolidID, 987654, 0, &out); }},
        {"close, 0", [&] { return s.CloseRenderer(0); }},
        {"close, never issued", [&] { return s.CloseRenderer(id + 100); }},
        {"render, null record", [&] { return s.InitiateRender(id, nullptr); }},
        {"render, 0", [&] { return s.InitiateRender(0, &good); }},
        {"render, never issued", [&] { return s.InitiateRender(id + 100, &good); }},
        {"render, no completion", [&] { return s.InitiateRender(id, &noCompletion); }},
        {"render, no width", [&] { return s.InitiateRender(id, &noWidth); }},
        {"render, bad format", [&] { return s.InitiateRender(id, &badFormat); }},
        {"cancel, never issued", [&] { return s.CancelRender(id + 100, 1); }},
        {"cancel, no such request", [&] { return s.CancelRender(id, 4000000000u); }},
        {"query, null end",
         [&] { return s.QuerySegment(id, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"query, formats without count",
         [&] { return s.QuerySegment(id, 0, &end, nullptr, &format, nullptr); }},
        {"query, count without formats",
         [&] { return s.QuerySegment(id, 0, &end, nullptr, nullptr, &count); }},
        {"query, 0", [&] { return s.QuerySegment(0, 0, &end, nullptr, nullptr, nullptr); }},
    };
    const VRSuiteStatus expected[] = {
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_INVALID_ID,
        VR_SUITE_ERROR_INVALID_ID,
        VR_SUITE_ERROR_INVALID_ID,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_INVALID_ID,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_INVALID_ID,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_BAD_PARAMETER,
        ML::kSDKResult_UnsupportedFormat,
        VR_SUITE_ERROR_INVALID_ID,
        VR_SUITE_ERROR_FAILED,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_BAD_PARAMETER,
        VR_SUITE_ERROR_BAD_PARAMETER,
    };
    static_assert(std::size(cases) == std::size(expected));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].first);
        out = -7;
        EXPECT_EQ(cases[i].second(), expected[i]);
        EXPECT_EQ(out, -7) << "nothing is handed out on failure";
    }
    EXPECT_TRUE(completions.mCalls.empty());
}

} // namespace
