// The accelerated sequence renderer against a scripted plug-in: the segment
// walk and its table, the segment query, the creation cache, and the one
// delivery of every render whatever the plug-in does.

#include "ML/AcceleratedRenderer.h"

#include "QRT/Exception.h"
#include "RecordingClient.h"
#include "ScriptedPlugin.h"
#include "TestFrames.h"
#include "VF/OvPix.h"
#include "VF/VideoFrame.h"
#include "accelerated/AcceleratedSequenceRenderer.h"
#include "accelerated/PluginThreads.h"

#include <gtest/gtest.h>

namespace
{

namespace mt = mvxmediatypes;
using namespace vrtest;
using RendererRef = QRT::InterfaceRef<ML::IAcceleratedSequenceRenderer>;

// Drives the accelerated sequence renderer against a scripted plug-in. The tests set its answers
// in mScript, and the script records each selector call and the thread that made it. The fixture
// points the script hook at its own PluginScript, registers the scripted module through a fresh
// factory and gives a one-segment default. Create opens a renderer for the scripted ID over a
// provider's sequence. Initiate starts a 64 by 32 render for the recording client, and
// CompleteLast calls the completion function that the last render record carried, as the plug-in
// would. Teardown releases the creation cache before the factory, flushes the host thread so
// deferred closes run, and requires exactly one Shutdown per test.
const std::uint32_t kBGRA = VF::kOvPixelFormat_BGRA_4444_8u;
const std::uint32_t kVUYA = VF::kOvPixelFormat_VUYA_4444_8u;

// Wraps a raw tick count, so the cases can be written in plain ticks.
mt::TickTime T(std::int64_t inTicks)
{
    return mt::TickTime::TicksToTime(inTicks);
}

class AcceleratedRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set first, so every call the module makes from here on reaches this test's script.
        CurrentScript() = &mScript;
        mFactory = ML::CreateAcceleratedRendererModuleFactory();
        std::uint32_t status = 0;
        auto module = mFactory->CreateModule(
            QRT::Allocated<ScriptedLibrary>::Create<ML::IPluginLibrary>(), 1, status);
        ASSERT_EQ(status, ML::kPluginLoad_Loaded);
        mFactory->AddModule(module);
        mProvider = MakeProvider(0xFF112233u);
        // One segment ending at tick 1000 with status 1 and a final answer of 0, offering BGRA;
        // the walk cases replace it.
        mScript.mSegments = {{1000, 1, 0, {kBGRA}}};
    }
    void TearDown() override
    {
        // Released first, so no cached renderer still holds the module when the factory goes and
        // the single Shutdown can happen.
        ML::ReleaseAcceleratedRendererCache();
        mFactory.Reset();
        // What completions handed to the host thread has run.
        ML::FlushHostThread();
        // Exactly one Shutdown per test, whatever the test did with its renderers.
        EXPECT_EQ(mScript.Count(ML::kAcceleratedSelector_Shutdown), 1);
        CurrentScript() = nullptr;
    }

    RendererRef Create(const QRT::InterfaceRef<BE::ICutlistProvider>& inProvider)
    {
        return ML::CreateAcceleratedRenderer(QRT::Guid(kScriptedRendererID), inProvider, false,
                                             QRT::ImmutableString::CreateStatic("seq"));
    }
    // The 4 passed here reaches the plug-in as quality 3 in the record, as the delivery test
    // checks. The 9 is the context that every delivery must carry back.
    QRT::Result Initiate(const RendererRef& inRenderer, std::int64_t inTime, std::uint32_t inID,
                         std::vector<mt::PixelFormat> inFormats = {mt::kPixelFormat_BGRA_4444_8u})
    {
        return inRenderer->InitiateRender(T(inTime), 64, 32, mt::kPixelAspectRatio_Square,
                                          inFormats, 4, false, true, true, mClientRef, 9, inID);
    }
    // Calls the completion function of the last render, as the plug-in would.
    void CompleteLast(std::int32_t inStatus, bool inWithFrame = true)
    {
        // Copied from the script, so the completion uses the function, context and request ID that
        // the renderer itself put in the record.
        const ML::AcceleratedRenderRecord record = mScript.LastRender();
        VF::OvPix handle = nullptr;
        if (inWithFrame)
            handle = VF::NewOvPixFromVideoFrame(MakeFrame(64, 32));
        // The handle is disposed right after this call, so the renderer has to take what it needs
        // from the frame during the completion.
        record.mCompletion(record.mCompletionContext, record.mRequestID,
                           reinterpret_cast<PluginFrame>(handle), inStatus);
        VF::DisposeOvPixFromVideoFrame(handle);
    }

    PluginScript mScript;
    QRT::InterfaceRef<ML::IPluginModuleFactory> mFactory;
    QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
    QRT::InterfaceRef<TestClient> mClient = QRT::Allocated<TestClient>::CreateInstance();
    QRT::InterfaceRef<ML::IRenderFrameClient> mClientRef{mClient};
};

