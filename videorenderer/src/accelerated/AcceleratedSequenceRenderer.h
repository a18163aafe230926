#pragma once

// AcceleratedSequenceRenderer: one accelerated renderer plug-in opened on one
// sequence. Made by its module (CreateSequenceRenderer); held by the render
// requests and render-frame objects that use it, by the creation cache and
// by each render the plug-in has taken and not finished.
//
// At creation the plug-in opens the sequence and describes its segments
// (selectors 2, 4, 5); a renderer exists only with at least one segment the
// plug-in renders. Renders are handed to the plug-in (selector 6) with a
// completion function, which the plug-in calls once from any thread; each
// render ends exactly once for the client: completed, failed or cancelled,
// whichever of the completion and CancelRender takes the pending entry
// first. A late, repeated or unknown completion is ignored; the completion
// context names the renderer by its callback instance ID, so a completion
// that comes after the renderer is gone is ignored too.
//
// Threads: any. mLock guards the pending table; client calls and plug-in
// calls are made without it. The segment table is written at creation only.

#include "ML/AcceleratedRenderer.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/CriticalSection.h"
#include "QRT/WeakReference.h"
#include "accelerated/AcceleratedRecords.h"
#include "accelerated/AcceleratedRendererModule.h"

#include <map>

namespace ML
{

class AcceleratedSequenceRenderer
    : public QRT::Implements<IAcceleratedSequenceRenderer, QRT::IWeakReferenceCapable>
{
public:
    QRT_INTERFACE_ID("{ddccf93e-745c-4515-861f-848dc1554400}");

    // The renderer of inModule for the sequence of inProvider; empty when the
    // plug-in refuses the sequence or renders none of its segments. A
    // provider without its properties throws QRT::NullInterfaceException.
    static QRT::InterfaceRef<IAcceleratedSequenceRenderer>
    Create(const QRT::InterfaceRef<AcceleratedRendererModule>& inModule, std::uint32_t inMode,
           const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
           const QRT::ImmutableString& inName);

    explicit AcceleratedSequenceRenderer(QRT::InterfaceRef<AcceleratedRendererModule> inModule);

    // --- IAcceleratedSequenceRenderer --------------------------------------------
    const AcceleratedRendererSegmentTable& GetSegments() const override { return mSegments; }
    QRT::Result InitiateRender(mvxmediatypes::TickTime inTime, std::uint32_t inWidth,
                               std::uint32_t inHeight,
                               mvxmediatypes::PixelAspectRatio inPixelAspectRatio,
                               const std::vector<mvxmediatypes::PixelFormat>& inFormats,
                               std::uint32_t inQuality, bool inPrefetchOnly,
                               bool inCompositeOnBlack, bool inRenderBothFields,
                               QRT::InterfaceRef<IRenderFrameClient> inClient,
                               std::int64_t inClientContext, std::uint32_t inRequestID) override;
    QRT::Result CancelRender(std::uint32_t inRequestID) override;

    // The segment entry holding inTime, or null.
    const AcceleratedRendererSegment* FindSegment(mvxmediatypes::TickTime inTime) const;

    // The sequence record sent with every selector (tests read it).
    const AcceleratedSequenceRecord& GetSequenceRecord() const { return mSequenceRecord; }

    // The number of renders taken by the plug-in and not yet finished.
    std::size_t GetPendingCount() const;

protected:
    ~AcceleratedSequenceRenderer();
    void* QueryAdditionalInterface(const QRT::Guid& inIID) noexcept override;

private:
    struct PendingRender
    {
        QRT::InterfaceRef<IRenderFrameClient> mClient;
        std::int64_t mContext = 0;
        mvxmediatypes::TickTime mTime;
        // Keeps the renderer alive while the plug-in works on the render.
        QRT::InterfaceRef<IAcceleratedSequenceRenderer> mSelf;
    };

    static void OnCompletion(void* inContext, std::uint32_t inRequestID, PluginFrame inFrame,
                             std::int32_t inStatus);
    void Complete(std::uint32_t inRequestID, PluginFrame inFrame, std::int32_t inStatus);
    bool TakePending(std::uint32_t inRequestID, PendingRender& outPending);

    // Opens the sequence and walks its segments (selectors 2, 4, 5).
    void BuildSegmentTable();

    QRT::InterfaceRef<AcceleratedRendererModule> mModule;
    QRT::InterfaceRef<ITimelineSuiteObject> mTimeline;
    QRT::ImmutableString mName;
    // This renderer's callback instance ID: the completion context.
    std::int32_t mInstanceID = 0;
    AcceleratedRendererSegmentTable mSegments;
    AcceleratedSequenceRecord mSequenceRecord{};

    // Guards mPending.
    mutable QRT::CriticalSection mLock;
    std::map<std::uint32_t, PendingRender> mPending;
};

// Drops the renderer kept by CreateAcceleratedRenderer (VideoRenderer::Shutdown).
void ReleaseAcceleratedRendererCache();

} // namespace ML
