/*
 * Tests the render-frame object through its interface. A fixture builds a cutlist provider with
 * three one-segment cutlists, each backed by its own TestProducer and TestPrefetch. It creates the
 * render frame through the class factory with a 64x32 output rect and the main cutlist flag set.
 * Tests render synchronously with RenderNow or asynchronously with RenderLater, and call Complete
 * on a prefetch to let the render go on. They read producer counts and client recordings to see
 * which path ran. The concurrency tests start kThreads threads through LaunchRenders and gather
 * them with Collect.
 */
#include "ML/RenderFrame.h"

#include "BE/CutlistProvider.h"
#include "ContractExpect.h"
#include "ML/RenderFrameQueue.h"
#include "ML/RenderStatus.h"
#include "ML/VideoRenderer.h"
#include "QRT/ClassFactory.h"
#include "QRT/StationRegistry.h"
#include "RecordingClient.h"
#include "TestCutlists.h"
#include "TestNode.h"
#include "TestPrefetch.h"
#include "TestProducer.h"
#include "VF/SharedVideoFrameCache.h"

#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace vrtest;
namespace mt = mvxmediatypes;

namespace
{

// The format list every helper requests; kOtherFormats below differs only in pixel format, so a
// cached lookup with it shows that cache hits depend on the formats.
const ML::PixelFormatList kFormats{mt::kPixelFormat_BGRA_4444_8u};
const ML::PixelFormatList kOtherFormats{mt::kPixelFormat_BGRA_4444_32f};
constexpr auto kRate = mt::kFrameRate_Video25;

// Converts a frame index to a tick time at kRate, the same rate the provider's cutlists use.
mt::TickTime At(int inFrame)
{
    return mt::TickTime::FromFrame(inFrame, kRate);
}

// A client that the weak-reference contract refuses.
class StrongOnlyClient : public QRT::Implements<ML::IRenderFrameClient>
{
public:
    // The handlers do nothing; only the class's lack of weak-reference support matters, in the
    // contract test.
    void OnRenderFrameComplete(std::intptr_t, std::uint32_t, mt::TickTime,
                               QRT::InterfaceRef<MF::IVideoFrame>, std::int32_t) override
    {
    }
    void OnRenderFrameCancelled(std::intptr_t, std::uint32_t, mt::TickTime) override {}
    void OnRenderFrameError(std::intptr_t, std::uint32_t, mt::TickTime, QRT::Result) override {}
};

class RenderFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Initialize precedes every renderer object the fixture creates, and TearDown shuts down
        // only after mFrame is released.
        ML::VideoRenderer::Initialize();
        // Frames cached by an earlier test would otherwise answer this test's renders without any
        // producer running.
        VF::SharedVideoFrameCache::Clear();
        // The provider's 64x32 size matches the output rect set on mFrame below.
        mProvider = BE::CreateCutlistProvider({.mRight = 64, .mBottom = 32, .mFrameRate = kRate});
        BE::CutlistSet cutlists;
        for (int i = 0; i < 3; ++i)
        {
            mProducers[i] = QRT::Allocated<TestProducer>::CreateInstance();
            // Each producer gets its own hash, 100, 101 and 102 in the first field.
            mProducers[i]->mHash = QRT::Guid(100 + i, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
            auto node = NewNode(mProducers[i]);
            // The prefetch is kept both on the node and in the fixture so that tests can complete
            // it and let production go on.
            node->mPrefetch = mPrefetches[i] = QRT::Allocated<TestPrefetch>::CreateInstance();
            (i == 0   ? cutlists.mMain
             : i == 1 ? cutlists.mAlternate
                      : cutlists.mThird) = OneSegment(node);
        }
        mProvider->SetCutlists({}, cutlists);
        mFrame = QRT::CreateClassInstanceRef<ML::IRenderFrame>(ML::kRenderFrameClassID);
        ASSERT_TRUE(mFrame);
        mFrame->SetOutputRect(QRT::ParamRect(0, 0, 64, 32), mt::kPixelAspectRatio_Square);
        // With the main flag set, renders use producer 0 unless a test changes the flags.
        mFrame->SetMainCutlistFlag(true);
    }

    void TearDown() override
    {
        // Releasing the frame cancels its queued requests, so this happens while the renderer is
        // still running.
        mFrame.Reset();
        ML::VideoRenderer::Shutdown();
    }

