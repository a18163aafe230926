// The render queue's ready sets and memory budget: render tasks posted to
// the normal and low executors, the choice of the next request within the
// budget (identical requests wait for the one being rendered), and the
// render of one request, or its cached frame, with its identical requests.

#include "MF/RenderableCutlist.h"
#include "ML/IRenderableNodeFrameCost.h"
#include "ML/RenderExecutors.h"
#include "ML/RenderStatus.h"
#include "QRT/Exception.h"
#include "VF/SharedVideoFrameCache.h"
#include "mvxcore/debug/Contract.h"
#include "pipeline/FrameOrigins.h"
#include "pipeline/RenderFrameQueueImpl.h"
#include "pipeline/RenderNotifications.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace ML
{

namespace
{

// Frames of at most this many pixels cost one unit.
constexpr std::uint32_t kLargeFramePixels = 414720;

// Where a rendered frame may be kept: frames cheaper to make again than to
// read back (black, where there is no producer, and what the producer says
// is cheap) stay in memory.
VF::FrameStorage StorageFor(const RenderFrameRequest& inRequest)
{
    if (!inRequest.mProducer)
        return VF::FrameStorage::kMemory;
    // A producer that does not offer IRenderableNodeFrameCost gets memory and disk storage.
    const auto cost = QRT::QueryRef<IRenderableNodeFrameCost>(inRequest.mProducer);
    return cost && cost->IsCheaperToRenderThanToRead() ? VF::FrameStorage::kMemory
                                                       : VF::FrameStorage::kMemoryAndDisk;
}
// Above kLargeFramePixels, each started block of this many pixels costs one unit.
constexpr std::uint32_t kPixelsPerUnit = 345600;

// Spins 1, 2, 4, 8, 16 rounds, then sleeps a millisecond and starts again.
class Backoff
{
public:
    void Pause()
    {
        if (mRounds > 16)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            mRounds = 1;
            return;
        }
        for (unsigned i = 0; i < mRounds; ++i)
            std::this_thread::yield();
        mRounds *= 2;
    }

private:
    unsigned mRounds = 1;
};

} // namespace

// Example: a 1920×1080 output has 2073600 pixels, more than kLargeFramePixels, so the cost is
// (2073600 + 345599) / 345600 = 6. A format of 16 bytes per pixel multiplies that by (16 + 3) / 4
// = 4, giving 24. The result is capped at half of kMemoryCapacity, so the cost of one request
// never exceeds half the budget.
std::uint16_t RenderFrameQueue::RequestCost(const RenderFrameRequest& inRequest)
{
    // Pixel counts in 32-bit signed arithmetic, as the budget has always
    // been counted.
    const std::int32_t pixels =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(inRequest.mOutputRect.Height()) *
                                  static_cast<std::uint32_t>(inRequest.mOutputRect.Width()));
    std::uint32_t cost = 1;
    if (pixels > static_cast<std::int32_t>(kLargeFramePixels))
        cost = (static_cast<std::uint32_t>(pixels) + kPixelsPerUnit - 1) / kPixelsPerUnit;
    const std::uint32_t bytesPerPixel = inRequest.GetRenderPixelFormat().GetBytesPerPixel();
    if (bytesPerPixel > 4)
        cost *= (bytesPerPixel + 3) / 4;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(kMemoryCapacity / 2, cost));
}

