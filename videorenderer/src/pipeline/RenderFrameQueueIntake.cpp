// Requests into the render queue and out of it again: adding a request (on
// the calling thread when it cannot be handed on), cancelling one or all of
// a caller's, and the pending step that computes keys and starts prefetches
// before a request joins the prefetch wait list.

#include "ML/RenderExecutors.h"
#include "ML/RenderStatus.h"
#include "pipeline/RenderFrameQueueImpl.h"
#include "pipeline/RenderNotifications.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ML::RenderQueueInternals
{

void RenderFrameQueueImpl::AddRenderRequest(const RenderFrameRequest& inRequest)
{
    // The serial comes from an atomic counter, so each entry gets a distinct number; the pending
    // registry and the identical-request table key on it.
    QueueEntry entry{inRequest, mNextSerial.fetch_add(1), {}};

    // When the offer returns false, the request goes no further here; otherwise it continues on
    // the ordinary path.
    if (entry.mRequest.mAcceleratedRenderer && !OfferToAcceleratedRenderer(entry))
        return;

    // When any of the five executors is missing, is shut down or owns this thread, the request is
    // rendered synchronously. Render's false argument skips the identical-request table, so this
    // render neither waits for nor serves other requests.
    if (MustRenderOnCallingThread())
    {
        Render(entry, false);
        return;
    }

    {
        std::lock_guard<std::mutex> lock(mIncomingMutex);
        mIncoming.push_back(std::move(entry));
    }
    // A shutdown that ran between the check above and the append has
    // already swept the incoming list and stopped the housekeeping executor:
    // nothing would ever take this request, and a thread waiting for it
    // would wait for ever. It is refused instead, as after the shutdown.
    if (sShuttingDown.load())
    {
        // The whole incoming list is swept, not just this entry, because entries appended by other
        // threads in the same window are stranded too.
        std::vector<QueueEntry> stranded;
        {
            std::lock_guard<std::mutex> lock(mIncomingMutex);
            stranded.swap(mIncoming);
        }
        DeliveryBatch batch;
        for (const QueueEntry& stray : stranded)
            batch.Run([&stray] { Finish(stray.mRequest, {}, kResult_RenderFailed, 0); });
        batch.RethrowFirst();
        return;
    }
    SchedulePendingRequests();
}

// Searches in a fixed order: the accelerated list under its own lock, then the incoming list, the
// pending and prefetch registrations, the normal and low ready sets and the prefetch wait list.
// The first match ends the search.
void RenderFrameQueueImpl::CancelOne(RenderRequestID inRequestID)
{
    std::optional<QueueEntry> found;
    {
        QRT::CriticalSectionLock lock(mAcceleratedLock,
                                      "RenderFrameQueue::CancelOne - Accelerated");
        found = TakeByID(mAccelerated, inRequestID);
    }
    // An accelerated request never reaches the main lock.
    if (found)
    {
        // Tells the accelerated renderer to cancel; an answer that still
        // arrives finds no entry and is ignored.
        DeliverCancellation(found->mRequest);
        return;
    }

    {
        QRT::CriticalSectionLock lock(mMainLock, "RenderFrameQueue::CancelOne");
        bool incomingLeft = false;
        {
            std::lock_guard<std::mutex> incomingLock(mIncomingMutex);
            const auto it = std::find_if(mIncoming.begin(), mIncoming.end(),
                                         [inRequestID](const QueueEntry& inEntry)
                                         { return inEntry.mRequest.mRequestID == inRequestID; });
            if (it != mIncoming.end())
            {
                found = std::move(*it);
                mIncoming.erase(it);
            }
            // The rest of the incoming list is scheduled again so that those requests still get
            // processed.
            incomingLeft = !mIncoming.empty();
        }
        if (incomingLeft)
            SchedulePendingRequests();

        // A registered request is being processed outside the lock: the
        // processing step delivers the cancellation when it finds the
        // registration gone.
        if (!found && (EraseRegistrationByID(mPendingRegistry, inRequestID) ||
                       EraseRegistrationByID(mPrefetchRegistry, inRequestID)))
            return;
        if (!found)
            found = TakeByID(mNormalReady, inRequestID);
        if (!found)
            found = TakeByID(mLowReady, inRequestID);
        if (!found)
        {
            const auto it = std::find_if(mPrefetchWait.begin(), mPrefetchWait.end(),
                                         [inRequestID](const QueueEntry& inEntry)
                                         { return inEntry.mRequest.mRequestID == inRequestID; });
            if (it != mPrefetchWait.end())
            {
                found = std::move(*it);
                mPrefetchWait.erase(it);
            }
        }
    }
    // The cancellation is delivered after every lock has been released.
    if (found)
        DeliverCancellation(found->mRequest);
}

// Gathers every entry of inCaller from all the lists, delivers the cancellations in identifier
// order and erases the caller's registrations. Requests whose registrations are erased are
// cancelled later by the processing step that holds them.
void RenderFrameQueueImpl::CancelCallersRequests(const void* inCaller)
{
    std::vector<QueueEntry> cancelled;
    const auto ofCaller = [inCaller](const QueueEntry& inEntry)
    { return inEntry.mRequest.mCaller == inCaller; };
    {
        QRT::CriticalSectionLock lock(mAcceleratedLock,
                                      "RenderFrameQueue::CancelCallersRequests - Accelerated");
        TakeMatching(mAccelerated, ofCaller, cancelled);
    }
    {
        QRT::CriticalSectionLock lock(mMainLock, "RenderFrameQueue::CancelCallersRequests");
        bool incomingLeft = false;
        {
            std::lock_guard<std::mutex> incomingLock(mIncomingMutex);
            TakeMatching(mIncoming, ofCaller, cancelled);
            incomingLeft = !mIncoming.empty();
        }
        if (incomingLeft)
            SchedulePendingRequests();
        EraseRegistrationsOfCaller(mPendingRegistry, inCaller);
        EraseRegistrationsOfCaller(mPrefetchRegistry, inCaller);
        TakeMatching(mPrefetchWait, ofCaller, cancelled);
        TakeMatching(mNormalReady, ofCaller, cancelled);
        TakeMatching(mLowReady, ofCaller, cancelled);
    }
    // Entries come from several lists; sorting makes the delivery order independent of where each
    // entry was found.
    SortByIdentifier(cancelled);
    DeliveryBatch batch;
    for (const QueueEntry& entry : cancelled)
        batch.Run([&entry] { DeliverCancellation(entry.mRequest); });
    batch.RethrowFirst();
}

void RenderFrameQueueImpl::SchedulePendingRequests()
{
    std::uint32_t expected = 0;
    // The flag goes from 0 to 1 only once, so at most one processing task is queued at a time.
    if (!mPendingScheduled.compare_exchange_strong(expected, 1))
        return;
    // The task holds its own reference, which keeps the queue alive until the task has run.
    QRT::InterfaceRef<RenderFrameQueueImpl> self(this);
    if (!mHousekeeping->Post([self] { self->ProcessPendingRequests(true); }))
        mPendingScheduled.store(0);
}

bool RenderFrameQueueImpl::MustRenderOnCallingThread() const
{
    for (const ExecutorPtr& executor :
         {LoadExecutor(sNormalPriorityRenderQueue), LoadExecutor(sLowPriorityRenderQueue),
          mHousekeeping, LoadExecutor(sVideoSourcePrefetcherQueue),
          LoadExecutor(sImageSourcePrefetcherQueue)})
    {
        if (!executor || executor->IsCurrentThreadOrShutDown())
            return true;
    }
    return false;
}

// Works in two locked phases. The first moves the incoming list into the pending registry. Keys
// and prefetches are then computed without the lock. The second checks each registration again and
// routes the entry to cancellation, drop, failure or the prefetch wait list.
void RenderFrameQueueImpl::ProcessPendingRequests(bool inResetFlag)
{
    // The flag is cleared before the incoming list is taken, so a request added during this run
    // schedules another task rather than being left behind.
    if (inResetFlag)
        mPendingScheduled.store(0);

    std::vector<QueueEntry> taken;
    {
        QRT::CriticalSectionLock lock(mMainLock, "RenderFrameQueue::ProcessPendingRequests1");
        {
            std::lock_guard<std::mutex> incomingLock(mIncomingMutex);
            taken.swap(mIncoming);
        }
        for (const QueueEntry& entry : taken)
            mPendingRegistry.emplace(
                entry.mSerial, Registration{entry.mRequest.mRequestID, entry.mRequest.mCaller});
    }
    SortByIdentifier(taken);

    // Failures of key computation or prefetch collection end the request
    // with an error instead of escaping into the executor.
    std::vector<QRT::Result> statuses(taken.size(), QRT::kResult_Success);
    // During shutdown no key or prefetch work is started; every entry is dropped in the second
    // phase.
    if (!sShuttingDown.load())
    {
        for (std::size_t i = 0; i < taken.size(); ++i)
        {
            RenderFrameRequest& request = taken[i].mRequest;
            try
            {
                if (request.mKey.IsNil())
                    request.ComputeKey(true);
                request.StartPrefetches();
            }
            catch (...)
            {
                statuses[i] = StatusOfCurrentException();
                // An exception whose status reads as success still ends the request as
                // kResult_RenderFailed.
                if (QRT::Succeeded(statuses[i]))
                    statuses[i] = kResult_RenderFailed;
            }
        }
    }

    std::vector<QueueEntry> cancelled;
    std::vector<std::pair<QueueEntry, QRT::Result>> failed;
    std::vector<QueueEntry> dropped;
    {
        QRT::CriticalSectionLock lock(mMainLock, "RenderFrameQueue::ProcessPendingRequests2");
        const bool shuttingDown = sShuttingDown.load();
        for (std::size_t i = 0; i < taken.size(); ++i)
        {
            QueueEntry& entry = taken[i];
            // A missing registration means a cancel erased it while the lock was released, so this
            // step owes that request its cancellation.
            if (mPendingRegistry.erase(entry.mSerial) == 0)
                cancelled.push_back(std::move(entry));
            else if (shuttingDown)
                dropped.push_back(std::move(entry));
            else if (QRT::Failed(statuses[i]))
                failed.emplace_back(std::move(entry), statuses[i]);
            else
            {
                // The stopwatch starts only for requests that enter the prefetch wait list.
                entry.mStopwatch.Start();
                mPrefetchWait.push_back(std::move(entry));
            }
        }
    }

    DeliveryBatch batch;
    for (const QueueEntry& entry : cancelled)
        batch.Run([&entry] { DeliverCancellation(entry.mRequest); });
    for (const auto& failure : failed)
        batch.Run([&failure] { Finish(failure.first.mRequest, {}, failure.second, 0); });
    // Dropped requests get no Finish; their waiters are only woken.
    for (const QueueEntry& entry : dropped)
        WakeWaiter(entry.mRequest);
    // Prefetch processing runs even when a delivery above has thrown; the first exception is
    // rethrown afterwards.
    batch.Run([this] { ProcessPrefetchRequests(false); });
    batch.RethrowFirst();
}

} // namespace ML::RenderQueueInternals