    // A synchronous render of inTime; answers the status, the frame in ioFrame.
    QRT::Result RenderNow(int inFrame, QRT::InterfaceRef<MF::IVideoFrame>& outFrame,
                          const ML::PixelFormatList& inFormats = kFormats)
    {
        // The request identifier is filled in by Render but ignored here; the true argument makes
        // the call synchronous.
        ML::RenderRequestID id = 0;
        return mFrame->Render(At(inFrame), kRate, mProvider, inFormats, true, 1000, 0, outFrame,
                              id);
    }

    // An asynchronous render of inTime; answers the request identifier.
    ML::RenderRequestID RenderLater(int inFrame)
    {
        QRT::InterfaceRef<MF::IVideoFrame> frame;
        ML::RenderRequestID id = 0;
        // Passing false queues the request, and the frame index goes in where RenderNow passes 0;
        // the identifier is returned even if the expectation fails.
        EXPECT_EQ(mFrame->Render(At(inFrame), kRate, mProvider, kFormats, false, 1000, inFrame,
                                 frame, id),
                  ML::kResult_RenderQueued);
        return id;
    }

    static constexpr int kThreads = 8;
    using Outcomes = std::vector<std::pair<QRT::Result, bool>>;

    // kThreads threads rendering synchronously on mFrame, each while
    // inGoOn(its render count) holds; every outcome is (status, has frame).
    std::vector<std::future<Outcomes>> LaunchRenders(std::function<bool(int)> inGoOn)
    {
        // Thread t renders frame t*1000+i, so thread 2's fourth render is frame 2003, and no two
        // threads ask for the same time.
        std::vector<std::future<Outcomes>> renders;
        for (int t = 0; t < kThreads; ++t)
            renders.push_back(std::async(std::launch::async,
                                         [this, t, inGoOn]
                                         {
                                             Outcomes outcomes;
                                             // inGoOn sees how many renders this thread has made
                                             // so far, and is asked before each new one.
                                             for (int i = 0; inGoOn(i); ++i)
                                             {
                                                 QRT::InterfaceRef<MF::IVideoFrame> frame;
                                                 const QRT::Result status =
                                                     RenderNow(t * 1000 + i, frame);
                                                 outcomes.emplace_back(status, bool(frame));
                                             }
                                             return outcomes;
                                         }));
        return renders;
    }

