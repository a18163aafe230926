#pragma once

// vrender::SequenceFrames: asks for frames of a sequence the way a host's
// player and exporter do, through the module's render-frame object
// (ML::IRenderFrame, made by the class factory): each frame is an
// asynchronous render request of the render queue, rendered on the queue's
// render executors through the cutlist renderer; its outcome comes back
// through a weakly held client and is handed to the caller's executor.
//
// Request and Prefetch may be called from any thread. Each Request's inDone
// is called exactly once: on inDeliverOn (on the delivering thread when that
// executor refuses tasks), or at once on the calling thread when the frame
// was in the frame cache. Destroying the object cancels every request still
// queued; their inDone see the cancellation. The module must be up for the
// object's whole life.

#include "MF/IVideoFrame.h"
#include "MF/RenderableCutlistProvider.h"
#include "ML/IAcceleratedSequenceRenderer.h"
#include "ML/RenderFrame.h"
#include "QRT/ImmutableString.h"
#include "QRT/InterfaceRef.h"
#include "mvxcore/threads/AsyncThreadedExecutor.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/FrameRate.h"
#include "mvxmediatypes/PixelAspectRatio.h"
#include "mvxmediatypes/PixelFormat.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>

namespace vrender
{

// A frame's outcome: the frame (empty when cancelled or failed), whether it
// was cancelled, and the status (negative when the render failed).
using SequenceFrameDone =
    std::function<void(QRT::InterfaceRef<MF::IVideoFrame> inFrame, bool inCancelled, int inStatus)>;

struct SequenceFrameSettings
{
    QRT::InterfaceRef<MF::IRenderableCutlistProvider> mProvider;
    QRT::ImmutableString mCutlistName;
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    mvxmediatypes::PixelAspectRatio mPixelAspectRatio = mvxmediatypes::kPixelAspectRatio_Square;
    mvxmediatypes::FieldType mFieldType = mvxmediatypes::kFieldType_Progressive;
    mvxmediatypes::FrameRate mFrameRate;
    std::uint32_t mQuality = 4;
    mvxmediatypes::PixelFormat mPixelFormat = mvxmediatypes::kPixelFormat_BGRA_4444_8u;
    // 0: frames are not cached (one pass); the object's default caches them,
    // so that prefetched frames answer later requests.
    std::uint32_t mRenderFlags = ML::kRenderFrameDefaultRenderFlags;
    // Frames keep their alpha, as a source's do (the render-frame object
    // would flatten them onto black, which costs a copy of every frame).
    bool mCompositeOnBlack = false;
    // 900 and up: the normal class, whose sources are read ahead.
    std::uint32_t mPriority = 1000;
    // When set, the frames of its accelerated segments are rendered by its
    // plug-in, the others by the module.
    QRT::InterfaceRef<ML::IAcceleratedSequenceRenderer> mAcceleratedRenderer;
};

// Holds the shared frame cache to a byte budget while it lives, its
// low-priority allowance to the cache's own rule for that budget (an eighth,
// at most 32 MiB), and puts both back. Frames of a sequence are cached at the
// high priority (their requests are of the normal class): in a pass over the
// material that would fill the whole cache with frames nobody asks for again,
// each in fresh memory, where a budget near the frames in flight keeps
// recycling warm memory. One at a time, on the caller's thread.
class ScopedFrameCacheBudget
{
public:
    explicit ScopedFrameCacheBudget(std::uint64_t inBytes);
    ~ScopedFrameCacheBudget();
    ScopedFrameCacheBudget(const ScopedFrameCacheBudget&) = delete;
    ScopedFrameCacheBudget& operator=(const ScopedFrameCacheBudget&) = delete;

private:
    const std::size_t mPrevious;
    const std::size_t mPreviousLowPriority;
};

// One-pass read-ahead (ML/ReadAheadPolicy.h) while it lives, the previous
// setting afterwards: for renders that go over their material once, so that
// the moving frames they read ahead leave the cache soon after their renders
// take them. On the caller's thread.
class ScopedOnePassReadAhead
{
public:
    ScopedOnePassReadAhead();
    ~ScopedOnePassReadAhead();
    ScopedOnePassReadAhead(const ScopedOnePassReadAhead&) = delete;
    ScopedOnePassReadAhead& operator=(const ScopedOnePassReadAhead&) = delete;

private:
    const bool mPrevious;
};

class SequenceFrames
{
public:
    using ExecutorRef = boost::shared_ptr<mvxcore::threads::AsyncThreadedExecutor>;

    SequenceFrames(const SequenceFrameSettings& inSettings, ExecutorRef inDeliverOn);
    ~SequenceFrames();
    SequenceFrames(const SequenceFrames&) = delete;
    SequenceFrames& operator=(const SequenceFrames&) = delete;

    // Asks for the frame at inTime. Answers the request identifier, for
    // Cancel; 0 when inDone has already been called (a cached frame, or a
    // request the renderer refused).
    unsigned int Request(mvxmediatypes::TickTime inTime, SequenceFrameDone inDone);
    // Cancels one request that has not started rendering.
    void Cancel(unsigned int inRequestID);
    void CancelAll();
    // Reads the frame at inTime ahead: its sources and the frame itself end
    // up in the frame cache, where a later Request finds them. Answers the
    // prefetch's request identifier, for Cancel.
    unsigned int Prefetch(mvxmediatypes::TickTime inTime);
    bool IsPrefetched(mvxmediatypes::TickTime inTime);

private:
    class Client;

    const SequenceFrameSettings mSettings;
    const ExecutorRef mDeliverOn;
    QRT::InterfaceRef<Client> mClient;
    QRT::InterfaceRef<ML::IRenderFrame> mRenderFrame;
};

} // namespace vrender