// One scripted sequence: the OpenSequence answer, the successive NextSegment answers, and the
// renderer's expected table, the expected NextSegment call count and the expected query results.
struct WalkCase
{
    const char* mName;
    std::int32_t mOpenAnswer;
    std::vector<SegmentAnswer> mSegments;
    // Start, end, status and format count of every table entry.
    std::vector<std::array<std::int64_t, 4>> mTable;
    int mNextSegmentCalls;
    // Queried time, and the end and status the query answers.
    std::vector<std::array<std::int64_t, 3>> mQueries;
};

TEST_F(AcceleratedRendererTest, SegmentWalkBuildsTheTableTheQueryReads)
{
    // kTime_Max is the end a query reports past the last listed segment, as the cases below show.
    const std::int64_t kMax = mt::kTime_Max.GetTicks();
    // Each SegmentAnswer gives an end tick, a status, a walk answer and its formats. From the
    // cases: status 0 marks a gap and is not listed, answer 2 asks for the next segment, 0 ends
    // the walk after this segment, and a negative answer ends it without this one. In the second
    // case the fourth answer repeats end 300, and the walk stops there without listing it.
    const WalkCase cases[] = {
        {"gap then segment, last answer 0",
         0,
         {{100, 0, 2, {}}, {200, 3, 0, {kBGRA}}},
         {{100, 200, 3, 1}},
         2,
         {{50, 100, 0}, {150, 200, 3}, {200, kMax, 0}, {250, kMax, 0}}},
        {"gap between two segments, several formats",
         0,
         {{100, 1, 2, {kBGRA}}, {200, 0, 2, {}}, {300, 2, 2, {kBGRA, kVUYA}}, {300, 1, 2, {kBGRA}}},
         {{0, 100, 1, 1}, {200, 300, 2, 2}},
         4,
         {{0, 100, 1}, {150, 200, 0}, {299, 300, 2}}},
        {"a negative answer ends the walk before the segment",
         0,
         {{100, 1, 2, {kBGRA}}, {200, 1, -1, {kBGRA}}},
         {{0, 100, 1, 1}},
         2,
         {{150, kMax, 0}}},
        {"refused sequence", -1, {{100, 1, 0, {kBGRA}}}, {}, 0, {}},
        // An accelerated segment without formats is not listed.
        {"nothing accelerated", 0, {{100, 0, 2, {}}, {200, 1, 0, {}}}, {}, 2, {}},
    };
    for (const WalkCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // Released for each case; otherwise Create would return the previous case's renderer for
        // the same provider and would skip the walk.
        ML::ReleaseAcceleratedRendererCache();
        mScript.mSelectors.clear();
        // Rewinds the scripted NextSegment answers to the first one.
        mScript.mNextSegment = 0;
        mScript.mOpenAnswer = c.mOpenAnswer;
        mScript.mSegments = c.mSegments;
        const RendererRef renderer = Create(mProvider);
        EXPECT_EQ(mScript.Count(ML::kAcceleratedSelector_NextSegment), c.mNextSegmentCalls);
        if (c.mTable.empty())
        {
            // The plug-in was told to close the sequence it described.
            EXPECT_FALSE(renderer);
            // Exactly once, even for the refused case, where OpenSequence answered -1 and
            // NextSegment was never asked.
            EXPECT_EQ(mScript.Count(ML::kAcceleratedSelector_CloseSequence), 1);
            continue;
        }
        ASSERT_TRUE(renderer);
        std::vector<std::array<std::int64_t, 4>> table;
        for (const auto& [start, segment] : renderer->GetSegments())
            table.push_back({start.GetTicks(), segment.mEnd.GetTicks(), segment.mStatus,
                             static_cast<std::int64_t>(segment.mPixelFormats.size())});
        EXPECT_EQ(table, c.mTable);
        // A query in a gap reports status 0 and the start of the next entry as its end, for
        // example 50 gives 100 and 0. Past the last entry the end is kTime_Max.
        for (const auto& [time, end, status] : c.mQueries)
        {
            mt::TickTime outEnd;
            // -7 is a status the walk never produces, so an output that was left unwritten would
            // show.
            ML::AcceleratedRendererSegmentStatus outStatus = -7;
            std::vector<mt::PixelFormat> formats;
            ML::QueryAcceleratedSequenceRendererSegmentProperties(renderer, T(time), outEnd,
                                                                  outStatus, formats);
            EXPECT_EQ(outEnd.GetTicks(), end) << "at " << time;
            EXPECT_EQ(outStatus, status) << "at " << time;
        }
    }
    mt::TickTime end;
    ML::AcceleratedRendererSegmentStatus status = 0;
    std::vector<mt::PixelFormat> formats;
    // A null renderer throws instead of answering with a status.
    EXPECT_THROW(
        ML::QueryAcceleratedSequenceRendererSegmentProperties({}, T(0), end, status, formats),
        QRT::NullInterfaceException);
}