    // Every outcome; a render that does not return in 30 s ends the suite
    // as a failure instead of hanging it.
    static Outcomes Collect(std::vector<std::future<Outcomes>> inRenders)
    {
        Outcomes all;
        for (auto& render : inRenders)
        {
            // Returning instead of aborting would not help, because destroying a std::async future
            // waits for its thread, and the suite would hang anyway.
            if (render.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            {
                ADD_FAILURE() << "a synchronous render did not return";
                std::abort();
            }
            // get rethrows any exception thrown inside a render thread.
            for (const auto& outcome : render.get())
                all.push_back(outcome);
        }
        return all;
    }

    QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
    QRT::InterfaceRef<TestProducer> mProducers[3];
    QRT::InterfaceRef<TestPrefetch> mPrefetches[3];
    QRT::InterfaceRef<ML::IRenderFrame> mFrame;
};

TEST_F(RenderFrameTest, ContractsCarryTheirTextsInOrder)
{
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    ML::RenderRequestID id = 0;
    const auto strong = QRT::Allocated<StrongOnlyClient>::Create<ML::IRenderFrameClient>();
    // An empty provider is refused before the empty format list is checked.
    EXPECT_INPUT_CONTRACT(mFrame->Render(At(0), kRate, {}, {}, true, 0, 0, frame, id),
                          "inVideoSegments");
    EXPECT_INPUT_CONTRACT(mFrame->Render(At(0), kRate, mProvider, {}, true, 0, 0, frame, id),
                          "!inRequestedFormats.empty()");
    EXPECT_INPUT_CONTRACT(mFrame->SetFieldType(mt::kFieldType_Invalid),
                          "inFieldType != mvxmediatypes::kFieldType_Invalid");
    EXPECT_INPUT_CONTRACT(mFrame->SetClient({}), "inClient != NULL");
    EXPECT_INPUT_CONTRACT(mFrame->SetClient(strong),
                          "QRT::IWeakReferenceCapableRef(inClient) != NULL");
    const auto negative = mt::TickTime::TicksToTime(-1);
    EXPECT_INPUT_CONTRACT(mFrame->Prefetch(negative, kRate, mProvider, kFormats),
                          "inTime >= mvxmediatypes::kTime_Zero");
    // Before a prefetch has remembered formats the query answers false first.
    EXPECT_FALSE(mFrame->IsFramePrefetched(negative, mProvider));
    // This prefetch stores kFormats, so from here on the negative time reaches the time contract.
    mFrame->Prefetch(At(0), kRate, mProvider, kFormats);
    EXPECT_INPUT_CONTRACT(mFrame->IsFramePrefetched(negative, mProvider),
                          "inTime >= mvxmediatypes::kTime_Zero");
    // A prefetch without formats before any was remembered: the request's own.
    auto fresh = ML::RenderFrame::Create();
    EXPECT_INPUT_CONTRACT(fresh->PrefetchWithDefaults(At(0), mProvider),
                          "mRequestedFormats.size() > 0");
    // A null provider raises an exception here rather than failing a contract.
    EXPECT_THROW(fresh->Prefetch(At(0), kRate, {}, kFormats), QRT::NullInterfaceException);
}

TEST_F(RenderFrameTest, SettersAnswerWhatTheyPromise)
{
    const auto found = QRT::ClassFactory::FindClass(ML::kRenderFrameClassID);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mClassName.ToStdString(), "RenderFrame");
    EXPECT_EQ(mFrame->ReservedOperation(), static_cast<QRT::Result>(0x200D0000u));
    // The three answers fit a setter that returns the previous setting, starting from true.
    EXPECT_TRUE(mFrame->SetCompositeOnBlack(false));
    EXPECT_FALSE(mFrame->SetCompositeOnBlack(true));
    EXPECT_TRUE(mFrame->SetCompositeOnBlack(true));
    EXPECT_EQ(mFrame->GetSelf(), mFrame);
    EXPECT_TRUE(QRT::StationRegistry::IsStationRegistered(mFrame->GetStationName()));
    auto concrete = ML::RenderFrame::Create();
    auto& object = static_cast<ML::RenderFrame&>(*concrete);
    // These are the defaults of a new object; the flags value 10 is the one that later answers
    // cached frames at once.
    EXPECT_EQ(object.GetQuality(), 4u);
    EXPECT_EQ(object.GetRenderFlags(), 10u);
    // Unknown is stored as Progressive; the other field types are stored as given.
    for (const auto& [given, stored] :
         {std::pair{mt::kFieldType_Unknown, mt::kFieldType_Progressive},
          std::pair{mt::kFieldType_LowerFirst, mt::kFieldType_LowerFirst},
          std::pair{mt::kFieldType_AsSource, mt::kFieldType_AsSource}})
    {
        concrete->SetFieldType(given);
        EXPECT_EQ(object.GetFieldType(), stored);
    }
    // The station stays registered while the object lives and is unregistered once its last
    // reference is dropped.
    const QRT::ImmutableString station = concrete->GetStationName();
    concrete.Reset();
    EXPECT_FALSE(QRT::StationRegistry::IsStationRegistered(station));
}

TEST_F(RenderFrameTest, CutlistFlagsChooseTheCutlist)
{
    // Expected producer: 0 main, 1 alternate, 2 third.
    const struct
    {
        bool mMain, mAlternate;
        int mProducer;
    } cases[] = {{false, false, 2}, {true, false, 0}, {false, true, 1}, {true, true, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "main " << c.mMain << " alternate " << c.mAlternate);
        // Clearing per case makes every case produce its frame again instead of reusing the
        // previous case's.
        VF::SharedVideoFrameCache::Clear();
        int before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = mProducers[i]->mProduceCount.load();
        mFrame->SetMainCutlistFlag(c.mMain);
        mFrame->SetAlternateCutlistFlag(c.mAlternate);
        // Only the expected producer's prefetch is completed; the count check below confirms that
        // no other producer ran.
        mPrefetches[c.mProducer]->Complete({});
        QRT::InterfaceRef<MF::IVideoFrame> frame;
        ASSERT_EQ(RenderNow(0, frame), ML::kResult_Rendered);
        EXPECT_TRUE(frame);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mProducers[i]->mProduceCount.load() - before[i], i == c.mProducer ? 1 : 0);
    }
}

