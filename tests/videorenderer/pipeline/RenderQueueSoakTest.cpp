// A soak of the render queue: threads throw random operations at it (adds of
// random priority, size and cost, some failing, some waiting for a prefetch;
// cancels of one request and of a caller's; synchronous renders through a
// waitable object; shutdown and start-up of a fresh queue) and every request
// must come out exactly once (or, when a shutdown dropped it, never), the
// memory budget must hold throughout, and at the end every list, the budget,
// the frame pool and the queue's own references are back where they began.
//
// VR_SOAK_OPERATIONS (default 6000) sets the number of operations over all
// threads and VR_SOAK_SEED the seed (default: a fresh one); the seed is
// printed so that a failing run can be replayed. `make soak` runs 100,000.

#include "ML/RenderExecutors.h"
#include "ML/RenderFrameQueue.h"
#include "PipelineTestSupport.h"
#include "QRT/WaitableObject.h"
#include "TestPrefetch.h"
#include "TestProducer.h"
#include "VF/FrameMemoryPool.h"
#include "VF/SharedVideoFrameCache.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace vrtest;

namespace
{

std::uint64_t Setting(const char* inName, std::uint64_t inDefault)
{
    const char* text = std::getenv(inName);
    return text != nullptr ? std::strtoull(text, nullptr, 10) : inDefault;
}

// What became of one request.
struct Outcome
{
    std::atomic<int> mDeliveries{0};
    // A shutdown dropped it before it was delivered.
    std::atomic<bool> mDropped{false};
    std::uint32_t mEpoch = 0;
};

class RenderQueueSoak : public ::testing::Test
{
protected:
    static constexpr int kThreads = 8;

    void SetUp() override
    {
        ML::Foundation::StartUp();
        VF::SharedVideoFrameCache::Clear();
        mPoolInUse = VF::FrameMemoryPool::GetShared().GetStatistics().mBytesInUse;
        mQueue = ML::RenderFrameQueue::Create();
    }
    void TearDown() override { ML::Foundation::ShutDown(); }

