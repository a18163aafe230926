/*
 * Lets a plug-in render frames of a provider's named cutlist through one render-frame object,
 * either synchronously or queued with each outcome handed to its completion function. Initialize
 * must run first: it creates that object and becomes its client, so queued outcomes come back
 * through the OnRenderFrame methods. QueueRender records each request's time and compositing
 * choice in mPending before rendering, and each outcome takes the first entry for its time back
 * out. Deliveries are counted under mCompletionMutex so SetCompletionFunction can wait out those
 * using the old function; in alpha test mode this object, not the render-frame object, composites
 * onto black.
 */
#include "suites/PluginVideoRenderer.h"

#include "IR/ImageRenderer.h"
#include "ML/RenderStatus.h"
#include "ML/VideoRenderer.h"
#include "QRT/Allocated.h"
#include "QRT/ClassFactory.h"
#include "QRT/Exception.h"
#include "VF/PixelFormatConversions.h"
#include "VF/VideoFrame.h"
#include "mvxcore/debug/Trace.h"

#include <algorithm>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace ML
{
namespace
{

// "<thread> <category> <0> Error rendering frame at time T", when the
// category is enabled.
void TraceRenderError(const char* inCategory, mvxmediatypes::TickTime inTime)
{
    if (!mvxcore::trace::IsEnabled(inCategory))
        return;
    const std::string text = "<" + std::to_string(static_cast<long>(syscall(SYS_gettid))) + "> <" +
                             inCategory + "> <0> Error rendering frame at time " +
                             std::to_string(inTime.GetTicks());
    mvxcore::trace::Write(inCategory, text);
}

// Deliveries to plug-ins running on this thread, of any renderer.
thread_local int tDeliveryDepth = 0;

} // namespace

// QRT::Allocated builds the object and hands out its first IPluginVideoRenderer reference; with
// the constructor protected, callers outside the class go through here.
QRT::InterfaceRef<IPluginVideoRenderer> PluginVideoRenderer::Create()
{
    return QRT::Allocated<PluginVideoRenderer>::Create<IPluginVideoRenderer>();
}

QRT::InterfaceRef<IPluginVideoRenderer> PluginVideoRenderer::GetSelf()
{
    return QRT::InterfaceRef<IPluginVideoRenderer>(this);
}

// Every use of the render-frame object goes through here, so a call before Initialize, or after
// the class factory made nothing, throws instead of dereferencing an empty reference.
IRenderFrame& PluginVideoRenderer::RenderFrameObject() const
{
    if (!mRenderFrame)
        throw QRT::NullInterfaceException();
    return *mRenderFrame.Get();
}

void PluginVideoRenderer::Initialize(
    const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
    mvxmediatypes::FrameRate inFrameRate, PluginRenderNotification inNotification,
    const QRT::ImmutableString& inName)
{
    mProvider = inProvider;
    mFrameRate = inFrameRate;
    mNotification = std::move(inNotification);
    mName = inName;
    QRT::InterfaceRef<QRT::QRTUnknown> object;
    // If mRenderFrame ends up empty, RenderFrameObject on the next line throws
    // NullInterfaceException and the setup below never runs.
    QRT::ClassFactory::CreateInstance(kRenderFrameClassID, object);
    mRenderFrame = QRT::QueryRef<IRenderFrame>(object);
    IRenderFrame& renderFrame = RenderFrameObject();
    renderFrame.SetRenderFlags(kPluginVideoRendererRenderFlags);
    // Registering this object as client routes every queued outcome to OnRenderFrameComplete,
    // OnRenderFrameCancelled or OnRenderFrameError below.
    renderFrame.SetClient(QRT::InterfaceRef<IRenderFrameClient>(this));
    renderFrame.SetMainCutlistFlag(true);
    renderFrame.SetCutlistName(mName);
}

QRT::Result PluginVideoRenderer::SetCompletionFunction(VRSequenceRenderCompletion inCompletion,
                                                       void* inContext)
{
    // Storing the new pair first means any delivery that starts later copies it, so the wait
    // covers only deliveries already running with the old pair. Inside a delivery, the thread's
    // own delivery is counted in mDeliveries, so waiting there would never end.
    std::unique_lock lock(mCompletionMutex);
    mCompletion = {inCompletion, inContext};
    // A completion function that changes the function waits for nobody: the
    // deliveries on other threads end in the plug-in that is still running
    // it.
    if (tDeliveryDepth == 0)
        mDeliveryEnded.wait(lock, [this] { return mDeliveries == 0; });
    return QRT::kResult_Success;
}

// The delivery is counted in mDeliveries and in the thread-local depth for exactly as long as
// inDeliver runs, whether it returns or throws. With no completion function held, inDeliver never
// runs.
template <typename Deliver>
void PluginVideoRenderer::DeliverToPlugin(Deliver&& inDeliver)
{
    PluginCompletion completion;
    {
        std::lock_guard lock(mCompletionMutex);
        if (!mCompletion.mFunction)
            return;
        // The pair is copied under the lock and called without it, so a plug-in that calls
        // SetCompletionFunction from its completion does not block on this mutex.
        completion = mCompletion;
        ++mDeliveries;
    }
    ++tDeliveryDepth;
    const auto ended = [this]
    {
        --tDeliveryDepth;
        {
            std::lock_guard lock(mCompletionMutex);
            --mDeliveries;
        }
        mDeliveryEnded.notify_all();
    };
    try
    {
        inDeliver(completion);
    }
    catch (...)
    {
        ended();
        throw;
    }
    ended();
}

void PluginVideoRenderer::SetFieldOverride(bool inActive, bool inFlag, std::uint32_t inQuality)
{
    mOverrideActive = inActive;
    mOverrideFlag = inFlag;
    mOverrideQuality = inQuality;
}

std::uint32_t PluginVideoRenderer::SetUseAlternateCutlist(bool inUseAlternate)
{
    // Any change, including the first from Unset to Main, drops the accelerated renderer, so the
    // next Configure creates one for the cutlist now chosen.
    const std::uint32_t choice =
        inUseAlternate ? kPluginCutlistChoice_Alternate : kPluginCutlistChoice_Main;
    // The accelerated renderer was made for the other cutlist.
    if (choice != mCutlistChoice && mAcceleratedRenderer)
        mAcceleratedRenderer.Reset();
    mCutlistChoice = choice;
    return choice;
}

// In alpha test mode the render-frame object is told not to composite until mSourceAlphaSeen is
// set. CompositeIfNeeded then composites and sets that flag, and from then on inDone is true
// there, so the flag stays set and the work stays with the render-frame object.
bool PluginVideoRenderer::CompositeFlagFor(bool inCompositeRequested) const
{
    if (!inCompositeRequested)
        return false;
    // In alpha test mode the frame comes as it is until its alpha was seen,
    // so that this renderer can look at the alpha while it composites.
    return !mAlphaTest || mSourceAlphaSeen.load() != 0;
}

void PluginVideoRenderer::Configure(const PluginRenderSettings& inSettings, bool inCompositeOnBlack)
{
    IRenderFrame& renderFrame = RenderFrameObject();
    renderFrame.SetOutputRect(QRT::ParamRect(0, 0, inSettings.mWidth, inSettings.mHeight),
                              inSettings.mPixelAspectRatio);
    renderFrame.SetRenderSingleField(mOverrideActive ? mOverrideFlag
                                                     : inSettings.mRenderSingleField);
    renderFrame.SetSecondaryQuality(mOverrideActive ? mOverrideQuality : inSettings.mSecondQuality);
    renderFrame.SetCompositeOnBlack(inCompositeOnBlack);
    renderFrame.SetFieldType(inSettings.mFieldType);
    renderFrame.SetQuality(inSettings.mQuality);
    // The render-frame object renders the main cutlist with the main flag
    // set, and the alternate one with only the alternate flag set: an unset
    // choice renders the main cutlist, as the segment count and the
    // accelerated renderer assume.
    const bool alternate = mCutlistChoice == kPluginCutlistChoice_Alternate;
    renderFrame.SetMainCutlistFlag(!alternate);
    renderFrame.SetAlternateCutlistFlag(alternate);
    // An empty format list keeps the last one given, which renders and PrefetchFormats then keep
    // using.
    if (!inSettings.mPixelFormats.empty() && inSettings.mPixelFormats != mLastPixelFormats)
        mLastPixelFormats = inSettings.mPixelFormats;
    // Created lazily and handed to the render-frame object; after SetUseAlternateCutlist clears
    // it, the next call creates one with the matching alternate flag.
    if (!mAcceleratedRenderer)
    {
        mAcceleratedRenderer = CreateAcceleratedRenderer(GetCurrentAcceleratedSequenceRendererID(),
                                                         mProvider, alternate, mName);
        renderFrame.SetAcceleratedRenderer(mAcceleratedRenderer);
    }
}

// inDone is true when CompositeFlagFor already let the render-frame object composite, so this only
// works in alpha test mode before alpha was seen.
void PluginVideoRenderer::CompositeIfNeeded(QRT::InterfaceRef<MF::IVideoFrame>& ioFrame,
                                            bool inRequested, bool inDone)
{
    if (!inRequested || inDone || !ioFrame)
        return;
    ioFrame = VF::MakeWriteableVideoFrame(ioFrame, mvxmediatypes::kRenderQuality_Max);
    const VF::IRWritableFrameBuffer buffer = VF::GetWritableIRFrameBuffer(*ioFrame.Get());
    if (!buffer.IsAddressable())
        return;
    bool belowOpaque = false;
    IR_CompositeToBlackAndTestSourceAlpha(buffer.mBase, buffer.mRowBytes, buffer.mFormat,
                                          buffer.mWidth, buffer.mHeight, 1.0f, &belowOpaque);
    ioFrame->AlphaChanged();
    // Overwrites rather than ORs: a frame that stays fully opaque sets the flag back to 0.
    mSourceAlphaSeen.exchange(belowOpaque ? 1u : 0u);
}

std::int32_t PluginVideoRenderer::FramesToSegmentEnd(mvxmediatypes::TickTime inTime)
{
    std::int32_t frames = 1;
    GetFramesToSegmentEnd(inTime, frames);
    return frames;
}

// Counts the frames left in the segment that holds inTime. With 10 ticks per frame, a segment
// ending at 100 and inTime 35, 65 ticks remain and ToFrame32 turns them into frames; a count of 0
// becomes 1. A failed lookup, an empty segment or a time at or past the end leaves 1.
QRT::Result PluginVideoRenderer::GetFramesToSegmentEnd(mvxmediatypes::TickTime inTime,
                                                       std::int32_t& outFrames)
{
    outFrames = 1;
    if (!mProvider || mFrameRate.GetTicksPerFrame() <= 0)
        return QRT::kResult_Success;
    const auto cutlist = mCutlistChoice == kPluginCutlistChoice_Alternate
                             ? mProvider->GetAlternateCutlist(mName, true)
                             : mProvider->GetMainCutlist(mName, true);
    std::size_t index = 0;
    mvxmediatypes::TickTime start;
    mvxmediatypes::TickTime end;
    mvxmediatypes::TickTime offset;
    QRT::Guid hash;
    if (cutlist &&
        QRT::Succeeded(cutlist->GetSegmentAtTime(inTime, index, start, end, offset, hash)) &&
        end > start && end > inTime)
        outFrames = std::max<std::int32_t>(1, (end - inTime).ToFrame32(mFrameRate));
    return QRT::kResult_Success;
}

// No pending entry is made, and the render runs under SynchronousContext, so the client callbacks
// ignore its outcome. mHasRendered is set whether or not the render succeeded.
QRT::Result PluginVideoRenderer::RenderVideoFrame(mvxmediatypes::TickTime inTime,
                                                  const PluginRenderSettings& inSettings,
                                                  QRT::InterfaceRef<MF::IVideoFrame>& outFrame,
                                                  std::int32_t& outFramesToSegmentEnd)
{
    const bool composite = CompositeFlagFor(inSettings.mCompositeOnBlack);
    Configure(inSettings, composite);
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    RenderRequestID requestID = 0;
    const QRT::Result result = RenderFrameObject().Render(
        inTime, mFrameRate, mProvider, mLastPixelFormats, true, kPluginVideoRendererPriority,
        SynchronousContext(), frame, requestID);
    mHasRendered.exchange(1);
    if (result != kResult_Rendered || !frame)
    {
        TraceRenderError(kTraceRenderVideoFrame, inTime);
        return kPluginRenderAnswer_Failed;
    }
    CompositeIfNeeded(frame, inSettings.mCompositeOnBlack, composite);
    outFramesToSegmentEnd = FramesToSegmentEnd(inTime);
    outFrame = frame;
    Notify(frame, inTime);
    return QRT::kResult_Success;
}

// The entry goes into mPending before Render, so an outcome that arrives on another thread before
// Render returns still finds it. A frame ready at once is delivered here through
// OnRenderFrameComplete, a failure drops the entry, and any other result leaves the entry for the
// later outcome.
QRT::Result PluginVideoRenderer::QueueRender(mvxmediatypes::TickTime inTime,
                                             std::intptr_t inRequestContext,
                                             RenderRequestID* outRequestID,
                                             const PluginRenderSettings& inSettings)
{
    const bool composite = CompositeFlagFor(inSettings.mCompositeOnBlack);
    std::list<PendingTime>::iterator entry;
    {
        QRT::CriticalSectionLock lock(mPendingLock, "PluginVideoRenderer::QueueRender");
        entry = mPending.insert(mPending.end(),
                                PendingTime{inTime, inSettings.mCompositeOnBlack, composite});
    }
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    RenderRequestID requestID = 0;
    QRT::Result result = kResult_RenderFailed;
    try
    {
        Configure(inSettings, composite);
        result = RenderFrameObject().Render(inTime, mFrameRate, mProvider, mLastPixelFormats, false,
                                            kPluginVideoRendererPriority, inRequestContext, frame,
                                            requestID);
    }
    catch (...)
    {
        // Nothing was queued: no outcome will take the entry.
        QRT::CriticalSectionLock lock(mPendingLock, "PluginVideoRenderer::QueueRender");
        mPending.erase(entry);
        throw;
    }
    if (outRequestID)
        *outRequestID = requestID;
    if (result == kResult_Rendered)
        OnRenderFrameComplete(inRequestContext, requestID, inTime, frame, 0);
    else if (QRT::Failed(result))
    {
        QRT::CriticalSectionLock lock(mPendingLock, "PluginVideoRenderer::QueueRender");
        mPending.erase(entry);
        return kPluginRenderAnswer_Failed;
    }
    return QRT::kResult_Success;
}

// Matching is by time only, so two requests queued for one time are taken in queue order; a time
// with no entry gets flags that make CompositeIfNeeded do nothing.
PluginVideoRenderer::PendingTime PluginVideoRenderer::TakePending(mvxmediatypes::TickTime inTime)
{
    QRT::CriticalSectionLock lock(mPendingLock, "PluginVideoRenderer::TakePending");
    for (auto entry = mPending.begin(); entry != mPending.end(); ++entry)
        if (entry->mTime == inTime)
        {
            const PendingTime taken = *entry;
            mPending.erase(entry);
            return taken;
        }
    return PendingTime{inTime};
}

void PluginVideoRenderer::Notify(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
                                 mvxmediatypes::TickTime inTime)
{
    if (mNotification)
        mNotification(inFrame, inTime);
}

// inFrame is taken by value because CompositeIfNeeded may swap it for a writable copy. With no
// completion function held, the pending entry is still removed, but mHasRendered is not set and
// Notify is not called.
void PluginVideoRenderer::OnRenderFrameComplete(std::intptr_t inContext, std::uint32_t,
                                                mvxmediatypes::TickTime inTime,
                                                QRT::InterfaceRef<MF::IVideoFrame> inFrame,
                                                std::int32_t)
{
    // A synchronous render's frame went to its caller.
    if (inContext == SynchronousContext())
        return;
    const PendingTime pending = TakePending(inTime);
    DeliverToPlugin(
        [&](const PluginCompletion& inCompletion)
        {
            try
            {
                CompositeIfNeeded(inFrame, pending.mCompositeRequested,
                                  pending.mCompositedByRenderFrame);
            }
            catch (...)
            {
                // The frame cannot be made ready: the plug-in hears of a
                // failure.
                DeliverFailureToPlugin(inCompletion, inContext, inTime, kSDKRenderStatus_Failed,
                                       FramesToSegmentEnd(inTime));
                return;
            }
            // Set only once a frame is about to reach the plug-in, not when compositing failed.
            mHasRendered.exchange(1);
            DeliverFrameToPlugin(inCompletion, inContext, inTime, inFrame,
                                 FramesToSegmentEnd(inTime));
            Notify(inFrame, inTime);
        });
}

void PluginVideoRenderer::OnRenderFrameCancelled(std::intptr_t inContext, std::uint32_t,
                                                 mvxmediatypes::TickTime inTime)
{
    // A synchronous render's frame went to its caller.
    if (inContext == SynchronousContext())
        return;
    TakePending(inTime);
    DeliverToPlugin(
        [&](const PluginCompletion& inCompletion)
        {
            DeliverFailureToPlugin(inCompletion, inContext, inTime, kSDKRenderStatus_Cancelled,
                                   FramesToSegmentEnd(inTime));
        });
}

// Traced even when no completion function is held; the plug-in otherwise gets
// kSDKRenderStatus_Failed with no frame.
void PluginVideoRenderer::OnRenderFrameError(std::intptr_t inContext, std::uint32_t,
                                             mvxmediatypes::TickTime inTime, QRT::Result)
{
    // A synchronous render's frame went to its caller.
    if (inContext == SynchronousContext())
        return;
    TraceRenderError(kTraceOnRenderError, inTime);
    TakePending(inTime);
    DeliverToPlugin(
        [&](const PluginCompletion& inCompletion)
        {
            DeliverFailureToPlugin(inCompletion, inContext, inTime, kSDKRenderStatus_Failed,
                                   FramesToSegmentEnd(inTime));
        });
}

std::vector<mvxmediatypes::PixelFormat> PluginVideoRenderer::PrefetchFormats() const
{
    // Before any caller named a format, the sources are read ahead for
    // 8-bit BGRA, the format renders fall back to.
    if (mLastPixelFormats.empty())
        return {mvxmediatypes::kPixelFormat_BGRA_4444_8u};
    return mLastPixelFormats;
}

// Uses whatever settings the last Configure left on the render-frame object.
QRT::Result PluginVideoRenderer::PrefetchFrame(mvxmediatypes::TickTime inTime)
{
    RenderFrameObject().Prefetch(inTime, mFrameRate, mProvider, PrefetchFormats());
    return QRT::kResult_Success;
}

// Unlike the render paths, this passes the caller's compositing request to Configure unchanged,
// not through CompositeFlagFor.
QRT::Result PluginVideoRenderer::PrefetchFrameWithParameters(mvxmediatypes::TickTime inTime,
                                                             const PluginRenderSettings& inSettings)
{
    Configure(inSettings, inSettings.mCompositeOnBlack);
    RenderFrameObject().Prefetch(inTime, mFrameRate, mProvider, PrefetchFormats());
    return QRT::kResult_Success;
}

// mPending is not touched here; its entries leave only through TakePending or QueueRender's
// failure paths.
QRT::Result PluginVideoRenderer::CancelAll()
{
    RenderFrameObject().CancelAllRequests();
    return QRT::kResult_Success;
}

QRT::Result PluginVideoRenderer::IsFramePrefetched(mvxmediatypes::TickTime inTime, bool& outReady)
{
    outReady = RenderFrameObject().IsFramePrefetched(inTime, mProvider);
    return QRT::kResult_Success;
}

} // namespace ML