TEST_F(RenderFrameTest, CachedFramesAnswerLookupsAndRendersWhenFlagsAllow)
{
    mPrefetches[0]->Complete({});
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    // Nothing is cached before the first render.
    EXPECT_FALSE(mFrame->GetCachedFrame(At(0), kRate, mProvider, kFormats, frame));
    ASSERT_EQ(RenderNow(0, frame), ML::kResult_Rendered);
    QRT::InterfaceRef<MF::IVideoFrame> cached;
    EXPECT_TRUE(mFrame->GetCachedFrame(At(0), kRate, mProvider, kFormats, cached));
    EXPECT_EQ(cached, frame);
    // A lookup with other formats misses and clears the output reference.
    EXPECT_FALSE(mFrame->GetCachedFrame(At(0), kRate, mProvider, kOtherFormats, cached));
    EXPECT_FALSE(cached);
    // With flags the cached frame is answered at once; without, it is queued.
    for (const auto& [flags, status] :
         {std::pair{10u, ML::kResult_Rendered}, std::pair{0u, ML::kResult_RenderQueued}})
    {
        mFrame->SetRenderFlags(flags);
        QRT::InterfaceRef<MF::IVideoFrame> answered;
        ML::RenderRequestID id = 0;
        EXPECT_EQ(mFrame->Render(At(0), kRate, mProvider, kFormats, false, 1000, 0, answered, id),
                  status);
        EXPECT_EQ(answered == frame, status == ML::kResult_Rendered);
    }
    // Through the lookups and flagged render, producer 0 has still run only once.
    EXPECT_EQ(mProducers[0]->mProduceCount.load(), 1);
}

TEST_F(RenderFrameTest, CancelsReachOneRequestOrAllOfTheObjects)
{
    // The prefetch never completes: the requests wait where they can be cancelled.
    const auto client = QRT::Allocated<TestClient>::CreateInstance();
    mFrame->SetClient(QRT::InterfaceRef<ML::IRenderFrameClient>(client));
    // The three requests have identifiers 1, 2 and 3 as their sixth render argument; none can
    // finish while its prefetch is incomplete.
    const ML::RenderRequestID ids[3] = {RenderLater(1), RenderLater(2), RenderLater(3)};
    mFrame->CancelRequest(ids[1]);
    // Cancellations reach the client asynchronously, hence the wait.
    ASSERT_TRUE(client->mRecorder.WaitForCount(1));
    EXPECT_EQ(client->mRecorder.Of(ids[1]).size(), 1u);
    mFrame->CancelAllRequests();
    // Three in total means CancelAllRequests added two and did not deliver the already cancelled
    // request a second time.
    ASSERT_TRUE(client->mRecorder.WaitForCount(3));
    for (const ML::RenderRequestID id : ids)
    {
        const auto deliveries = client->mRecorder.Of(id);
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].mKind, Delivery::kCancelled);
    }
    // Destroying the object cancels what it still has queued.
    const ML::RenderRequestID last = RenderLater(4);
    mFrame.Reset();
    ASSERT_TRUE(client->mRecorder.WaitForCount(4));
    EXPECT_EQ(client->mRecorder.Of(last).at(0).mKind, Delivery::kCancelled);
}