namespace RenderQueueInternals
{

// Called with mMainLock held. Only the head of each set is checked against the budget, and nothing
// is reserved here. A low task is posted only while the normal set is empty.
void RenderFrameQueueImpl::ScheduleRenderTasksLocked()
{
    const auto available = static_cast<std::uint16_t>(mMemoryAvailable.load());
    if (!mNormalReady.empty())
    {
        const std::uint16_t cost = RequestCost(mNormalReady.begin()->second.mRequest);
        if (cost <= available)
            PostRenderTask(false);
    }
    if (!mLowReady.empty() && mNormalReady.empty())
    {
        const std::uint16_t cost = RequestCost(mLowReady.begin()->second.mRequest);
        if (cost > available)
            return;
        PostRenderTask(true);
    }
}

// The per-set flag lets at most one task per set be queued. A missing executor posts nothing, and
// a refused post clears the flag.
void RenderFrameQueueImpl::PostRenderTask(bool inLowSet)
{
    const ExecutorPtr executor =
        LoadExecutor(inLowSet ? sLowPriorityRenderQueue : sNormalPriorityRenderQueue);
    if (!executor)
        return;
    std::atomic<std::uint32_t>& flag = inLowSet ? mLowTaskScheduled : mNormalTaskScheduled;
    std::uint32_t expected = 0;
    if (!flag.compare_exchange_strong(expected, 1))
        return;
    QRT::InterfaceRef<RenderFrameQueueImpl> self(this);
    if (!executor->Post([self, inLowSet] { self->RenderNextRequest(inLowSet); }))
        flag.store(0);
}

// Returns false as soon as the budget is short, without waiting; it retries only when another
// thread changed the value in between. For example, with 5 units available a cost of 6 fails at
// once.
bool RenderFrameQueueImpl::ReserveMemory(std::uint16_t inCost)
{
    Backoff backoff;
    for (;;)
    {
        std::uint32_t available = mMemoryAvailable.load();
        if (available < inCost)
            return false;
        if (mMemoryAvailable.compare_exchange_weak(available, available - inCost))
            return true;
        backoff.Pause();
    }
}

void RenderFrameQueueImpl::ReturnMemory(std::uint16_t inCost)
{
    Backoff backoff;
    for (;;)
    {
        std::uint32_t available = mMemoryAvailable.load();
        if (mMemoryAvailable.compare_exchange_weak(available, (available + inCost) & 0xFFFFu))
            return;
        backoff.Pause();
    }
}

// Takes the first request of the chosen set whose cost fits the budget. A request whose key is
// already being rendered is parked in mRedundant with its memory returned, and the loop goes on to
// the next request. A head that does not fit stops the loop and stays in its set.
bool RenderFrameQueueImpl::GetNextRequestAndAccountForMemory(QueueEntry* outRenderFrameRequest,
                                                             bool inLowSet, std::uint16_t& outCost)
{
    MVX_INPUT_CONTRACT(outRenderFrameRequest);
    QRT::CriticalSectionLock lock(mMainLock, "RenderFrameQueue::GetNextRequestAndAccountForMemory");
    outCost = 0;
    bool taken = false;
    // Normal requests always go first.
    if (!(inLowSet && !mNormalReady.empty()))
    {
        OrderedEntries& set = inLowSet ? mLowReady : mNormalReady;
        while (!taken && !set.empty())
        {
            const auto first = set.begin();
            const std::uint16_t cost = RequestCost(first->second.mRequest);
            if (!ReserveMemory(cost))
                break;
            const QRT::Guid key = first->second.mRequest.mKey;
            // A nil key names no frame: such requests are never merged.
            bool identicalRendering = false;
            if (!key.IsNil())
            {
                QRT::CriticalSectionLock redundantLock(
                    mRedundantLock,
                    "RenderFrameQueue::GetNextRequestAndAccountForMemory RedundantRequestLock");
                identicalRendering = mRedundant.count(key) != 0;
                // The key is already in the table, so another render of the same frame is under
                // way. This entry waits there, under its serial, for that render's frame.
                if (identicalRendering)
                    mRedundant.emplace(
                        key, RedundantEntry{first->second.mSerial, std::move(first->second)});
                else
                    mRedundant.emplace(key, RedundantEntry{first->second.mSerial, {}});
            }
            if (identicalRendering)
            {
                set.erase(first);
                ReturnMemory(cost);
                continue;
            }
            *outRenderFrameRequest = std::move(first->second);
            set.erase(first);
            outCost = cost;
            taken = true;
        }
    }
    // Runs whether or not a request was taken, so the next task is posted while budget remains.
    ScheduleRenderTasksLocked();
    return taken;
}

void RenderFrameQueueImpl::RenderNextRequest(bool inLowSet)
{
    (inLowSet ? mLowTaskScheduled : mNormalTaskScheduled).store(0);
    DeliveryBatch batch;
    batch.Run([this] { ProcessPendingRequests(false); });
    QueueEntry entry;
    std::uint16_t cost = 0;
    bool taken = false;
    // Each step runs inside the batch, so an exception from one step does not skip the later ones.
    batch.Run([&] { taken = GetNextRequestAndAccountForMemory(&entry, inLowSet, cost); });
    if (taken)
    {
        batch.Run([&] { Render(entry, true); });
        // Memory is returned even when Render threw, because the batch caught that exception.
        ReturnMemory(cost);
    }
    batch.Run([this] { ProcessPendingRequests(false); });
    batch.RethrowFirst();
}

// The status stays kResult_RenderFailed when shutting down. A non-nil key is looked up in the
// cache first; otherwise the request is rendered and timed. An exception, including the one for a
// null frame, sets the status from that exception and clears the frame.
QRT::Result RenderFrameQueueImpl::Render(QueueEntry& ioEntry, bool inRegistered)
{
    RenderFrameRequest& request = ioEntry.mRequest;
    QRT::Result status = kResult_RenderFailed;
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    std::int32_t renderMilliseconds = 0;
    if (!sShuttingDown.load())
    {
        try
        {
            VF::FrameOrigin origin = VF::FrameOrigin::kNone;
            if (!request.mKey.IsNil())
                frame = VF::SharedVideoFrameCache::RetrieveFromCache(request.mKey, origin);
            if (frame)
            {
                status = kResult_Rendered;
                detail::RecordFrameOrigin(origin);
            }
            else
            {
                const auto start = Now();
                const mvxmediatypes::PixelFormat format = request.ChooseRenderPixelFormat();
                request.Render(frame, format);
                if (!frame)
                    throw QRT::NullInterfaceException();
                const double elapsed =
                    std::max(0.0, std::chrono::duration<double>(Now() - start).count());
                // Negative durations become 0, and milliseconds are truncated: 0.0127 s gives 12
                // ms.
                renderMilliseconds = static_cast<std::int32_t>(elapsed * 1000.0);
                frame->SetRenderTime(static_cast<std::uint32_t>(renderMilliseconds));
                if (ShouldCache(request))
                    VF::SharedVideoFrameCache::InsertIntoCache(
                        frame, request.mKey, request.GetCachePriority(), StorageFor(request));
                status = kResult_Rendered;
                detail::RecordFrameOrigin(VF::FrameOrigin::kNone);
            }
        }
        catch (...)
        {
            status = StatusOfCurrentException();
            frame.Reset();
        }
    }

    std::vector<QueueEntry> duplicates;
    // Only registered renders took part in the identical-request table. All entries under the key
    // are removed, so the next request with that key renders or finds its frame anew.
    if (inRegistered && !request.mKey.IsNil())
    {
        QRT::CriticalSectionLock lock(mRedundantLock,
                                      "RenderFrameQueue::Render RedundantRequestLock");
        const auto range = mRedundant.equal_range(request.mKey);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.mSerial != ioEntry.mSerial && it->second.mWaiting)
                duplicates.push_back(std::move(*it->second.mWaiting));
        mRedundant.erase(range.first, range.second);
    }
    SortByIdentifier(duplicates);
    // Identical requests share the frame just made or found.
    if (frame)
        for (std::size_t i = 0; i < duplicates.size(); ++i)
            detail::RecordFrameOrigin(VF::FrameOrigin::kMemory);

