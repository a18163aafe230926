/*
 * Wraps the module's render-frame object so that each frame request ends in exactly one callback.
 * Request registers its callback with the client under a fresh token and passes that token as the
 * render's context. It then either returns the queue's request identifier, or takes the callback
 * back and runs it at once when the render answered without queuing. Queued outcomes reach the
 * client's three handlers, which take the callback by token and hand it to the delivering
 * executor. The two scoped helpers save a global setting when built and restore it when destroyed.
 */
#include "SequenceFrames.h"

#include "ML/ReadAheadPolicy.h"
#include "ML/RenderStatus.h"
#include "QRT/Allocated.h"
#include "QRT/ClassFactory.h"
#include "QRT/Exception.h"
#include "VF/SharedVideoFrameCache.h"

#include <map>
#include <mutex>
#include <utility>

namespace vrender
{

// The render-frame object's client: routes each outcome, by the request's
// context (a token given before the request is made, so that an outcome that
// arrives before Render returns still finds its callback), to the callback
// that asked for it. Called on the queue's threads.
class SequenceFrames::Client
    : public QRT::Implements<ML::IRenderFrameClient, QRT::IWeakReferenceCapable>
{
public:
    explicit Client(ExecutorRef inDeliverOn)
        : mDeliverOn(std::move(inDeliverOn))
    {
    }

    std::intptr_t Add(SequenceFrameDone inDone)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Tokens start at 1 and only grow, so 0 is never a live token and no two requests share
        // one.
        const std::intptr_t token = ++mLastToken;
        mWaiting.emplace(token, std::move(inDone));
        return token;
    }

    // The callback of inToken, taken out; empty when it has had its outcome.
    SequenceFrameDone Take(std::intptr_t inToken)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mWaiting.find(inToken);
        if (found == mWaiting.end())
            return {};
        // The callback is moved out and erased under the lock. Of Deliver and Request's immediate
        // path, whichever takes a token first gets the callback, and the other finds it empty.
        SequenceFrameDone done = std::move(found->second);
        mWaiting.erase(found);
        return done;
    }

    void Deliver(std::intptr_t inToken, QRT::InterfaceRef<MF::IVideoFrame> inFrame,
                 bool inCancelled, int inStatus)
    {
        SequenceFrameDone done = Take(inToken);
        if (!done)
            return;
        // The callback moves into the task together with the frame and status, so it runs after
        // the lock is released.
        auto run = [done = std::move(done), frame = std::move(inFrame), inCancelled, inStatus]
        { done(frame, inCancelled, inStatus); };
        // With no executor, or when Post refuses the task, the callback runs on the queue's thread
        // that delivered the outcome.
        if (!mDeliverOn || !mDeliverOn->Post(run))
            run();
    }

    void OnRenderFrameComplete(std::intptr_t inContext, std::uint32_t, mvxmediatypes::TickTime,
                               QRT::InterfaceRef<MF::IVideoFrame> inFrame, std::int32_t) override
    {
        // A completed frame is reported as neither cancelled nor failed. The request index, time
        // and the int32 argument are not passed on.
        Deliver(inContext, std::move(inFrame), false, 0);
    }
    void OnRenderFrameCancelled(std::intptr_t inContext, std::uint32_t,
                                mvxmediatypes::TickTime) override
    {
        Deliver(inContext, {}, true, 0);
    }
    void OnRenderFrameError(std::intptr_t inContext, std::uint32_t, mvxmediatypes::TickTime,
                            QRT::Result inStatus) override
    {
        // The queue's result becomes the int status, which is negative for a failure.
        Deliver(inContext, {}, false, inStatus);
    }

private:
    const ExecutorRef mDeliverOn;
    // Guards mLastToken and mWaiting.
    std::mutex mMutex;
    std::intptr_t mLastToken = 0;
    std::map<std::intptr_t, SequenceFrameDone> mWaiting;
};

// Members are initialised in declaration order, so both previous budgets are read before the body
// changes them.
ScopedFrameCacheBudget::ScopedFrameCacheBudget(std::uint64_t inBytes)
    : mPrevious(VF::SharedVideoFrameCache::GetInstance().GetByteBudget())
    , mPreviousLowPriority(VF::SharedVideoFrameCache::GetInstance().GetLowPriorityByteBudget())
{
    VF::VideoFrameCache& cache = VF::SharedVideoFrameCache::GetInstance();
    const auto bytes = static_cast<std::size_t>(inBytes);
    cache.SetByteBudget(bytes);
    // The low-priority allowance is derived from the new budget, not the previous one.
    cache.SetLowPriorityByteBudget(VF::VideoFrameCache::GetDefaultLowPriorityByteBudget(bytes));
}