TEST_F(RenderFrameTest, AReleasedClientGetsNoDelivery)
{
    auto client = QRT::Allocated<TestClient>::Create<ML::IRenderFrameClient>();
    // The sink is kept apart so deliveries can still be counted after the client itself is
    // released.
    const auto sink = static_cast<TestClient*>(client.Get())->mSink;
    mFrame->SetClient(client);
    RenderLater(5);
    // The client is released before the prefetch completes, so the render ends with no client
    // left.
    client.Reset();
    mPrefetches[0]->Complete({});
    ASSERT_TRUE(WaitUntil([&] { return mProducers[0]->mProduceCount.load() == 1; }));
    // The render has ended once the queue holds nothing more.
    const auto queue = ML::RenderFrameQueue::Create();
    // No redundant entries and all memory back in the queue's statistics are taken as the render
    // being finished.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const auto stats = queue->GetStatistics();
            return stats.mRedundant == 0 && stats.mMemoryAvailable == stats.mMemoryCapacity;
        }));
    EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(RenderFrameTest, PrefetchedQueryFollowsThePrefetch)
{
    EXPECT_FALSE(mFrame->IsFramePrefetched(At(2), mProvider));
    auto prefetch = mFrame->PrefetchVariant(At(2), kRate, mProvider, kFormats);
    ASSERT_TRUE(prefetch);
    // A real prefetch request carries a nonzero identifier.
    EXPECT_NE(prefetch->GetRequestID(), 0u);
    EXPECT_EQ(prefetch->GetTime(), At(2));
    mFrame->ReleasePrefetch(prefetch);
    // ReleasePrefetch also clears the caller's handle.
    EXPECT_FALSE(prefetch);
    // Releasing the handle does not count as prefetched while the producer's prefetch is still
    // incomplete.
    EXPECT_FALSE(mFrame->IsFramePrefetched(At(2), mProvider));
    mPrefetches[0]->Complete({});
    EXPECT_TRUE(mFrame->IsFramePrefetched(At(2), mProvider));
    // An empty list leaves the remembered one; the prefetched frame is cached.
    mFrame->Prefetch(At(2), kRate, mProvider, {});
    EXPECT_TRUE(mFrame->IsFramePrefetched(At(2), mProvider));
    QRT::InterfaceRef<MF::IVideoFrame> cached;
    // Caching the prefetched frame may lag behind the query, so the lookup is polled.
    EXPECT_TRUE(WaitUntil(
        [&] { return mFrame->GetCachedFrame(At(2), kRate, mProvider, kFormats, cached); }));
    EXPECT_EQ(mProducers[0]->mProduceCount.load(), 1);
}

TEST_F(RenderFrameTest, ConcurrentSynchronousRendersOfOneObjectEachGetTheirFrame)
{
    // One thread's wake-up must not end another's wait.
    mPrefetches[0]->Complete({});
    // The producer latency keeps renders in flight long enough for the threads to overlap.
    mProducers[0]->mLatency = std::chrono::microseconds(300);
    // Flags 0 send every render through the queue instead of answering from the cache.
    mFrame->SetRenderFlags(0);
    // Eight threads of six renders each give 48 outcomes, and every one must carry a frame.
    for (const auto& [status, hasFrame] : Collect(LaunchRenders([](int inI) { return inI < 6; })))
    {
        EXPECT_EQ(status, ML::kResult_Rendered);
        EXPECT_TRUE(hasFrame);
    }
}

TEST_F(RenderFrameTest, SynchronousRendersAlwaysReturnUnderCancelsAndShutdown)
{
    mPrefetches[0]->Complete({});
    mProducers[0]->mLatency = std::chrono::microseconds(300);
    // Each thread goes on until it has rendered once after the shutdown, so
    // renders meet the queue before, during and after it.
    mFrame->SetRenderFlags(0);
    std::atomic<bool> shutDown{false};
    std::atomic<bool> stop{false};
    std::vector<std::thread> others;
    // Canceller 0 cancels everything repeatedly; canceller 1 cancels identifiers 1, 8, 15 and on.
    for (int c = 0; c < 2; ++c)
        others.emplace_back(
            [&, c]
            {
                for (ML::RenderRequestID id = 1; !stop.load(); id += 7)
                    c == 0 ? mFrame->CancelAllRequests() : mFrame->CancelRequest(id);
            });
    others.emplace_back(
        [&]
        {
            // The queue is shut down only after 20 productions, so some renders have finished
            // first.
            WaitUntil([&] { return mProducers[0]->mProduceCount.load() >= 20; });
            ML::RenderFrameQueue::Create()->Shutdown();
            shutDown = true;
        });
    std::atomic<int> pastShutdown{0};
    auto renders = LaunchRenders(
        [&](int inI)
        {
            // After the shutdown a thread still stops only once it has made at least five renders.
            if (!shutDown.load() || inI < 5)
                return true;
            // One more render, which meets the stopped queue.
            return pastShutdown.fetch_add(1) < kThreads;
        });
    int rendered = 0;
    for (const auto& [status, hasFrame] : Collect(std::move(renders)))
    {
        // A synchronous render may fail under cancels or shutdown, but it must end with one of
        // these two results.
        EXPECT_TRUE(status == ML::kResult_Rendered || status == ML::kResult_RenderFailed);
        EXPECT_EQ(hasFrame, status == ML::kResult_Rendered);
        rendered += status == ML::kResult_Rendered;
    }
    // The cancellers run until every render has returned.
    stop = true;
    for (auto& thread : others)
        thread.join();
    // At least one render must succeed despite the cancels and the shutdown.
    EXPECT_GE(rendered, 1);
}

} // namespace
