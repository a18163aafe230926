/*
 * Tests ML::RenderFrameQueue. It covers memory-cost admission and priority, sharing one render
 * among requests with equal keys, delivery to clients, completions and stations, and caching. It
 * also covers accelerated renderers, shutdown, cancellation with re-entrant completions, failure
 * statuses and prefetch timeouts. Each test gets a fresh queue after Foundation start-up and a
 * cleared shared cache. TearDown shuts the queue down, drops the last reference, restores the real
 * clock and checks exactly one queue was built. Completions land in a DeliveryRecorder, queue
 * assertions land in an AssertRecorder, and threads are synchronised with gates, WaitUntil polling
 * and an optional manual clock.
 */
#include "ML/RenderFrameQueue.h"

#include "ContractExpect.h"
#include "ML/RenderExecutors.h"
#include "ML/RenderFrameMessages.h"
#include "ML/RenderStatus.h"
#include "PipelineTestSupport.h"
#include "QRT/StationRegistry.h"
#include "QRT/UIThread.h"
#include "QRT/WaitableObject.h"
#include "RecordingClient.h"
#include "TestAcceleratedRenderer.h"
#include "TestCutlists.h"
#include "TestFrames.h"
#include "TestNode.h"
#include "TestPrefetch.h"
#include "TestProducer.h"
#include "VF/SharedVideoFrameCache.h"

#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

using namespace vrtest;
using mvxmediatypes::TickTime;

namespace
{

constexpr auto kDeep = mvxmediatypes::kPixelFormat_BGRA_4444_32f;
constexpr auto kBGRA = mvxmediatypes::kPixelFormat_BGRA_4444_8u;

// A clock that tests move on by hand.
struct ManualClock
{
    // The base is fixed when the fixture is built; the queue's clock is the base plus a test-set
    // offset.
    std::chrono::steady_clock::time_point mBase = std::chrono::steady_clock::now();
    // Atomic because the queue's threads read the clock while the test thread moves it.
    std::atomic<std::int64_t> mOffsetMilliseconds{0};
};

// Raises ioPeak to inValue when that is higher.
void RaisePeak(std::atomic<int>& ioPeak, int inValue)
{
    // compare_exchange_weak reloads seen on failure, so the loop retries until the peak is stored
    // or someone else stored one at least as high; weak may also fail spuriously, hence the loop.
    int seen = ioPeak.load();
    while (inValue > seen && !ioPeak.compare_exchange_weak(seen, inValue))
    {
    }
}

class RenderFrameQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ML::Foundation::StartUp();
        VF::SharedVideoFrameCache::Clear();
        // Read before Create so TearDown can check that exactly one construction happened during
        // the test.
        mConstructions = ML::RenderFrameQueue::GetConstructionCount();
        mQueue = ML::RenderFrameQueue::Create();
    }

    void TearDown() override
    {
        // Shutdown comes before the last reference goes; the clock is reset before the fixture
        // dies because the manual clock's lambda captures this.
        mQueue->Shutdown();
        mQueue.Reset();
        ML::RenderFrameQueue::SetClock({});
        ML::Foundation::ShutDown();
        // The queue is gone with its last reference and built afresh later.
        EXPECT_EQ(ML::RenderFrameQueue::GetConstructionCount(), mConstructions + 1);
    }

    static QRT::InterfaceRef<TestProducer> NewProducer(std::uint32_t inHashSeed,
                                                       std::shared_ptr<Gate> inGate = {})
    {
        auto producer = QRT::Allocated<TestProducer>::CreateInstance();
        // The seed becomes the hash's first part, so producers given the same seed share a hash
        // and, with equal formats and qualities, a request key.
        producer->mHash = QRT::Guid(inHashSeed, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
        producer->mGate = std::move(inGate);
        return producer;
    }

    // Queues the request of inSettings, its completion recorded by mRecorder.
    ML::RenderFrameRequest Add(ML::RenderFrameRequestSettings inSettings)
    {
        // The completion is set before MakeRequest so the built request carries it.
        inSettings.mCompletion = mRecorder.For(inSettings.mRequestID);
        const ML::RenderFrameRequest request = MakeRequest(inSettings);
        mQueue->AddRenderRequest(request);
        return request;
    }

    void UseManualClock()
    {
        ML::RenderFrameQueue::SetClock(
            [this] {
                return mClock.mBase + std::chrono::milliseconds(mClock.mOffsetMilliseconds.load());
            });
    }

    ML::RenderFrameQueueStatistics Stats() { return mQueue->GetStatistics(); }

    QRT::InterfaceRef<ML::RenderFrameQueue> mQueue;
    std::uint64_t mConstructions = 0;
    DeliveryRecorder mRecorder;
    ManualClock mClock;
    AssertRecorder mAsserts{[](const mvxcore::debug::AssertFailure& inFailure)
                            {
                                // Each assertion is recorded as "condition | file | function", the
                                // form the timeout test compares against.
                                return std::string(inFailure.condition) + " | " +
                                       std::string(inFailure.file) + " | " +
                                       std::string(inFailure.function);
                            }};
};