ScopedFrameCacheBudget::~ScopedFrameCacheBudget()
{
    VF::VideoFrameCache& cache = VF::SharedVideoFrameCache::GetInstance();
    // Restores in the reverse order of the constructor: the low-priority allowance first, then the
    // byte budget.
    cache.SetLowPriorityByteBudget(mPreviousLowPriority);
    cache.SetByteBudget(mPrevious);
}

ScopedOnePassReadAhead::ScopedOnePassReadAhead()
    : mPrevious(ML::IsOnePassReadAhead())
{
    ML::SetOnePassReadAhead(true);
}

ScopedOnePassReadAhead::~ScopedOnePassReadAhead()
{
    ML::SetOnePassReadAhead(mPrevious);
}

SequenceFrames::SequenceFrames(const SequenceFrameSettings& inSettings, ExecutorRef inDeliverOn)
    : mSettings(inSettings)
    , mDeliverOn(std::move(inDeliverOn))
    , mClient(QRT::Allocated<Client>::CreateInstance(mDeliverOn))
    , mRenderFrame(QRT::CreateClassInstanceRef<ML::IRenderFrame>(ML::kRenderFrameClassID))
{
    // If the constructor throws here, the already-built mClient and mDeliverOn are destroyed as
    // members, so the client is released.
    if (!mRenderFrame)
        throw QRT::NullInterfaceException();
    const auto width = static_cast<std::int32_t>(inSettings.mWidth);
    const auto height = static_cast<std::int32_t>(inSettings.mHeight);
    mRenderFrame->SetOutputRect(QRT::ParamRect(0, 0, width, height), inSettings.mPixelAspectRatio);
    mRenderFrame->SetQuality(inSettings.mQuality);
    mRenderFrame->SetFieldType(inSettings.mFieldType);
    mRenderFrame->SetRenderFlags(inSettings.mRenderFlags);
    mRenderFrame->SetCompositeOnBlack(inSettings.mCompositeOnBlack);
    mRenderFrame->SetMainCutlistFlag(true);
    mRenderFrame->SetCutlistName(inSettings.mCutlistName);
    // An empty accelerated renderer leaves the object's own setting untouched.
    if (inSettings.mAcceleratedRenderer)
        mRenderFrame->SetAcceleratedRenderer(inSettings.mAcceleratedRenderer);
    // The client is attached only after every setting is applied.
    mRenderFrame->SetClient(QRT::InterfaceRef<ML::IRenderFrameClient>(mClient));
}

SequenceFrames::~SequenceFrames()
{
    // The object cancels what it still has queued as it goes; the client
    // outlives it and hands those cancellations on.
    mRenderFrame.Reset();
}

unsigned int SequenceFrames::Request(mvxmediatypes::TickTime inTime, SequenceFrameDone inDone)
{
    const std::intptr_t token = mClient->Add(std::move(inDone));
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    ML::RenderRequestID requestID = 0;
    const QRT::Result status = mRenderFrame->Render(
        inTime, mSettings.mFrameRate, mSettings.mProvider, {mSettings.mPixelFormat}, false,
        mSettings.mPriority, token, frame, requestID);
    // Only a queued render returns its identifier; its outcome will arrive later through the
    // client under the token.
    if (status == ML::kResult_RenderQueued)
        return requestID;
    // Answered at once: from the cache, or refused.
    if (SequenceFrameDone done = mClient->Take(token))
        done(frame, false, QRT::Failed(status) ? status : 0);
    return 0;
}

void SequenceFrames::Cancel(unsigned int inRequestID)
{
    mRenderFrame->CancelRequest(inRequestID);
}

void SequenceFrames::CancelAll()
{
    mRenderFrame->CancelAllRequests();
}

unsigned int SequenceFrames::Prefetch(mvxmediatypes::TickTime inTime)
{
    auto prefetch = mRenderFrame->PrefetchVariant(inTime, mSettings.mFrameRate, mSettings.mProvider,
                                                  {mSettings.mPixelFormat});
    // Only the identifier is kept; the prefetch handle is released at once, leaving the prefetch
    // itself to the queue.
    const unsigned int requestID = prefetch->GetRequestID();
    mRenderFrame->ReleasePrefetch(prefetch);
    return requestID;
}

bool SequenceFrames::IsPrefetched(mvxmediatypes::TickTime inTime)
{
    return mRenderFrame->IsFramePrefetched(inTime, mSettings.mProvider);
}

} // namespace vrender