TEST_F(AcceleratedRendererTest, CreationCacheKeepsOneRendererPerKey)
{
    const RendererRef first = Create(mProvider);
    ASSERT_TRUE(first);
    // The same provider and ID give back the same object, and the plug-in is asked to open the
    // sequence only once.
    EXPECT_EQ(Create(mProvider).Get(), first.Get());
    EXPECT_EQ(mScript.Count(ML::kAcceleratedSelector_OpenSequence), 1);

    // A changed frame rate is another sequence.
    BE::CutlistProviderSettings settings = mProvider->GetSettings();
    settings.mFrameRate = mt::FrameRate::Create(2000);
    mProvider->SetSettings(settings);
    // Rewinds the script, so the new sequence's walk gets the same segments again.
    mScript.mNextSegment = 0;
    const RendererRef second = Create(mProvider);
    EXPECT_NE(second.Get(), first.Get());

    // Alternating sequences open the plug-in's sequence anew every time.
    const auto other = MakeProvider(0xFF445566u);
    for (int i = 0; i < 3; ++i)
    {
        mScript.mNextSegment = 0;
        EXPECT_NE(Create(i % 2 == 0 ? other : mProvider).Get(), nullptr);
    }
    // Opens are: first, the changed-rate one, then other, mProvider and other, which makes 5.
    // Returning to the previous provider opens again, so the cache keeps only the latest renderer.
    EXPECT_EQ(mScript.Count(ML::kAcceleratedSelector_OpenSequence), 5);
    // An empty GUID names no module, so no renderer is made.
    EXPECT_FALSE(ML::CreateAcceleratedRenderer(QRT::Guid(), mProvider, false, {}));
}

// A completion runs on the plug-in's thread: when the renderer's last
// reference goes there, its sequence is closed on a host thread (the
// plug-in would otherwise be shut down, and unloaded, from its own thread).
TEST_F(AcceleratedRendererTest, ARendererLetGoOfInACompletionClosesOnAHostThread)
{
    RendererRef renderer = Create(mProvider);
    ASSERT_TRUE(renderer);
    // Request 300 is now pending in the renderer.
    ASSERT_EQ(Initiate(renderer, 10, 300), QRT::kResult_Success);
    // The cache is released, so once the test's own reference goes, the pending render holds the
    // only one.
    ML::ReleaseAcceleratedRendererCache();
    renderer.Reset(); // the pending render holds the last reference
    // Completing on this thread drops that last reference here, standing in for the plug-in's
    // thread.
    CompleteLast(0);
    // Runs the deferred close before the recorded selectors are examined.
    ML::FlushHostThread();
    // Locked because the script's selectors and threads are written by whichever thread calls into
    // the plug-in.
    std::lock_guard lock(mScript.mMutex);
    std::size_t closes = 0;
    for (std::size_t i = 0; i < mScript.mSelectors.size(); ++i)
    {
        if (mScript.mSelectors[i] != ML::kAcceleratedSelector_CloseSequence)
            continue;
        ++closes;
        // mThreads pairs each recorded selector with its calling thread, and the close must not
        // have come from this completing thread.
        EXPECT_NE(mScript.mThreads[i], std::this_thread::get_id());
    }
    EXPECT_EQ(closes, 1u);
    // The render itself is still delivered to the client once.
    EXPECT_EQ(mClient->mRecorder.Of(300).size(), 1u);
}

// The fate of one render: whether the host cancels before the plug-in answers, the completions the
// plug-in then makes (each a status and whether a frame comes with it), and the deliveries the
// client must see.
struct CompletionCase
{
    const char* mName;
    bool mCancelFirst;
    std::vector<std::pair<std::int32_t, bool>> mCompletions; // status, with a frame
    std::vector<Delivery::Kind> mDelivered;
};