TEST_F(RenderFrameQueueTest, ThreeDeepFullHDRequestsRenderTwoAtATimeAndLowPriorityWaits)
{
    // Two gated deep frames of 24 units hold 48 of the 50: the third cannot
    // start, and a low request costing 1, which could, waits while a normal
    // request is ready.
    auto gate = std::make_shared<Gate>();
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::vector<QRT::InterfaceRef<TestProducer>> producers;
    for (std::uint32_t id = 1; id <= 3; ++id)
    {
        // All three producers block on one gate, so they stay running until the test opens it.
        auto producer = NewProducer(id, gate);
        producer->mFormat = kDeep;
        // Counts producers inside a render and keeps the highest count reached.
        producer->mObserver = [&](bool inStarting)
        { RaisePeak(maxRunning, inStarting ? ++running : --running); };
        const auto settings = MakeSettings(id, producer, 1920, 1080, kDeep);
        EXPECT_EQ(ML::RenderFrameQueue::RequestCost(MakeRequest(settings)), 24);
        Add(settings);
        producers.push_back(producer);
    }
    ASSERT_TRUE(WaitUntil([&] { return running.load() == 2 && Stats().mNormalReady == 1; }));
    // Two running deep requests hold 2 * 24 = 48 units, leaving 2 of 50.
    EXPECT_EQ(Stats().mMemoryAvailable, 2u);
    auto low = NewProducer(4);
    std::atomic<std::size_t> normalReadyWhenLowStarted{999};
    low->mObserver = [&](bool inStarting)
    {
        if (inStarting)
            normalReadyWhenLowStarted = Stats().mNormalReady;
    };
    // Priority 100 makes this a low request; at 64x32 BGRA it costs 1 and would fit in the 2 units
    // left.
    Add(MakeSettings(4, low, 64, 32, kBGRA, 100));
    ASSERT_TRUE(WaitUntil([&] { return Stats().mLowReady == 1; }));
    // The pause gives the queue a chance to start the waiting requests wrongly before their
    // produce counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(low->mProduceCount.load(), 0);
    EXPECT_EQ(producers[2]->mProduceCount.load(), 0);
    // Opening the gate lets the first two finish, freeing memory for the third deep request and
    // then the low one.
    gate->Open();
    ASSERT_TRUE(mRecorder.WaitForCount(4));
    EXPECT_EQ(maxRunning.load(), 2);
    // The low request started only once no normal request was ready.
    EXPECT_EQ(normalReadyWhenLowStarted.load(), 0u);
    // Memory is returned after delivery, asynchronously, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return Stats().mMemoryAvailable == 50; }));
}

