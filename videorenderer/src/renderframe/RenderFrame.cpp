// ML::RenderFrame: construction and destruction, the requests it builds,
// rendering (synchronous and asynchronous), the cache lookup, the cancels
// and the settings. The prefetch operations are in
// RenderFramePrefetchSegment.cpp.

#include "ML/RenderFrame.h"

#include "ML/RenderFrameQueue.h"
#include "ML/RenderStatus.h"
#include "ML/VideoRenderer.h"
#include "QRT/Allocated.h"
#include "QRT/Exception.h"
#include "QRT/StationRegistry.h"
#include "VF/SharedVideoFrameCache.h"
#include "mvxcore/debug/Contract.h"
#include "pipeline/FrameOrigins.h"
#include "pipeline/RenderFrameQueueImpl.h"
#include "renderframe/RenderFrameInternals.h"

#include <new>
#include <utility>

namespace ML
{

using mvxcore::debug::ContractKind;
using mvxcore::debug::ContractViolated;

namespace RenderFrameInternals
{

// Reports an input-contract violation with the caller's expression text and line, but with this
// file's name; when the condition holds it does nothing, so callers pass __LINE__ themselves to
// point at the failing check.
void RequireInput(bool inHolds, const char* inExpression, int inLine)
{
    if (!inHolds) [[unlikely]]
        ContractViolated(ContractKind::kInput, inExpression, __FILE__, inLine);
}

// Fills the full-frame rectangle and pixel aspect ratio from the provider's own description: the
// bounds come from GetBounds as left, top, right, bottom, and the ratio is taken as the provider
// reports it.
void GetProviderFullFrame(const CutlistProviderRef& inProvider, QRT::ParamRect& outRect,
                          mvxmediatypes::PixelAspectRatio& outRatio)
{
    // Dereferencing an empty reference throws QRT::NullInterfaceException:
    // a provider without a description cannot give the full frame.
    const auto properties = QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(inProvider);
    properties->GetBounds(outRect.mLeft, outRect.mTop, outRect.mRight, outRect.mBottom);
    outRatio = properties->GetPixelAspectRatio();
}

} // namespace RenderFrameInternals

using RenderFrameInternals::RequireInput;

// Allocates a RenderFrame and hands it out only through its IRenderFrame interface.
QRT::InterfaceRef<IRenderFrame> RenderFrame::Create()
{
    return QRT::Allocated<RenderFrame>::Create<IRenderFrame>();
}

// The station name is registered only when the registry gave a non-empty ID, and the destructor
// disposes it under the same test, so registration and disposal stay paired.
RenderFrame::RenderFrame()
    : mStationName(QRT::StationRegistry::UniqueStationID())
{
    if (!mStationName.empty())
        QRT::StationRegistry::RegisterStation(mStationName);
}

// Requests left in the queue still name this object as their caller, so they are cancelled before
// the object goes away.
RenderFrame::~RenderFrame()
{
    // Only a queue that exists can hold requests of this object; a queue is
    // not built just to be told to cancel nothing.
    if (const auto queue = RenderQueueInternals::TryGetExistingQueue())
        queue->CancelCallersRequests(this);
    if (!mStationName.empty())
        QRT::StationRegistry::DisposeStation(mStationName);
}

// Worked values: the main flag set gives 0, and 0 & 1 stays 0 whatever the alternate flag is; the
// main flag clear gives 3, or 3 & 1 = 1 when the alternate flag is set. Only 0, 1 and 3 can
// result.
std::uint32_t RenderFrame::GetCutlistChoice() const
{
    std::uint32_t choice = mMainCutlistFlag ? 0u : 3u;
    if (mAlternateCutlistFlag)
        choice &= 1u;
    return choice;
}

// Copies this object's current settings into a new request, so later setter calls do not change
// requests already built. inWithClient is false for cache lookups, which then carry no station
// name or client.
RenderFrameRequest RenderFrame::BuildRequest(mvxmediatypes::TickTime inTime,
                                             mvxmediatypes::FrameRate inFrameRate,
                                             const CutlistProviderRef& inVideoSegments,
                                             const PixelFormatList& inFormats,
                                             std::uint32_t inPriority, std::intptr_t inContext,
                                             RenderRequestID inRequestID, bool inWithClient,
                                             bool inKeyFlag, bool inProviderFullFrame) const
{
    RenderFrameRequestSettings settings;
    settings.mTime = MF::FrameTime(inTime);
    settings.mFrameRate = inFrameRate;
    // The stored full-frame rect is used only when the caller does not force the provider's and it
    // differs from a default ParamRect. A rect never set, or reset to the default, falls back to
    // the provider's bounds.
    if (inProviderFullFrame || mFullFrameRect == QRT::ParamRect())
        RenderFrameInternals::GetProviderFullFrame(inVideoSegments, settings.mFullFrameRect,
                                                   settings.mFullFramePixelAspectRatio);
    else
    {
        settings.mFullFrameRect = mFullFrameRect;
        settings.mFullFramePixelAspectRatio = mFullFramePixelAspectRatio;
    }
    settings.mCutlistProvider = inVideoSegments;
    settings.mCutlistName = mCutlistName;
    settings.mQuality = mQuality;
    settings.mSecondaryQuality = mSecondaryQuality;
    settings.mOutputRect = mOutputRect;
    settings.mOutputPixelAspectRatio = mOutputPixelAspectRatio;
    settings.mRequestedFormats = inFormats;
    settings.mFieldType = mFieldType;
    settings.mRenderSingleField = mRenderSingleField;
    settings.mRenderFlags = mRenderFlags;
    settings.mFlagA = mFlagA;
    settings.mCompositeOnBlack = mCompositeOnBlack;
    if (inWithClient)
    {
        settings.mStationName = mStationName;
        settings.mClient = mClient.Lock();
    }
    settings.mContext = inContext;
    settings.mAcceleratedRenderer = mAcceleratedRenderer;
    settings.mPriority = inPriority;
    // The caller pointer is what CancelCallersRequests matches on, both in the destructor and in
    // CancelAllRequests.
    settings.mCaller = this;
    settings.mRequestID = inRequestID;
    // Every request starts with factor 1.0, caching allowed and a valid range from zero to the
    // maximum time.
    settings.mFactor = 1.0;
    settings.mDoNotCache = false;
    settings.mValidStart = mvxmediatypes::kTime_Zero;
    settings.mValidEnd = mvxmediatypes::kTime_Max;
    settings.mCutlistChoice = GetCutlistChoice();
    settings.mCutlistParameter = mCutlistParameter;
    // The settings hold the client strongly only to hand it over; the
    // request keeps a weak reference (none when the client has gone).
    return RenderFrameRequest(settings, false, inKeyFlag);
}

// inWait also becomes the request's key flag. Only std::bad_alloc is turned into a result; any
// other exception, such as a missing provider description, propagates to the caller.
QRT::Result RenderFrame::Render(mvxmediatypes::TickTime inTime,
                                mvxmediatypes::FrameRate inFrameRate,
                                const CutlistProviderRef& inVideoSegments,
                                const PixelFormatList& inRequestedFormats, bool inWait,
                                std::uint32_t inPriority, std::intptr_t inContext,
                                VideoFrameRef& outFrame, RenderRequestID& outRequestID)
{
    RequireInput(static_cast<bool>(inVideoSegments), "inVideoSegments", __LINE__);
    RequireInput(!inRequestedFormats.empty(), "!inRequestedFormats.empty()", __LINE__);
    RequireInput(inFrameRate >= mvxmediatypes::kFrameRate_Zero,
                 "inFrameRate >= mvxmediatypes::kFrameRate_Zero", __LINE__);
    try
    {
        RenderFrameRequest request =
            BuildRequest(inTime, inFrameRate, inVideoSegments, inRequestedFormats, inPriority,
                         inContext, GetNextRequestID(), true, inWait);
        // The shared cache is consulted only when render flags are set and the request has a key;
        // a hit records where the frame came from and skips the queue.
        if (mRenderFlags != 0 && !request.mKey.IsNil())
        {
            VF::FrameOrigin origin = VF::FrameOrigin::kNone;
            if (VideoFrameRef cached =
                    VF::SharedVideoFrameCache::RetrieveFromCache(request.mKey, origin))
            {
                detail::RecordFrameOrigin(origin);
                outFrame = std::move(cached);
                return kResult_Rendered;
            }
        }
        return QueueAndWait(request, inWait, outFrame, outRequestID);
    }
    catch (const std::bad_alloc&)
    {
        return kResult_OutOfMemory;
    }
}

// Without waiting, the request is queued and only its ID is answered. With waiting, the request
// carries a waitable object and this thread blocks until the queue signals it.
QRT::Result RenderFrame::QueueAndWait(RenderFrameRequest& ioRequest, bool inWait,
                                      VideoFrameRef& outFrame, RenderRequestID& outRequestID)
{
    if (!inWait)
    {
        RenderFrameQueue::Create()->AddRenderRequest(ioRequest);
        outRequestID = ioRequest.mRequestID;
        return kResult_RenderQueued;
    }
    const QRT::InterfaceRef<QRT::IWaitableObject> waitable = AcquireWaitable();
    // The waitable object is given back however the wait ends.
    struct Release
    {
        RenderFrame& mOwner;
        const QRT::InterfaceRef<QRT::IWaitableObject>& mWaitable;
        ~Release() { mOwner.ReleaseWaitable(mWaitable); }
    } release{*this, waitable};
    ioRequest.mWaitable = waitable;
    RenderFrameQueue::Create()->AddRenderRequest(ioRequest);
    outRequestID = ioRequest.mRequestID;
    // The queue signals the object once the request has ended, whichever
    // way: rendered, cancelled, failed, or dropped by its shutdown.
    waitable->WaitForSignal();
    outFrame = ioRequest.GetResult();
    // An ended request with no result, whether cancelled, failed or dropped, answers
    // kResult_RenderFailed.
    return outFrame ? kResult_Rendered : kResult_RenderFailed;
}

// The shared waitable is created once and reused. Reset clears any signal left from an earlier
// render, so a new wait cannot end at once.
QRT::InterfaceRef<QRT::IWaitableObject> RenderFrame::AcquireWaitable()
{
    std::lock_guard<std::mutex> lock(mWaitableMutex);
    if (!mWaitable)
        mWaitable = QRT::WaitableObject::Create();
    if (mWaitableBusy)
    {
        // A second synchronous render at the same time must not be woken by
        // the first one's signal, nor take its empty slot for a failure.
        return QRT::WaitableObject::Create();
    }
    mWaitableBusy = true;
    mWaitable->Reset();
    return mWaitable;
}

// Only releasing the shared object clears the busy flag; a one-off object is simply dropped by its
// holder.
void RenderFrame::ReleaseWaitable(const QRT::InterfaceRef<QRT::IWaitableObject>& inWaitable)
{
    std::lock_guard<std::mutex> lock(mWaitableMutex);
    if (inWaitable == mWaitable)
        mWaitableBusy = false;
}

// Looks up the cache only, never queueing, with context 0, request ID 0 and no client. A nil key
// gives no frame; the answer is whether a frame was found.
bool RenderFrame::GetCachedFrame(mvxmediatypes::TickTime inTime,
                                 mvxmediatypes::FrameRate inFrameRate,
                                 const CutlistProviderRef& inVideoSegments,
                                 const PixelFormatList& inRequestedFormats, VideoFrameRef& outFrame)
{
    RequireInput(inFrameRate >= mvxmediatypes::kFrameRate_Zero,
                 "inFrameRate >= mvxmediatypes::kFrameRate_Zero", __LINE__);
    const RenderFrameRequest request =
        BuildRequest(inTime, inFrameRate, inVideoSegments, inRequestedFormats,
                     kRenderFrameCacheLookupPriority, 0, 0, false, true);
    outFrame = request.mKey.IsNil() ? VideoFrameRef()
                                    : VF::SharedVideoFrameCache::RetrieveFromCache(request.mKey);
    return static_cast<bool>(outFrame);
}

// Unlike the destructor, this goes through RenderFrameQueue::Create rather than looking only for a
// queue that already exists.
void RenderFrame::CancelAllRequests()
{
    RenderFrameQueue::Create()->CancelCallersRequests(this);
}

void RenderFrame::CancelRequest(RenderRequestID inRequestID)
{
    RenderFrameQueue::Create()->CancelOne(inRequestID);
}

// Read by BuildRequest for every later request.
void RenderFrame::SetOutputRect(const QRT::ParamRect& inRect,
                                mvxmediatypes::PixelAspectRatio inPixelAspectRatio)
{
    mOutputRect = inRect;
    mOutputPixelAspectRatio = inPixelAspectRatio;
}

// Setting a default ParamRect here makes later requests take the provider's bounds instead.
void RenderFrame::SetFullFrameRect(const QRT::ParamRect& inRect,
                                   mvxmediatypes::PixelAspectRatio inPixelAspectRatio)
{
    mFullFrameRect = inRect;
    mFullFramePixelAspectRatio = inPixelAspectRatio;
}

// The invalid field type is rejected; unknown is stored as 0, and any other type as its numeric
// value.
void RenderFrame::SetFieldType(mvxmediatypes::FieldType inFieldType)
{
    RequireInput(inFieldType != mvxmediatypes::kFieldType_Invalid,
                 "inFieldType != mvxmediatypes::kFieldType_Invalid", __LINE__);
    mFieldType = inFieldType == mvxmediatypes::kFieldType_Unknown
                     ? 0u
                     : static_cast<std::uint32_t>(inFieldType);
}

// Does nothing and always answers kResult_Rendered.
QRT::Result RenderFrame::ReservedOperation()
{
    return kResult_Rendered;
}

// Answers the previous setting, so a caller can restore it.
bool RenderFrame::SetCompositeOnBlack(bool inCompositeOnBlack)
{
    return std::exchange(mCompositeOnBlack, inCompositeOnBlack);
}

// The client must support weak references; it is held weakly so this object does not keep it
// alive, and BuildRequest locks it per request.
void RenderFrame::SetClient(const QRT::InterfaceRef<IRenderFrameClient>& inClient)
{
    RequireInput(static_cast<bool>(inClient), "inClient != NULL", __LINE__);
    const auto capable = QRT::QueryRef<QRT::IWeakReferenceCapable>(inClient);
    RequireInput(static_cast<bool>(capable), "QRT::IWeakReferenceCapableRef(inClient) != NULL",
                 __LINE__);
    mClient = QRT::WeakReference<IRenderFrameClient>(inClient);
}

// Answers the previously set renderer.
QRT::InterfaceRef<IAcceleratedSequenceRenderer> RenderFrame::SetAcceleratedRenderer(
    const QRT::InterfaceRef<IAcceleratedSequenceRenderer>& inRenderer)
{
    return std::exchange(mAcceleratedRenderer, inRenderer);
}

// Wraps this object as its IRenderFrame interface.
QRT::InterfaceRef<IRenderFrame> RenderFrame::GetSelf()
{
    return QRT::InterfaceRef<IRenderFrame>(static_cast<IRenderFrame*>(this));
}

} // namespace ML
