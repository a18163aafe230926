/*
 * Keeps one process-wide count of live UnfinishedOutput objects, guarded by a mutex: each
 * constructor adds one, each destructor removes one and wakes every waiter, and
 * AwaitUnfinishedOutputs sleeps on the condition variable until the count is zero or the timeout
 * ends.
 */
#include "Interrupt.h"

#include <condition_variable>
#include <mutex>

namespace vrender
{
namespace
{

struct OutputCount
{
    // Guards mCount.
    std::mutex mMutex;
    std::condition_variable mClosed;
    int mCount = 0;
};

OutputCount& GetCount()
{
    static OutputCount* const sCount = new OutputCount;
    return *sCount;
}

} // namespace

UnfinishedOutput::UnfinishedOutput()
{
    OutputCount& count = GetCount();
    std::lock_guard lock(count.mMutex);
    ++count.mCount;
}

UnfinishedOutput::~UnfinishedOutput()
{
    OutputCount& count = GetCount();
    {
        std::lock_guard lock(count.mMutex);
        --count.mCount;
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    count.mClosed.notify_all();
}

int CountUnfinishedOutputs()
{
    OutputCount& count = GetCount();
    std::lock_guard lock(count.mMutex);
    return count.mCount;
}

bool AwaitUnfinishedOutputs(std::chrono::milliseconds inTimeout)
{
    OutputCount& count = GetCount();
    std::unique_lock lock(count.mMutex);
    return count.mClosed.wait_for(lock, inTimeout, [&] { return count.mCount == 0; });
}

} // namespace vrender