TEST_F(RenderFrameQueueTest, EqualKeysRenderOnceAndDeliverInIdentifierOrder)
{
    auto gate = std::make_shared<Gate>();
    auto leader = NewProducer(77, gate);
    Add(MakeSettings(10, leader));
    // The leader is now held inside its render, so the later requests find its key in flight.
    ASSERT_TRUE(WaitUntil([&] { return leader->mProduceCount.load() == 1; }));
    // Same hash, same formats and qualities: the same key.
    auto duplicate = NewProducer(77);
    // Identifiers are added out of order to show delivery follows identifier order, not arrival.
    for (std::uint32_t id : {12u, 11u})
        Add(MakeSettings(id, duplicate));
    ASSERT_TRUE(WaitUntil([&] { return Stats().mRedundant == 3; }));
    // One unit gone, not one per request, shows the duplicates hold no memory of their own.
    EXPECT_EQ(Stats().mMemoryAvailable, 49u);
    gate->Open();
    ASSERT_TRUE(mRecorder.WaitForCount(3));
    const auto deliveries = mRecorder.Get();
    ASSERT_EQ(deliveries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(deliveries[i].mRequestID, 10u + i);
        EXPECT_EQ(deliveries[i].mKind, Delivery::kComplete);
        EXPECT_EQ(deliveries[i].mFrame, deliveries[0].mFrame);
    }
    // One render in all, whichever producer ran it.
    EXPECT_EQ(leader->mProduceCount.load() + duplicate->mProduceCount.load(), 1);
    EXPECT_TRUE(WaitUntil([&] { return Stats().mRedundant == 0; }));
}

TEST_F(RenderFrameQueueTest, RenderedFrameGoesToClientThenCompletionAndIsServedFromTheCache)
{

    auto producer = NewProducer(5);
    auto client = QRT::Allocated<TestClient>::CreateInstance();
    auto settings = MakeSettings(1, producer);
    // AlwaysCache makes the result go into the shared cache, which is what serves request 2 below.
    settings.mRenderFlags = ML::kRenderFlag_AlwaysCache;
    settings.mClient = client;
    // The context is echoed back to the client with the result.
    settings.mContext = 1234;
    const ML::RenderFrameRequest first = Add(settings);
    ASSERT_TRUE(mRecorder.WaitForCount(1));
    const auto byClient = client->mRecorder.Get();
    ASSERT_EQ(byClient.size(), 1u);
    EXPECT_EQ(std::tuple(byClient[0].mKind, byClient[0].mRequestID, byClient[0].mContext),
              std::tuple(Delivery::kComplete, 1u, 1234));
    EXPECT_EQ(std::tuple(mRecorder.Get()[0].mKind, mRecorder.Get()[0].mFrame),
              std::tuple(Delivery::kComplete, byClient[0].mFrame));
    EXPECT_EQ(first.GetResult(), byClient[0].mFrame);
    // Without a client and with a new identifier, the same key is answered from the cache; a
    // produce count of 1 confirms it.
    settings.mClient.Reset();
    settings.mRequestID = 2;
    Add(settings);
    ASSERT_TRUE(mRecorder.WaitForCount(2));
    EXPECT_EQ(mRecorder.Get()[1].mFrame, mRecorder.Get()[0].mFrame);
    EXPECT_EQ(producer->mProduceCount.load(), 1);
    // Results go into the cache at the priority the request's class gives them.
    std::size_t delivered = mRecorder.Count();
    for (const auto& [priority, cachePriority] :
         {std::pair{900u, VF::kCachePriority_High}, std::pair{810u, VF::kCachePriority_Low}})
    {
        auto ranked = MakeSettings(priority, NewProducer(priority), 64, 32,
                                   mvxmediatypes::kPixelFormat_BGRA_4444_8u, priority);
        ranked.mRenderFlags = ML::kRenderFlag_AlwaysCache;
        ML::RenderFrameRequest probe = MakeRequest(ranked);
        // A probe built from the same settings computes the key the queue will store under, so the
        // cache can be asked about it.
        probe.ComputeKey(true);
        Add(ranked);
        ASSERT_TRUE(mRecorder.WaitForCount(++delivered));
        EXPECT_EQ(VF::SharedVideoFrameCache::GetInstance().GetCachedPriority(probe.mKey),
                  cachePriority);
    }
}