    // Queues request inID of thread inThread; a synchronous one waits for it.
    void Add(std::mt19937& ioRandom, std::uint32_t inID, int inThread, bool inSynchronous)
    {
        auto producer = QRT::Allocated<TestProducer>::CreateInstance();
        // A few keys that identical requests share; the rest their own.
        const std::uint32_t key = ioRandom() % 4 == 0 ? ioRandom() % 16 : 16 + inID;
        producer->mHash = QRT::Guid(key, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
        producer->mLatency = std::chrono::microseconds(ioRandom() % 100);
        if (ioRandom() % 10 == 0)
            producer->mFailure = ProducerFailure::kStatus;
        // Mostly small frames; now and then one that takes half the budget.
        const std::int32_t sizes[][2] = {{64, 32}, {64, 32}, {720, 480}, {1920, 1080}};
        const auto& size = sizes[ioRandom() % 4];
        producer->mFormat = ioRandom() % 2 ? mvxmediatypes::kPixelFormat_BGRA_4444_32f
                                           : mvxmediatypes::kPixelFormat_BGRA_4444_8u;
        auto settings = MakeSettings(inID, producer, size[0], size[1], producer->mFormat,
                                     ioRandom() % 2 ? ML::kRenderPriority_Normal
                                                    : ML::kRenderPriority_CacheHigh);
        settings.mCaller = &mCallers[inThread];
        Outcome& outcome = mOutcomes[inID];
        outcome.mEpoch = mEpoch;
        settings.mCompletion = [&outcome](const QRT::InterfaceRef<MF::IVideoFrame>&, bool, int)
        { ++outcome.mDeliveries; };
        ML::RenderFrameRequest request = MakeRequest(settings);
        if (ioRandom() % 4 == 0)
        {
            auto prefetch = QRT::Allocated<TestPrefetch>::CreateInstance();
            prefetch->mPollsUntilComplete = 1 + static_cast<int>(ioRandom() % 4);
            request.mGivenPrefetches.push_back(prefetch);
        }
        const int cost = ML::RenderFrameQueue::RequestCost(request);
        producer->mObserver = [this, cost](bool inStarting)
        {
            const int now = inStarting ? mMemoryInUse += cost : mMemoryInUse -= cost;
            int seen = mMemoryPeak.load();
            while (now > seen && !mMemoryPeak.compare_exchange_weak(seen, now))
            {
            }
        };
        QRT::InterfaceRef<QRT::WaitableObject> waitable;
        if (inSynchronous)
            request.mWaitable = waitable = QRT::WaitableObject::Create();
        mQueue->AddRenderRequest(request);
        // A waitable request is answered by its signal alone.
        if (waitable && !waitable->WaitForSignal(std::chrono::seconds(60)))
            mHungWaits.fetch_add(1);
        else if (waitable)
            ++outcome.mDeliveries;
    }

    // Stops the queue with nothing else going on, marks what it dropped,
    // and starts the module's render side afresh.
    void Restart()
    {
        mQueue->Shutdown();
        for (std::uint32_t id = 1; id < mNextID.load(); ++id)
            if (mOutcomes[id].mEpoch == mEpoch && mOutcomes[id].mDeliveries.load() == 0)
                mOutcomes[id].mDropped = true;
        ++mEpoch;
        const std::uint64_t constructions = ML::RenderFrameQueue::GetConstructionCount();
        mQueue.Reset();
        // The module's start-up again: fresh render executors, then a fresh queue.
        ML::Foundation::ShutDown();
        ML::Foundation::StartUp();
        mQueue = ML::RenderFrameQueue::Create();
        // The old queue went with its last reference: nothing kept it alive.
        if (ML::RenderFrameQueue::GetConstructionCount() != constructions + 1)
            mLeakedQueues.fetch_add(1);
    }

    QRT::InterfaceRef<ML::RenderFrameQueue> mQueue;
    std::unique_ptr<Outcome[]> mOutcomes;
    std::atomic<std::uint32_t> mNextID{1};
    std::uint32_t mEpoch = 0;
    char mCallers[kThreads] = {};
    std::atomic<int> mMemoryInUse{0};
    std::atomic<int> mMemoryPeak{0};
    std::atomic<int> mHungWaits{0};
    std::atomic<int> mLeakedQueues{0};
    std::uint64_t mPoolInUse = 0;
};

TEST_F(RenderQueueSoak, EveryRequestComesOutOnceWithinTheBudget)
{
    const std::uint64_t operations = Setting("VR_SOAK_OPERATIONS", 6000);
    const std::uint64_t seed = Setting("VR_SOAK_SEED", std::random_device()());
    const std::uint64_t restartsPerMille = Setting("VR_SOAK_RESTARTS_PER_MILLE", 2);
    std::printf("render queue soak: %llu operations, VR_SOAK_SEED=%llu\n",
                static_cast<unsigned long long>(operations), static_cast<unsigned long long>(seed));
    mOutcomes = std::make_unique<Outcome[]>(operations + 1);

    // Operations share the lock; a restart takes it alone, so that what it
    // finds undelivered was dropped by its shutdown and by nothing else.
    std::shared_mutex restartLock;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back(
            [&, thread]
            {
                std::mt19937 random(static_cast<std::uint32_t>(seed) + thread);
                std::vector<std::uint32_t> mine;
                for (std::uint64_t i = thread; i < operations; i += kThreads)
                {
                    const unsigned choice = random() % 1000;
                    if (choice < restartsPerMille)
                    {
                        std::unique_lock lock(restartLock);
                        Restart();
                        continue;
                    }
                    std::shared_lock lock(restartLock);
                    if (choice < 60 && !mine.empty())
                        mQueue->CancelOne(mine[random() % mine.size()]);
                    else if (choice < 70)
                        mQueue->CancelCallersRequests(&mCallers[thread]);
                    else
                    {
                        const std::uint32_t id = mNextID.fetch_add(1);
                        mine.push_back(id);
                        Add(random, id, thread, choice >= 850);
                    }
                }
            });
    for (std::thread& thread : threads)
        thread.join();

    const std::uint32_t requests = mNextID.load() - 1;
    const auto settled = [&]
    {
        for (std::uint32_t id = 1; id <= requests; ++id)
            if (!mOutcomes[id].mDropped && mOutcomes[id].mDeliveries.load() == 0)
                return false;
        return true;
    };
    ASSERT_TRUE(WaitUntil(settled, std::chrono::seconds(120))) << "seed " << seed;
    ASSERT_TRUE(WaitUntil([&] { return mQueue->GetStatistics().mMemoryAvailable == 50; }));
    for (std::uint32_t id = 1; id <= requests; ++id)
    {
        const Outcome& outcome = mOutcomes[id];
        ASSERT_EQ(outcome.mDeliveries.load(), outcome.mDropped ? 0 : 1)
            << "request " << id << ", seed " << seed;
    }
    EXPECT_EQ(mHungWaits.load(), 0) << "seed " << seed;
    EXPECT_EQ(mLeakedQueues.load(), 0) << "seed " << seed;
    EXPECT_LE(mMemoryPeak.load(), 50) << "seed " << seed;
    const ML::RenderFrameQueueStatistics stats = mQueue->GetStatistics();
    EXPECT_EQ(stats.mIncoming + stats.mPending + stats.mPrefetchWaiting + stats.mNormalReady +
                  stats.mLowReady + stats.mRedundant,
              0u);
    Restart();
    mQueue->Shutdown();
    mQueue.Reset();
    VF::SharedVideoFrameCache::Clear();
    EXPECT_EQ(VF::FrameMemoryPool::GetShared().GetStatistics().mBytesInUse, mPoolInUse);
}

} // namespace