    DeliveryBatch batch;
    // The request itself is finished first, then its duplicates in identifier order, all with the
    // same frame, status and render time.
    batch.Run([&] { Finish(request, frame, status, renderMilliseconds); });
    for (const QueueEntry& duplicate : duplicates)
        batch.Run([&] { Finish(duplicate.mRequest, frame, status, renderMilliseconds); });
    batch.RethrowFirst();
    return status;
}

// mDoNotCache outranks every flag, and kRenderFlag_AlwaysCache outranks the range check.
// kRenderFlag_CacheWhenRangeNotEmpty caches only when the cutlist gives still info and the still
// range at the request's time is not empty. A failing GetStillRange means no caching.
bool RenderFrameQueueImpl::ShouldCache(const RenderFrameRequest& inRequest)
{
    if (inRequest.mDoNotCache)
        return false;
    if ((inRequest.mRenderFlags & kRenderFlag_AlwaysCache) != 0)
        return true;
    if ((inRequest.mRenderFlags & kRenderFlag_CacheWhenRangeNotEmpty) == 0 || !inRequest.mCutlist)
        return false;
    const auto stillInfo = QRT::QueryRef<MF::IRenderableExtendedStillInfo>(inRequest.mCutlist);
    if (!stillInfo)
        return false;
    MF::TickTimeRange range;
    return QRT::Succeeded(stillInfo->GetStillRange(inRequest.mTime, range)) &&
           range.first != range.second;
}

} // namespace RenderQueueInternals
} // namespace ML