TEST_F(RenderFrameQueueTest, AcceleratedRequestIsAnsweredByItsRendererOrCancelledAtOnce)
{
    auto renderer = QRT::Allocated<TestAcceleratedRenderer>::CreateInstance();
    auto client = QRT::Allocated<TestClient>::CreateInstance();
    for (std::uint32_t id : {21u, 22u})
    {
        auto settings = MakeSettings(id, NewProducer(1));
        settings.mAcceleratedRenderer = renderer;
        settings.mClient = client;
        Add(settings);
    }
    // Both requests reach the renderer synchronously within AddRenderRequest, in the order added.
    ASSERT_EQ(renderer->mInitiated, (std::vector<std::uint32_t>{21, 22}));
    EXPECT_EQ(Stats().mAccelerated, 2u);
    const auto frame = MakeFrame(4, 4);
    // The renderer answers through the client the queue gave it; the answer passes straight on to
    // the request's client.
    renderer->mClient->OnRenderFrameComplete(0, 22, TickTime(), frame, 9);
    ASSERT_EQ(client->mRecorder.Count(), 1u);
    EXPECT_EQ(client->mRecorder.Get()[0].mFrame, frame);

    mQueue->CancelOne(21);
    // Delivered on the cancelling thread, before CancelOne returns.
    EXPECT_EQ(mRecorder.Of(21).at(0).mKind, Delivery::kCancelled);
    EXPECT_EQ(renderer->mCancelled, std::vector<std::uint32_t>{21});
    // A late answer finds no request.
    renderer->mClient->OnRenderFrameComplete(0, 21, TickTime(), frame, 9);
    renderer->mClient->OnRenderFrameError(0, 21, TickTime(), ML::kResult_RenderFailed);
    EXPECT_EQ(mRecorder.Count(), 2u);
    EXPECT_EQ(client->mRecorder.Count(), 2u);
    EXPECT_EQ(Stats().mAccelerated, 0u);

    // A refused render is rendered by the queue.
    renderer->mAnswer = QRT::kResult_NotFound;
    auto producer = NewProducer(1);
    auto settings = MakeSettings(23, producer);
    settings.mAcceleratedRenderer = renderer;
    Add(settings);
    ASSERT_TRUE(mRecorder.WaitForCount(3));
    EXPECT_EQ(mRecorder.Of(23).at(0).mKind, Delivery::kComplete);
    EXPECT_EQ(producer->mProduceCount.load(), 1);
}

TEST_F(RenderFrameQueueTest, ShutdownDropsQueuedRequestsSilentlyAndWakesWaiters)
{
    std::vector<QRT::InterfaceRef<QRT::WaitableObject>> waitables;

    auto client = QRT::Allocated<TestClient>::CreateInstance();
    for (std::uint32_t id = 1; id <= 4; ++id)
    {
        // Prefetches that never finish keep the requests queued.
        ML::RenderFrameRequest request =
            PrefetchOnly(id, QRT::Allocated<TestPrefetch>::CreateInstance());
        // Even identifiers get a waitable, so shutdown's waking of waiters can be checked.
        if (id % 2 == 0)
            request.mWaitable = waitables.emplace_back(QRT::WaitableObject::Create());
        // The client is held weakly; the test's own reference keeps it alive, so silence below
        // cannot come from a dead client.
        request.mClient = QRT::WeakReference<ML::IRenderFrameClient>(
            QRT::InterfaceRef<ML::IRenderFrameClient>(client));
        request.mCompletion = mRecorder.For(id);
        mQueue->AddRenderRequest(request);
    }
    ASSERT_TRUE(WaitUntil([&] { return Stats().mPrefetchWaiting == 4; }));
    mQueue->Shutdown();
    EXPECT_TRUE(ML::IsRenderModuleShuttingDown());
    for (const auto& waitable : waitables)
        EXPECT_TRUE(waitable->WaitForSignal(std::chrono::milliseconds(0)));

    // Dropped requests reach neither their completions nor the client.
    EXPECT_EQ(mRecorder.Count() + client->mRecorder.Count(), 0u);

    // After shutdown a new request is refused at once.
    Add(MakeSettings(50, NewProducer(1)));
    // Refused synchronously: the failure is recorded before Add returns, with no waiting.
    ASSERT_EQ(mRecorder.Count(), 1u);
    EXPECT_EQ(mRecorder.Get()[0].mStatus, ML::kResult_RenderFailed);
}