TEST_F(AcceleratedRendererTest, EveryRenderIsDeliveredAtMostOnce)
{
    // Status 0 with a frame delivers Complete, and -1 delivers Error. -2 delivers nothing, and 0
    // without a frame delivers Error. A second completion adds nothing, and after a host cancel
    // only Cancelled reaches the client.
    const CompletionCase cases[] = {
        {"done", false, {{0, true}}, {Delivery::kComplete}},
        {"failed", false, {{-1, true}}, {Delivery::kError}},
        {"cancelled by the plug-in", false, {{-2, true}}, {}},
        {"done without a frame", false, {{0, false}}, {Delivery::kError}},
        {"twice", false, {{0, true}, {0, true}}, {Delivery::kComplete}},
        {"cancelled, then done", true, {{0, true}}, {Delivery::kCancelled}},
    };
    const RendererRef renderer = Create(mProvider);
    ASSERT_TRUE(renderer);
    // IDs 101 to 106, one for each case, keep each case's deliveries apart in the recorder.
    std::uint32_t id = 100;
    for (const CompletionCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ++id;
        ASSERT_EQ(Initiate(renderer, 10, id), QRT::kResult_Success);
        const ML::AcceleratedRenderRecord record = mScript.LastRender();
        EXPECT_EQ(+record.mRequestID, id);
        EXPECT_EQ(+record.mPixelFormat, kBGRA);
        EXPECT_EQ(+record.mQuality, 3u);
        // Composite on black and both fields set, prefetch clear: 1 + 2 + 0 = 3.
        EXPECT_EQ(
            record.mCompositeOnBlack + record.mRenderBothFields * 2 + record.mPrefetchOnly * 4, 3);
        if (c.mCancelFirst)
        {
            EXPECT_EQ(renderer->CancelRender(id), QRT::kResult_Success);
            // A second cancel finds nothing pending.
            EXPECT_EQ(renderer->CancelRender(id), QRT::kResult_NotFound);
        }
        for (const auto& [status, withFrame] : c.mCompletions)
            CompleteLast(status, withFrame);
        std::vector<Delivery::Kind> kinds;
        for (const Delivery& delivery : mClient->mRecorder.Of(id))
        {
            kinds.push_back(delivery.mKind);
            EXPECT_EQ(delivery.mContext, 9);
            // Error deliveries carry kResult_NotFound; every other kind carries status 0.
            EXPECT_EQ(delivery.mStatus,
                      delivery.mKind == Delivery::kError ? QRT::kResult_NotFound : 0);
        }
        EXPECT_EQ(kinds, c.mDelivered);
    }
    // Only one CancelRender over all six cases: the one case that cancelled first.
    EXPECT_EQ(mScript.Count(ML::kAcceleratedSelector_CancelRender), 1);
    // Nothing stays pending after all the cases, including the one the plug-in cancelled, which
    // delivered nothing.
    EXPECT_EQ(static_cast<ML::AcceleratedSequenceRenderer*>(renderer.Get())->GetPendingCount(), 0u);
}

TEST_F(AcceleratedRendererTest, RendersThePluginCannotTakeAreRefusedBeforeOrAfterAsking)
{
    // A gap up to tick 100, then a BGRA-only segment from 100 to 200 that ends the walk.
    mScript.mSegments = {{100, 0, 2, {}}, {200, 1, 0, {kBGRA}}};
    const RendererRef renderer = Create(mProvider);
    ASSERT_TRUE(renderer);
    // Times before and after the accelerated segment, and no common format.
    EXPECT_EQ(Initiate(renderer, 50, 1), QRT::kResult_NotFound);
    EXPECT_EQ(Initiate(renderer, 250, 4), QRT::kResult_NotFound);
    EXPECT_EQ(Initiate(renderer, 150, 2, {mt::kPixelFormat_VUYA_4444_8u}), QRT::kResult_NotFound);
    // All three are refused before the plug-in is asked to render.
    EXPECT_EQ(mScript.Count(ML::kAcceleratedSelector_RenderFrame), 0);
    // The plug-in refuses: nothing stays pending, the client hears nothing.
    mScript.mRenderAnswer = -1;
    EXPECT_EQ(Initiate(renderer, 150, 3), QRT::kResult_NotFound);
    EXPECT_EQ(mScript.Count(ML::kAcceleratedSelector_RenderFrame), 1);
    EXPECT_EQ(static_cast<ML::AcceleratedSequenceRenderer*>(renderer.Get())->GetPendingCount(), 0u);
    EXPECT_EQ(renderer->CancelRender(3), QRT::kResult_NotFound);
    EXPECT_EQ(mClient->mRecorder.Count(), 0u);
}

} // namespace
