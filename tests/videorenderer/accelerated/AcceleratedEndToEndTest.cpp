// Sequences rendered through the loaded plug-ins, as a player asks for
// frames (a render-frame object with the accelerated renderer): the sample
// plug-in's frames equal the module's own, refused segments fall back to the
// module, and a plug-in that never completes cannot hang a caller, a cancel
// or the shutdown.

#include "LoadedPluginsTest.h"
#include "ML/AcceleratedRenderer.h"
#include "ML/RenderFrame.h"
#include "ML/RenderStatus.h"
#include "QRT/ClassFactory.h"
#include "RecordingClient.h"
#include "TestFrames.h"

#include <future>

namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;
using RendererRef = QRT::InterfaceRef<ML::IAcceleratedSequenceRenderer>;
using vrtest::Pixels;

// Runs a 48 by 16 sequence through the loaded plug-ins by way of a render-frame object, the way a
// player asks for frames. SetUp builds the render frame with no frame cache, so each request goes
// to the renderer its path names. Open creates an accelerated renderer by ID over the fixture's
// provider, and RenderNow makes one synchronous request in the single BGRA format. The first test
// compares, frame by frame, the module's pixels with the accelerated path and with what the
// plug-in delivers directly. The second test checks that a plug-in that never completes is ended
// by a cancel and by the renderer's shutdown.
const ML::PixelFormatList kFormats{mt::kPixelFormat_BGRA_4444_8u};
const QRT::Guid kSolidID(vrtest::kSolidRendererID);
const QRT::Guid kNeverCompletesID(vrtest::kNeverCompletesRendererID);
// Upper bound on each wait for a blocked caller or for the shutdown, so that a hang shows up as a
// failed timeout assertion instead of a stuck test run.
constexpr auto kHangGuard = std::chrono::seconds(20);

class AcceleratedEndToEndTest : public vrtest::LoadedPluginsTest
{
protected:
    void SetUp() override
    {
        // The same 48 by 16 that the output rect below and the direct InitiateRender calls in the
        // first test use.
        SetUpPlugins(48, 16);
        mFrame = QRT::CreateClassInstanceRef<ML::IRenderFrame>(ML::kRenderFrameClassID);
        mFrame->SetOutputRect(QRT::ParamRect(0, 0, 48, 16), mt::kPixelAspectRatio_Square);
        mFrame->SetMainCutlistFlag(true);
        // No frame cache: every frame is rendered by whoever the path names.
        mFrame->SetRenderFlags(0);
    }
    void TearDown() override
    {
        // Dropped before the base teardown, so the frame's references are released while the
        // plug-ins set up by SetUpPlugins are still in place.
        mFrame.Reset();
        LoadedPluginsTest::TearDown();
    }

    RendererRef Open(const QRT::Guid& inID)
    {
        // An empty reference comes back when no renderer can be made, so each test asserts on it
        // before use.
        return ML::CreateAcceleratedRenderer(inID, mProvider, false, {});
    }
    QRT::Result RenderNow(int inFrame, FrameRef& outFrame)
    {
        ML::RenderRequestID id = 0;
        // Render fills in the request ID, which is discarded here; the true flag makes the call
        // return with the result. The second test passes false and gets kResult_RenderQueued
        // instead.
        return mFrame->Render(At(inFrame), kRate, mProvider, kFormats, true, 1000, 0, outFrame, id);
    }

    QRT::InterfaceRef<ML::IRenderFrame> mFrame;
};