TEST_F(RenderFrameQueueTest, CancelsEndWaitingRequestsEmptyAndDeliverOutsideTheQueueLocks)
{
    // Each waits for a prefetch that never completes. A waitable one
    // cancelled by identifier wakes its waiter with no result; the others
    // reach their completions as (empty, cancelled, 0), on the cancelling
    // thread, or on the housekeeping thread when its timed prefetch check
    // holds the request at that moment. One completion calls back into the
    // queue, which works only when the queue holds none of its locks while
    // it delivers.
    std::vector<QRT::InterfaceRef<TestPrefetch>> prefetches;
    const auto wait = [&](std::uint32_t inID)
    {
        ML::RenderFrameRequest request = PrefetchOnly(
            inID, prefetches.emplace_back(QRT::Allocated<TestPrefetch>::CreateInstance()));
        request.mCompletion = mRecorder.For(inID);
        request.mCaller = this;
        return request;
    };
    auto waitable = QRT::WaitableObject::Create();
    ML::RenderFrameRequest byID = wait(32);
    // With its completion cleared, request 32 reports only through its waitable.
    byID.mCompletion.clear();
    byID.mWaitable = waitable;
    mQueue->AddRenderRequest(byID);
    ML::RenderFrameRequest reentrant = wait(33);
    std::size_t waitingSeen = 0;
    // From inside its own delivery this completion reads statistics, cancels 51 and adds 34; any
    // queue lock held during delivery would deadlock or hit the contracts.
    reentrant.mCompletion = [&](FrameRef, bool inCancelled, int inStatus)
    {
        waitingSeen = mQueue->GetStatistics().mPrefetchWaiting;
        mQueue->CancelOne(51);
        Add(MakeSettings(34, nullptr));
        mRecorder.Add(
            {inCancelled ? Delivery::kCancelled : Delivery::kError, 33, 0, {}, inStatus, {}});
    };
    for (const ML::RenderFrameRequest& request : {reentrant, wait(51), wait(52)})
        mQueue->AddRenderRequest(request);
    // Four waiting: 32, 33, 51 and 52.
    ASSERT_TRUE(WaitUntil([&] { return Stats().mPrefetchWaiting == 4; }));

    mQueue->CancelOne(32);
    ASSERT_TRUE(waitable->WaitForSignal(std::chrono::seconds(20)));
    // A cancelled waitable request wakes with no result.
    EXPECT_FALSE(byID.GetResult());
    const auto deliveredOnce = [&](std::uint32_t inID)
    {
        return WaitUntil([&] { return !mRecorder.Of(inID).empty(); }) &&
               mRecorder.Of(inID).size() == 1;
    };
    mQueue->CancelOne(33);
    // When 33's completion ran, 32 and 33 were gone, leaving 51 and 52.
    EXPECT_EQ(waitingSeen, 2u);
    // Request 51, cancelled from inside 33's completion, is delivered once.
    EXPECT_TRUE(deliveredOnce(51));
    // Cancelling by caller leaves only 52 to deliver; deliveredOnce also shows 33 and 51 were not
    // delivered again.
    mQueue->CancelCallersRequests(this);
    for (std::uint32_t id : {33u, 51u, 52u})
    {
        ASSERT_TRUE(deliveredOnce(id)) << id;
        const Delivery delivery = mRecorder.Of(id)[0];
        EXPECT_EQ(std::tuple(delivery.mKind, delivery.mStatus, delivery.mFrame.Get()),
                  std::tuple(Delivery::kCancelled, 0, nullptr));
    }
    for (const auto& prefetch : prefetches)
        EXPECT_TRUE(WaitUntil([&] { return prefetch->mCancelCount.load() == 1; }));
    // The request added from inside a delivery is answered too; a second
    // cancel of the same identifier finds nothing.
    ASSERT_TRUE(mRecorder.WaitForCount(4));
    // Request 34 has no producer, so it ends in an error, not a cancel.
    EXPECT_EQ(mRecorder.Of(34).at(0).mKind, Delivery::kError);
    mQueue->CancelOne(51);
    // A second cancel of 51 delivers nothing more.
    EXPECT_EQ(mRecorder.Count(), 4u);
}

