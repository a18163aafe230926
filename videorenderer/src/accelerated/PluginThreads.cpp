/*
 * Tracks per thread how deep the caller is inside plug-in callback scopes, and runs handed-over
 * work on one lazily started background thread. Add queues work under a mutex; the thread runs
 * each item in order with the lock released, then counts it done and wakes waiters. Flush waits
 * for the done count to reach the queued count it saw. Destruction sets the stop flag and joins
 * the thread once the queue is drained.
 */
#include "accelerated/PluginThreads.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace ML
{
namespace
{

// A depth rather than a flag, so nested scopes keep IsInPluginCallback true until the outermost
// one ends.
thread_local int tCallbackDepth = 0;

class HandOffThread
{
public:
    ~HandOffThread()
    {
        {
            std::lock_guard lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

    void Add(std::function<void()> inWork)
    {
        {
            std::lock_guard lock(mMutex);
            mQueue.push_back(std::move(inWork));
            ++mQueued;
            // Started under the mutex, so two first callers cannot both start a thread.
            if (!mThread.joinable())
                mThread = std::thread([this] { Run(); });
        }
        mWake.notify_all();
    }

    void Flush()
    {
        std::unique_lock lock(mMutex);
        // Later work is not waited for. For example, with 5 queued and 3 done, Flush waits for
        // exactly two more items.
        const std::uint64_t target = mQueued;
        mWake.wait(lock, [&] { return mDone >= target; });
    }

private:
    void Run()
    {
        std::unique_lock lock(mMutex);
        for (;;)
        {
            mWake.wait(lock, [&] { return mStopping || !mQueue.empty(); });
            if (mQueue.empty())
                return;
            std::function<void()> work = std::move(mQueue.front());
            mQueue.pop_front();
            lock.unlock();
            try
            {
                work();
            }
            catch (...)
            {
                // Clean-up work reports nothing; the next item still runs.
            }
            // Destroys the work's captures before counting it done, so whatever they release is
            // released before Flush can return.
            work = nullptr;
            lock.lock();
            ++mDone;
            mWake.notify_all();
        }
    }

    // Guards the queue, the counts and mStopping.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mQueue;
    std::uint64_t mQueued = 0;
    std::uint64_t mDone = 0;
    bool mStopping = false;
    std::thread mThread;
};

HandOffThread& GetHandOffThread()
{
    // Built on first use; its destructor joins the thread at static destruction.
    static HandOffThread sThread;
    return sThread;
}

} // namespace

PluginCallbackScope::PluginCallbackScope() noexcept
{
    ++tCallbackDepth;
}

PluginCallbackScope::~PluginCallbackScope()
{
    --tCallbackDepth;
}

bool IsInPluginCallback() noexcept
{
    return tCallbackDepth > 0;
}

void RunOnHostThread(std::function<void()> inWork)
{
    GetHandOffThread().Add(std::move(inWork));
}

void FlushHostThread()
{
    GetHandOffThread().Flush();
}

} // namespace ML