TEST_F(AcceleratedEndToEndTest, PluginFramesEqualTheModulesOwnAndRefusedSegmentsFallBack)
{
    const RendererRef renderer = Open(kSolidID);
    ASSERT_TRUE(renderer);
    std::vector<std::int64_t> starts;
    for (const auto& [start, segment] : renderer->GetSegments())
        starts.push_back(start.GetTicks());
    // The sample plug-in accelerates two segments, one starting at tick 0 and one at frame 10;
    // frames 5 to 9 between them are left to the module.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, At(10).GetTicks()}));

    auto client = QRT::Allocated<vrtest::TestClient>::CreateInstance();
    // Frames 0 to 14 cover both accelerated segments and the gap, so both the plug-in path and the
    // fallback are compared with the module's own pixels.
    for (int frame = 0; frame < 15; ++frame)
    {
        SCOPED_TRACE(frame);
        FrameRef own, accelerated;
        // With an empty accelerated renderer the render frame uses the module alone, which gives
        // the reference pixels.
        mFrame->SetAcceleratedRenderer({});
        ASSERT_EQ(RenderNow(frame, own), ML::kResult_Rendered);
        mFrame->SetAcceleratedRenderer(renderer);
        // For frames 5 to 9 the renderer refuses, yet this still succeeds through the fallback and
        // must equal the module's frame.
        ASSERT_EQ(RenderNow(frame, accelerated), ML::kResult_Rendered);
        EXPECT_EQ(Pixels(accelerated), Pixels(own));
        // The plug-in's own answer, straight from the renderer.
        const auto id = static_cast<std::uint32_t>(1000 + frame);
        // IDs from 1000 upward keep each frame's deliveries apart in the one client's recorder.
        const QRT::Result taken = renderer->InitiateRender(
            At(frame), 48, 16, mt::kPixelAspectRatio_Square, kFormats, 4, false, true, true,
            QRT::InterfaceRef<ML::IRenderFrameClient>(client), 0, id);
        // Frames 0 to 4 and 10 to 14 lie in the plug-in's segments. For example, frame 7 gets
        // kResult_NotFound and no delivery is awaited for it.
        const bool accelerates = frame < 5 || frame >= 10;
        ASSERT_EQ(taken, accelerates ? QRT::kResult_Success : QRT::kResult_NotFound);
        if (!accelerates)
            continue;
        ASSERT_TRUE(vrtest::WaitUntil([&] { return !client->mRecorder.Of(id).empty(); }));
        const auto delivered = client->mRecorder.Of(id);
        // Exactly one delivery per request; a second one would mean the render was reported twice.
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(Pixels(delivered[0].mFrame), Pixels(own));
    }
}

TEST_F(AcceleratedEndToEndTest, ARenderThatNeverCompletesIsCancelledAndShutdownDoesNotHang)
{
    const RendererRef renderer = Open(kNeverCompletesID);
    ASSERT_TRUE(renderer);
    mFrame->SetAcceleratedRenderer(renderer);
    // A synchronous caller, woken by the cancel.
    auto waiting = std::async(std::launch::async,
                              [&]
                              {
                                  FrameRef frame;
                                  return RenderNow(2, frame);
                              });
    // A 50 ms wait that times out shows that the caller is really blocked on the plug-in before
    // the cancel is made.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Cancelling every request must wake the synchronous caller, which then reports
    // kResult_RenderFailed instead of a frame.
    mFrame->CancelAllRequests();
    ASSERT_EQ(waiting.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(waiting.get(), ML::kResult_RenderFailed);

    // A request still with the plug-in when the module goes down.
    auto client = QRT::Allocated<vrtest::TestClient>::CreateInstance();
    // The client receives the end of the asynchronous request made below.
    mFrame->SetClient(QRT::InterfaceRef<ML::IRenderFrameClient>(client));
    FrameRef frame;
    ML::RenderRequestID id = 0;
    // With false the call does not wait, so the request stays queued with the plug-in that never
    // answers.
    EXPECT_EQ(mFrame->Render(At(3), kRate, mProvider, kFormats, false, 1000, 0, frame, id),
              ML::kResult_RenderQueued);
    // Releasing the render frame leaves the request pending with the plug-in alone when the
    // shutdown begins.
    mFrame.Reset();
    // The shutdown runs on its own thread, so a hang is caught by the guard instead of blocking
    // the test.
    auto shutdown = std::async(std::launch::async, [] { return ML::VideoRenderer::Shutdown(); });
    ASSERT_EQ(shutdown.wait_for(kHangGuard), std::future_status::ready);
    // Initialized again at once, so the fixture's teardown finds the video renderer running.
    ML::VideoRenderer::Initialize();
    ASSERT_TRUE(client->mRecorder.WaitForCount(1));
    EXPECT_EQ(client->mRecorder.Of(id).size(), 1u);
    // The pending request ends as a single cancel delivery, not as an error or a frame.
    EXPECT_EQ(client->mRecorder.Of(id)[0].mKind, vrtest::Delivery::kCancelled);
}

} // namespace
