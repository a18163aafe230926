// ML::RenderFrame: the segment prefetch operations. A prefetch is an
// ordinary request of the normal class (priority 900) that notifies nobody:
// the queue starts its source prefetches at once, renders it, and its frame
// lands in the shared frame cache, from which a later Render or
// GetCachedFrame is served. The object remembers the last pixel format list
// and frame rate given to a prefetch; the prefetched query uses them.
//
// Any thread may prefetch on one object at once: the remembered list and
// rate are read and written only under mPrefetchLock.

#include "ML/CutlistRenderer.h"
#include "ML/RenderFrame.h"
#include "ML/RenderFrameQueue.h"
#include "ML/VideoRenderer.h"
#include "QRT/Allocated.h"
#include "renderframe/RenderFrameInternals.h"

#include <utility>

namespace ML
{
namespace
{

using RenderFrameInternals::RequireInput;

// The queued prefetch as PrefetchVariant hands it out.
class RenderFramePrefetch : public QRT::Implements<IRenderFramePrefetch>
{
public:
    RenderFramePrefetch(RenderRequestID inRequestID, mvxmediatypes::TickTime inTime)
        : mRequestID(inRequestID)
        , mTime(inTime)
    {
    }
    RenderRequestID GetRequestID() const override { return mRequestID; }
    mvxmediatypes::TickTime GetTime() const override { return mTime; }

private:
    const RenderRequestID mRequestID;
    const mvxmediatypes::TickTime mTime;
};

} // namespace

void RenderFrame::PrefetchWithDefaults(mvxmediatypes::TickTime inTime,
                                       const CutlistProviderRef& inVideoSegments)
{
    Prefetch(inTime, mvxmediatypes::FrameRate(), inVideoSegments, {});
}

void RenderFrame::Prefetch(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                           const CutlistProviderRef& inVideoSegments,
                           const PixelFormatList& inFormats)
{
    QueuePrefetch(inTime, inFrameRate, inVideoSegments, inFormats);
}

QRT::InterfaceRef<IRenderFramePrefetch>
RenderFrame::PrefetchVariant(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                             const CutlistProviderRef& inVideoSegments,
                             const PixelFormatList& inFormats)
{
    const RenderRequestID requestID =
        QueuePrefetch(inTime, inFrameRate, inVideoSegments, inFormats);
    return QRT::Allocated<RenderFramePrefetch>::Create<IRenderFramePrefetch>(requestID, inTime);
}

void RenderFrame::ReleasePrefetch(QRT::InterfaceRef<IRenderFramePrefetch>& ioPrefetch)
{
    ioPrefetch.Reset();
}

RenderRequestID RenderFrame::QueuePrefetch(mvxmediatypes::TickTime inTime,
                                           mvxmediatypes::FrameRate inFrameRate,
                                           const CutlistProviderRef& inVideoSegments,
                                           const PixelFormatList& inFormats)
{
    RequireInput(inTime >= mvxmediatypes::kTime_Zero, "inTime >= mvxmediatypes::kTime_Zero",
                 __LINE__);
    PixelFormatList formats = inFormats;
    mvxmediatypes::FrameRate frameRate = inFrameRate;
    {
        QRT::CriticalSectionLock lock(mPrefetchLock, "RenderFrame::Prefetch");
        if (!formats.empty() && formats != mPrefetchFormats)
            mPrefetchFormats = formats;
        if (frameRate != mvxmediatypes::FrameRate() && frameRate != mPrefetchFrameRate)
            mPrefetchFrameRate = frameRate;
        // A prefetch without formats or rate (PrefetchWithDefaults) takes the
        // remembered ones, so that it prefetches the frame the last prefetch
        // would have; before any prefetch the request's own contract rejects
        // the empty list.
        if (formats.empty())
            formats = mPrefetchFormats;
        if (frameRate == mvxmediatypes::FrameRate())
            frameRate = mPrefetchFrameRate;
    }
    const RenderFrameRequest request =
        BuildRequest(inTime, frameRate, inVideoSegments, formats, kRenderFramePrefetchPriority, 0,
                     GetNextRequestID(), false, true, true);
    RenderFrameQueue::Create()->AddRenderRequest(request);
    return request.mRequestID;
}

bool RenderFrame::IsFramePrefetched(mvxmediatypes::TickTime inTime,
                                    const CutlistProviderRef& inVideoSegments)
{
    PixelFormatList formats;
    mvxmediatypes::FrameRate frameRate;
    {
        QRT::CriticalSectionLock lock(mPrefetchLock, "RenderFrame::IsFramePrefetched");
        formats = mPrefetchFormats;
        frameRate = mPrefetchFrameRate;
    }
    if (formats.empty())
        return false;
    RequireInput(inTime >= mvxmediatypes::kTime_Zero, "inTime >= mvxmediatypes::kTime_Zero",
                 __LINE__);
    RenderFrameRequest request =
        BuildRequest(inTime, frameRate, inVideoSegments, formats, kRenderFramePrefetchPriority, 0,
                     0, false, true, true);
    CutlistRenderParams params;
    request.BuildRenderParams(true, params);
    const auto cutlist = request.GetRenderCutlist(true);
    RenderableNodePrefetchList prefetches;
    if (cutlist)
        CutlistRenderer::CollectCutlistPrefetches(cutlist, params, prefetches);
    for (const auto& prefetch : prefetches)
    {
        QRT::InterfaceRef<MF::IVideoFrame> frame;
        if (prefetch && QRT::Failed(prefetch->GetPrefetchedFrame(frame)))
            return false;
    }
    return true;
}

} // namespace ML