TEST_F(RenderFrameQueueTest, ReleasedClientWithStationGivesExactlyOneMessage)
{
    std::mutex messagesMutex;
    std::vector<ML::RenderFrameCompletionMessageData> messages;
    // Any other message is recorded as an empty completion.
    const auto station = QRT::StationRegistry::RegisterUniqueStation(
        [&](const QRT::Message& inMessage)
        {
            // GetPayloadIf gives null for other payloads; those are recorded as empty completions
            // so an extra message still raises the count.
            const auto* payload = inMessage.GetPayloadIf<ML::RenderFrameCompletionMessageData>();
            std::lock_guard lock(messagesMutex);
            messages.push_back(payload ? *payload : ML::RenderFrameCompletionMessageData{});
        });
    auto client = QRT::Allocated<TestClient>::CreateInstance();
    auto settings = MakeSettings(41, NewProducer(1));
    settings.mClient = client;
    settings.mStationName = station;
    settings.mContext = 77;
    settings.mCompletion = mRecorder.For(41);
    const ML::RenderFrameRequest request = MakeRequest(settings);
    // Both strong references go before the request is queued, so delivery finds the client
    // released and uses the station.
    settings.mClient.Reset();
    client.Reset();
    mQueue->AddRenderRequest(request);
    ASSERT_TRUE(mRecorder.WaitForCount(1));
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            // Station messages are dispatched on the UI thread, so they are pumped while polling.
            QRT::UIThread::PumpMessages();
            std::lock_guard lock(messagesMutex);
            return !messages.empty();
        }));
    // One more pump after the first message would bring any duplicate in before the count is
    // checked.
    QRT::UIThread::PumpMessages();
    std::lock_guard lock(messagesMutex);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::tuple(messages[0].mRequestID, messages[0].mContext, messages[0].mFrame),
              std::tuple(41u, 77, mRecorder.Get()[0].mFrame));
    QRT::StationRegistry::DisposeStation(station);
}

TEST_F(RenderFrameQueueTest, FailuresBecomeSignedStatuses)
{
    // The failure, whether there is a producer, the status delivered.
    const std::tuple<ProducerFailure, bool, QRT::Result> cases[] = {
        {ProducerFailure::kBadAlloc, true, ML::kResult_OutOfMemory},
        {ProducerFailure::kRenderRequestException, true, static_cast<QRT::Result>(0xA0990001u)},
        {ProducerFailure::kStdException, true, ML::kResult_RenderFailed},
        {ProducerFailure::kStatus, true, ML::kResult_RenderFailed},
        // No producer: the key stays nil.
        {ProducerFailure::kNone, false, ML::kResult_RenderFailed},
    };
    std::uint32_t id = 60;
    for (const auto& [failure, hasProducer, expected] : cases)
    {
        // Labels any failure with the identifier of the case.
        SCOPED_TRACE(id);
        auto producer = NewProducer(id);
        producer->mFailure = failure;
        Add(MakeSettings(id, hasProducer ? producer : nullptr));
        // Identifier 60 is the first delivery, so id - 59 is the count expected after each case.
        ASSERT_TRUE(mRecorder.WaitForCount(id - 59));
        const Delivery delivery = mRecorder.Get().back();
        EXPECT_EQ(std::tuple(delivery.mRequestID, delivery.mKind, delivery.mStatus),
                  std::tuple(id, Delivery::kError, expected));
        ++id;
    }
}

