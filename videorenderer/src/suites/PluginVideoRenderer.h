#pragma once

// ML::PluginVideoRenderer: the module's IPluginVideoRenderer (see
// ML/PluginVideoRenderer.h for what it does). It is also the render-frame
// client of its own render-frame object, through which the outcomes of its
// asynchronous renders come back, each matched with the time it was queued
// for and handed to the plug-in's completion function.
//
// Owned by references: a plug-in's ID (sequence render suite) or a timeline
// object. Releasing the last reference destroys the render-frame object
// (which cancels its requests) and the accelerated renderer reference.

#include "ML/AcceleratedRenderer.h"
#include "ML/IRenderFrameClient.h"
#include "ML/PluginVideoRenderer.h"
#include "ML/RenderFrame.h"
#include "QRT/CriticalSection.h"
#include "QRT/WeakReference.h"
#include "suites/SDKRenderFrameClient.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

namespace ML
{

// Render flags of a plug-in's render-frame object: finished frames are
// cached when their valid range is not empty.
inline constexpr std::uint32_t kPluginVideoRendererRenderFlags =
    kRenderFlag_CacheWhenRangeNotEmpty | 2u;
// The priority of every render and prefetch of a plug-in.
inline constexpr std::uint32_t kPluginVideoRendererPriority = 1000;

inline constexpr char kTraceRenderVideoFrame[] = "ML.PluginVideoRenderer.RenderVideoFrame";
inline constexpr char kTraceOnRenderError[] = "ML.PluginVideoRenderer.OnRenderError ";

class PluginVideoRenderer
    : public QRT::Implements<IPluginVideoRenderer, IRenderFrameClient, QRT::IWeakReferenceCapable>
{
public:
    // A new renderer, not yet initialised.
    static QRT::InterfaceRef<IPluginVideoRenderer> Create();

    void Initialize(const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                    mvxmediatypes::FrameRate inFrameRate, PluginRenderNotification inNotification,
                    const QRT::ImmutableString& inName) override;
    QRT::Result SetCompletionFunction(VRSequenceRenderCompletion inCompletion,
                                      void* inContext) override;
    void SetFieldOverride(bool inActive, bool inFlag, std::uint32_t inQuality) override;
    std::uint32_t SetUseAlternateCutlist(bool inUseAlternate) override;
    QRT::Result RenderVideoFrame(mvxmediatypes::TickTime inTime,
                                 const PluginRenderSettings& inSettings,
                                 QRT::InterfaceRef<MF::IVideoFrame>& outFrame,
                                 std::int32_t& outFramesToSegmentEnd) override;
    QRT::Result QueueRender(mvxmediatypes::TickTime inTime, std::intptr_t inRequestContext,
                            RenderRequestID* outRequestID,
                            const PluginRenderSettings& inSettings) override;
    QRT::Result GetFramesToSegmentEnd(mvxmediatypes::TickTime inTime,
                                      std::int32_t& outFrames) override;
    QRT::Result PrefetchFrame(mvxmediatypes::TickTime inTime) override;
    QRT::Result PrefetchFrameWithParameters(mvxmediatypes::TickTime inTime,
                                            const PluginRenderSettings& inSettings) override;
    QRT::Result CancelAll() override;
    QRT::Result IsFramePrefetched(mvxmediatypes::TickTime inTime, bool& outReady) override;
    void EnableAlphaTest() override { mAlphaTest = true; }
    bool HasRendered() const override { return mHasRendered.load() != 0; }
    bool SourceHasAlpha() const override { return mAlphaTest && mSourceAlphaSeen.load() != 0; }
    mvxmediatypes::FrameRate GetFrameRate() const override { return mFrameRate; }

    // IRenderFrameClient: the outcomes of the queued renders.
    void OnRenderFrameComplete(std::intptr_t inContext, std::uint32_t inRequestID,
                               mvxmediatypes::TickTime inTime,
                               QRT::InterfaceRef<MF::IVideoFrame> inFrame,
                               std::int32_t inRenderMilliseconds) override;
    void OnRenderFrameCancelled(std::intptr_t inContext, std::uint32_t inRequestID,
                                mvxmediatypes::TickTime inTime) override;
    void OnRenderFrameError(std::intptr_t inContext, std::uint32_t inRequestID,
                            mvxmediatypes::TickTime inTime, QRT::Result inStatus) override;

    // A new reference to this object.
    QRT::InterfaceRef<IPluginVideoRenderer> GetSelf();

    // Read by tests: the render-frame object and the accelerated renderer
    // held (empty until a render asked for one).
    QRT::InterfaceRef<IRenderFrame> GetRenderFrame() const { return mRenderFrame; }
    QRT::InterfaceRef<IAcceleratedSequenceRenderer> GetAcceleratedRenderer() const
    {
        return mAcceleratedRenderer;
    }

protected:
    PluginVideoRenderer() = default;
    ~PluginVideoRenderer() = default;

private:
    struct PendingTime
    {
        mvxmediatypes::TickTime mTime;
        bool mCompositeRequested = false;
        bool mCompositedByRenderFrame = false;
    };

    // The render-frame object; throws QRT::NullInterfaceException before
    // Initialize.
    IRenderFrame& RenderFrameObject() const;
    // The formats reads ahead are made for: the last ones a caller gave.
    std::vector<mvxmediatypes::PixelFormat> PrefetchFormats() const;
    // Sets the render-frame object up for one render (or prefetch) and gets
    // the accelerated renderer when none is held.
    void Configure(const PluginRenderSettings& inSettings, bool inCompositeOnBlack);
    // The compositing flag given to the render-frame object for a caller
    // that asked for inCompositeRequested.
    bool CompositeFlagFor(bool inCompositeRequested) const;
    // Flattens ioFrame onto black when the caller asked for it and the
    // render-frame object did not do it, and remembers the alpha test.
    void CompositeIfNeeded(QRT::InterfaceRef<MF::IVideoFrame>& ioFrame, bool inRequested,
                           bool inDone);
    // Calls inDeliver with the completion function held now, if there is
    // one; SetCompletionFunction on another thread waits till it returned.
    template <typename Deliver>
    void DeliverToPlugin(Deliver&& inDeliver);
    // The request context of synchronous renders, whose outcomes the client
    // operations pass over: an address no plug-in hands in.
    std::intptr_t SynchronousContext() const { return reinterpret_cast<std::intptr_t>(&mPending); }
    std::int32_t FramesToSegmentEnd(mvxmediatypes::TickTime inTime);
    // Takes the first pending entry of inTime; a time never queued answers
    // an entry without compositing.
    PendingTime TakePending(mvxmediatypes::TickTime inTime);
    void Notify(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame, mvxmediatypes::TickTime inTime);

    QRT::InterfaceRef<IRenderFrame> mRenderFrame;
    QRT::InterfaceRef<IAcceleratedSequenceRenderer> mAcceleratedRenderer;
    PluginRenderNotification mNotification;
    // Guards mPending.
    QRT::CriticalSection mPendingLock;
    std::list<PendingTime> mPending;
    // Guards mCompletion and mDeliveries; mDeliveryEnded is signalled when
    // a delivery to the plug-in returned.
    std::mutex mCompletionMutex;
    std::condition_variable mDeliveryEnded;
    PluginCompletion mCompletion;
    // Outcomes being delivered to the plug-in now, on any thread.
    int mDeliveries = 0;
    QRT::InterfaceRef<MF::IRenderableCutlistProvider> mProvider;
    mvxmediatypes::FrameRate mFrameRate;
    // Set by the owner, read by segment counts on render threads.
    std::atomic<std::uint32_t> mCutlistChoice{kPluginCutlistChoice_Unset};
    QRT::ImmutableString mName;
    bool mOverrideActive = false;
    bool mOverrideFlag = false;
    std::uint32_t mOverrideQuality = 0;
    std::atomic<bool> mAlphaTest{false};
    std::atomic<std::uint32_t> mHasRendered{0};
    std::atomic<std::uint32_t> mSourceAlphaSeen{0};
    PixelFormatList mLastPixelFormats;
};

} // namespace ML