TEST_F(RenderFrameQueueTest, PrefetchOnlyRequestsEndWithTheirFrameOrTimeOutAfterFifteenSeconds)
{
    // On the clock of the test: one handle completes, one hangs, one that
    // hangs asks for more time. A render whose node prefetch hangs is
    // rendered once the wait is up.
    UseManualClock();
    auto producer = NewProducer(3);
    auto node = NewNode(producer);
    node->mPrefetch = QRT::Allocated<TestPrefetch>::CreateInstance();
    // Request 95 renders through a cutlist whose node prefetch never completes.
    auto provider = QRT::Allocated<BareCutlistProvider>::CreateInstance();
    provider->mCutlists[0] = OneSegment(node);
    auto settings = MakeSettings(95, nullptr);
    settings.mCutlistProvider = provider;
    Add(settings);
    const auto add = [&](std::uint32_t inID)
    {
        auto prefetch = QRT::Allocated<TestPrefetch>::CreateInstance();
        ML::RenderFrameRequest request = PrefetchOnly(inID, prefetch);
        request.mCompletion = mRecorder.For(inID);
        mQueue->AddRenderRequest(request);
        return std::pair(prefetch, request);
    };
    const auto [done, request] = add(81);
    add(91);
    const auto patient = add(92).first;
    patient->mWantMoreTime = true;
    add(93).first->mCompleteWhenAsked = true;
    // Five waiting: 95, 81, 91, 92 and 93.
    ASSERT_TRUE(WaitUntil([&] { return Stats().mPrefetchWaiting == 5; }));
    const auto frame = MakeFrame(2, 2);
    done->Complete(frame);
    ASSERT_TRUE(mRecorder.WaitForCount(1));
    EXPECT_EQ(mRecorder.Get()[0].mFrame, frame);
    // A completed prefetch hands its frame to both the completion and the request's result.
    EXPECT_EQ(request.GetResult(), frame);

    // At 14.9 seconds the wait is not up: nothing more is delivered and the producer has not run.
    mClock.mOffsetMilliseconds = 14'900;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(mRecorder.Count(), 1u);
    EXPECT_EQ(producer->mProduceCount.load(), 0);
    // At 15.1 seconds 91 fails, 93 completes as it is asked for more time, and 95 renders without
    // its prefetch.
    mClock.mOffsetMilliseconds = 15'100;
    ASSERT_TRUE(mRecorder.WaitForCount(4));
    // A handle that finishes as it is asked for more time has not timed out.
    EXPECT_EQ(mRecorder.Of(93).at(0).mStatus, 0);
    EXPECT_EQ(std::tuple(mRecorder.Of(91).at(0).mKind, mRecorder.Of(91)[0].mStatus),
              std::tuple(Delivery::kError, ML::kResult_PrefetchIncomplete));
    EXPECT_EQ(mRecorder.Of(95).at(0).mKind, Delivery::kComplete);
    EXPECT_EQ(producer->mProduceCount.load(), 1);
    // Both hung handles are reported.
    EXPECT_EQ(mAsserts.Get(),
              std::vector<std::string>(2, "prefetchCompleted || !prefetchTimeout | "
                                          "RenderFrameQueue | "
                                          "ML::RenderFrameQueue::ProcessPrefetchRequests"));
    // The handle that asks for more time keeps its request waiting.
    EXPECT_GE(patient->mLastElapsed.load(), 15.0);
    EXPECT_EQ(Stats().mPrefetchWaiting, 1u);
    // Completing with an empty frame still ends the request with status 0.
    patient->Complete({});
    ASSERT_TRUE(mRecorder.WaitForCount(5));
    EXPECT_EQ(mRecorder.Of(92).at(0).mStatus, 0);
}

} // namespace
