#pragma once

// ML::IRenderFrame and ML::RenderFrame: the host-facing object through which
// a client renders frames of a sequence.
//
// The client configures the object once (output size, qualities, field
// handling, flags, notification client, cutlist choice, accelerated
// renderer) and then asks it, frame by frame, to render a time of a cutlist
// provider (synchronously or asynchronously), to look a frame up in the
// shared frame cache, to prefetch a frame ahead of playback, to tell whether
// a frame's sources are prefetched, or to cancel. Each call becomes a render
// request that the render queue schedules; every setting is copied into the
// request, so later changes do not touch requests already made.
//
// Created through the class factory under kRenderFrameClassID (registered by
// VideoRenderer::Initialize) or by RenderFrame::Create. Threads: setters are
// plain stores meant for the owner's thread; Render, the prefetches and the
// cancels may be called from any thread. A synchronous Render blocks its
// caller until the request ends: with its frame, or, when it is cancelled,
// fails or is dropped by the queue's shutdown, without one. Asynchronous
// outcomes arrive on other threads, through the client (held weakly: a
// client that went away is skipped) or else the object's station.
// Destroying the object cancels every request it made.
//
// Contracts are input-contract errors with the texts given at each
// operation.

#include "MF/IVideoFrame.h"
#include "MF/RenderableCutlistProvider.h"
#include "ML/IAcceleratedSequenceRenderer.h"
#include "ML/IRenderFrameClient.h"
#include "ML/RenderFrameRequest.h"
#include "QRT/CriticalSection.h"
#include "QRT/Guid.h"
#include "QRT/ImmutableString.h"
#include "QRT/InterfaceRef.h"
#include "QRT/Param.h"
#include "QRT/QRTUnknown.h"
#include "QRT/Result.h"
#include "QRT/WaitableObject.h"
#include "QRT/WeakReference.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/FrameRate.h"
#include "mvxmediatypes/PixelAspectRatio.h"
#include "mvxmediatypes/PixelFormat.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ML
{

using PixelFormatList = std::vector<mvxmediatypes::PixelFormat>;
using CutlistProviderRef = QRT::InterfaceRef<MF::IRenderableCutlistProvider>;
using VideoFrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// The class identifier under which the class factory creates RenderFrame.
inline const QRT::Guid kRenderFrameClassID("{6593E8B4-4082-48a4-A816-D02043C80893}");
inline constexpr char kRenderFrameClassName[] = "RenderFrame";
inline constexpr char kRenderFrameClassFactoryName[] = "kRenderFrameClassID";

// Defaults of a new object.
inline constexpr std::uint32_t kRenderFrameDefaultQuality = 4;
inline constexpr std::uint32_t kRenderFrameDefaultRenderFlags = 10;
// The priority of a prefetch (the normal class: prefetched, served first).
inline constexpr std::uint32_t kRenderFramePrefetchPriority = 900;
// The priority of the request GetCachedFrame builds to compute its key.
inline constexpr std::uint32_t kRenderFrameCacheLookupPriority = 1000;

// What PrefetchVariant answers: the prefetch request it queued.
class IRenderFramePrefetch : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{5e0c8f41-7a2d-4b93-9c61-3d8e2f0b7a15}");

    // The prefetch's request identifier (for CancelRequest).
    virtual RenderRequestID GetRequestID() const = 0;
    virtual mvxmediatypes::TickTime GetTime() const = 0;

protected:
    ~IRenderFramePrefetch() = default;
};

class IRenderFrame : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{c2608a2c-265d-494a-9106-aa8e794703bd}");

    // 1. Renders inTime of inVideoSegments in the first of
    // inRequestedFormats that the renderer renders in. Contracts, in order:
    // "inVideoSegments", "!inRequestedFormats.empty()", "inFrameRate >=
    // mvxmediatypes::kFrameRate_Zero". Answers kResult_Rendered with the frame
    // (served from the cache when the render flags are not 0, or rendered
    // while inWait blocked), kResult_RenderQueued (without inWait: the outcome
    // is notified), kResult_RenderFailed (inWait, no frame) or
    // kResult_OutOfMemory. outRequestID is the request's identifier when one
    // was queued.
    virtual QRT::Result Render(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                               const CutlistProviderRef& inVideoSegments,
                               const PixelFormatList& inRequestedFormats, bool inWait,
                               std::uint32_t inPriority, std::intptr_t inContext,
                               VideoFrameRef& outFrame, RenderRequestID& outRequestID) = 0;
    // 2. The cached frame of the request Render would make (priority 1000,
    // no client); true on a hit. Nothing is queued. Contract "inFrameRate >=
    // mvxmediatypes::kFrameRate_Zero".
    virtual bool GetCachedFrame(mvxmediatypes::TickTime inTime,
                                mvxmediatypes::FrameRate inFrameRate,
                                const CutlistProviderRef& inVideoSegments,
                                const PixelFormatList& inRequestedFormats,
                                VideoFrameRef& outFrame) = 0;

    // 3. Prefetch with a default frame rate and no pixel format list.
    virtual void PrefetchWithDefaults(mvxmediatypes::TickTime inTime,
                                      const CutlistProviderRef& inVideoSegments) = 0;
    // 4. Queues a request of priority 900 that notifies nobody: its sources
    // are read ahead and its frame lands in the frame cache (as the render
    // flags allow). Remembers a non-empty inFormats and a non-default
    // inFrameRate for IsFramePrefetched. Contract "inTime >=
    // mvxmediatypes::kTime_Zero"; an empty provider throws
    // QRT::NullInterfaceException.
    virtual void Prefetch(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                          const CutlistProviderRef& inVideoSegments,
                          const PixelFormatList& inFormats) = 0;
    // 5. As Prefetch; answers the queued prefetch (its request identifier).
    virtual QRT::InterfaceRef<IRenderFramePrefetch>
    PrefetchVariant(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                    const CutlistProviderRef& inVideoSegments,
                    const PixelFormatList& inFormats) = 0;
    // 6. Releases what PrefetchVariant answered; the prefetch goes on.
    virtual void ReleasePrefetch(QRT::InterfaceRef<IRenderFramePrefetch>& ioPrefetch) = 0;
    // 7. Whether every prefetch handle of the frame at inTime (with the
    // remembered formats and frame rate) has its result; false before any
    // prefetch remembered a format list. Contract "inTime >=
    // mvxmediatypes::kTime_Zero". Nothing is queued.
    virtual bool IsFramePrefetched(mvxmediatypes::TickTime inTime,
                                   const CutlistProviderRef& inVideoSegments) = 0;

    // 8. Cancels every request of this object not yet rendering.
    virtual void CancelAllRequests() = 0;
    // 9. Cancels one request not yet rendering.
    virtual void CancelRequest(RenderRequestID inRequestID) = 0;
    // 10 to 15: settings copied into every later request.
    virtual void SetQuality(std::uint32_t inQuality) = 0;
    virtual void SetSecondaryQuality(std::uint32_t inQuality) = 0;
    virtual void SetOutputRect(const QRT::ParamRect& inRect,
                               mvxmediatypes::PixelAspectRatio inPixelAspectRatio) = 0;
    // All zeros: the provider's frame rectangle and ratio.
    virtual void SetFullFrameRect(const QRT::ParamRect& inRect,
                                  mvxmediatypes::PixelAspectRatio inPixelAspectRatio) = 0;
    // Contract "inFieldType != mvxmediatypes::kFieldType_Invalid"; the
    // unknown field type is kept as progressive.
    virtual void SetFieldType(mvxmediatypes::FieldType inFieldType) = 0;
    virtual void SetRenderSingleField(bool inSingleField) = 0;
    // 16. Does nothing; answers kResult_Rendered.
    virtual QRT::Result ReservedOperation() = 0;
    // 17 to 19.
    virtual void SetRenderFlags(std::uint32_t inFlags) = 0;
    virtual void SetFlagA(bool inFlag) = 0;
    // Answers the previous value (initially true).
    virtual bool SetCompositeOnBlack(bool inCompositeOnBlack) = 0;
    // 20. The station to which notifications go when there is no client.
    virtual QRT::ImmutableString GetStationName() const = 0;
    // 21. Contracts "inClient != NULL", "QRT::IWeakReferenceCapableRef(inClient)
    // != NULL". The client is held weakly.
    virtual void SetClient(const QRT::InterfaceRef<IRenderFrameClient>& inClient) = 0;
    // 22, 23: the cutlist of later requests: the main one when the main flag
    // is set, else the third; the alternate flag turns the third into the
    // alternate (and leaves the main as it is).
    virtual void SetMainCutlistFlag(bool inFlag) = 0;
    virtual void SetAlternateCutlistFlag(bool inFlag) = 0;
    // 24 to 26.
    virtual void SetCutlistParameter(std::int64_t inParameter) = 0;
    // Answers the previous renderer.
    virtual QRT::InterfaceRef<IAcceleratedSequenceRenderer>
    SetAcceleratedRenderer(const QRT::InterfaceRef<IAcceleratedSequenceRenderer>& inRenderer) = 0;
    virtual void SetCutlistName(const QRT::ImmutableString& inName) = 0;
    // 27. A new reference to this object.
    virtual QRT::InterfaceRef<IRenderFrame> GetSelf() = 0;

protected:
    ~IRenderFrame() = default;
};

class RenderFrame : public QRT::Implements<IRenderFrame>
{
public:
    // A new object with the default settings, its station registered.
    static QRT::InterfaceRef<IRenderFrame> Create();

    QRT::Result Render(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                       const CutlistProviderRef& inVideoSegments,
                       const PixelFormatList& inRequestedFormats, bool inWait,
                       std::uint32_t inPriority, std::intptr_t inContext, VideoFrameRef& outFrame,
                       RenderRequestID& outRequestID) override;
    bool GetCachedFrame(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                        const CutlistProviderRef& inVideoSegments,
                        const PixelFormatList& inRequestedFormats,
                        VideoFrameRef& outFrame) override;
    void PrefetchWithDefaults(mvxmediatypes::TickTime inTime,
                              const CutlistProviderRef& inVideoSegments) override;
    void Prefetch(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                  const CutlistProviderRef& inVideoSegments,
                  const PixelFormatList& inFormats) override;
    QRT::InterfaceRef<IRenderFramePrefetch>
    PrefetchVariant(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                    const CutlistProviderRef& inVideoSegments,
                    const PixelFormatList& inFormats) override;
    void ReleasePrefetch(QRT::InterfaceRef<IRenderFramePrefetch>& ioPrefetch) override;
    bool IsFramePrefetched(mvxmediatypes::TickTime inTime,
                           const CutlistProviderRef& inVideoSegments) override;
    void CancelAllRequests() override;
    void CancelRequest(RenderRequestID inRequestID) override;
    void SetQuality(std::uint32_t inQuality) override { mQuality = inQuality; }
    void SetSecondaryQuality(std::uint32_t inQuality) override { mSecondaryQuality = inQuality; }
    void SetOutputRect(const QRT::ParamRect& inRect,
                       mvxmediatypes::PixelAspectRatio inPixelAspectRatio) override;
    void SetFullFrameRect(const QRT::ParamRect& inRect,
                          mvxmediatypes::PixelAspectRatio inPixelAspectRatio) override;
    void SetFieldType(mvxmediatypes::FieldType inFieldType) override;
    void SetRenderSingleField(bool inSingleField) override { mRenderSingleField = inSingleField; }
    QRT::Result ReservedOperation() override;
    void SetRenderFlags(std::uint32_t inFlags) override { mRenderFlags = inFlags; }
    void SetFlagA(bool inFlag) override { mFlagA = inFlag; }
    bool SetCompositeOnBlack(bool inCompositeOnBlack) override;
    QRT::ImmutableString GetStationName() const override { return mStationName; }
    void SetClient(const QRT::InterfaceRef<IRenderFrameClient>& inClient) override;
    void SetMainCutlistFlag(bool inFlag) override { mMainCutlistFlag = inFlag; }
    void SetAlternateCutlistFlag(bool inFlag) override { mAlternateCutlistFlag = inFlag; }
    void SetCutlistParameter(std::int64_t inParameter) override { mCutlistParameter = inParameter; }
    QRT::InterfaceRef<IAcceleratedSequenceRenderer> SetAcceleratedRenderer(
        const QRT::InterfaceRef<IAcceleratedSequenceRenderer>& inRenderer) override;
    void SetCutlistName(const QRT::ImmutableString& inName) override { mCutlistName = inName; }
    QRT::InterfaceRef<IRenderFrame> GetSelf() override;

    // Read by tests and by the prefetch operations.
    std::uint32_t GetQuality() const { return mQuality; }
    std::uint32_t GetRenderFlags() const { return mRenderFlags; }
    mvxmediatypes::FieldType GetFieldType() const
    {
        return static_cast<mvxmediatypes::FieldType>(mFieldType);
    }
    // The cutlist choice of the next request (0 main, 1 alternate, 3 third).
    std::uint32_t GetCutlistChoice() const;

    RenderFrame();
    RenderFrame(const RenderFrame&) = delete;
    RenderFrame& operator=(const RenderFrame&) = delete;

protected:
    ~RenderFrame();

private:
    // The request the settings make for inTime of inVideoSegments; the key is
    // computed at once with inKeyFlag. inWithClient gives it the client and
    // the station; inProviderFullFrame takes the full frame from the
    // provider even when one is set.
    RenderFrameRequest
    BuildRequest(mvxmediatypes::TickTime inTime, mvxmediatypes::FrameRate inFrameRate,
                 const CutlistProviderRef& inVideoSegments, const PixelFormatList& inFormats,
                 std::uint32_t inPriority, std::intptr_t inContext, RenderRequestID inRequestID,
                 bool inWithClient, bool inKeyFlag, bool inProviderFullFrame = false) const;
    // Prefetch and PrefetchVariant: queues the prefetch request and answers
    // its identifier.
    RenderRequestID QueuePrefetch(mvxmediatypes::TickTime inTime,
                                  mvxmediatypes::FrameRate inFrameRate,
                                  const CutlistProviderRef& inVideoSegments,
                                  const PixelFormatList& inFormats);
    QRT::Result QueueAndWait(RenderFrameRequest& ioRequest, bool inWait, VideoFrameRef& outFrame,
                             RenderRequestID& outRequestID);
    // The waitable object of one synchronous render: the object's own one
    // (created on first use), or a private one while another thread waits
    // on that.
    QRT::InterfaceRef<QRT::IWaitableObject> AcquireWaitable();
    void ReleaseWaitable(const QRT::InterfaceRef<QRT::IWaitableObject>& inWaitable);

    std::uint32_t mQuality = kRenderFrameDefaultQuality;
    std::uint32_t mSecondaryQuality = kSecondaryQuality_SameAsQuality;
    QRT::ParamRect mOutputRect;
    mvxmediatypes::PixelAspectRatio mOutputPixelAspectRatio =
        mvxmediatypes::kPixelAspectRatio_Square;
    QRT::ParamRect mFullFrameRect;
    mvxmediatypes::PixelAspectRatio mFullFramePixelAspectRatio;
    std::uint32_t mFieldType = 0;
    bool mRenderSingleField = false;
    // Carried; its meaning is not fixed here.
    std::uint32_t mCarriedWord = 0xFFFFFFFFu;
    std::uint32_t mRenderFlags = kRenderFrameDefaultRenderFlags;
    bool mFlagA = false;
    bool mCompositeOnBlack = true;
    QRT::ImmutableString mStationName;
    QRT::WeakReference<IRenderFrameClient> mClient;
    // The last non-empty pixel format list and the last non-default frame
    // rate given to a prefetch; guarded by mPrefetchLock.
    PixelFormatList mPrefetchFormats;
    mvxmediatypes::FrameRate mPrefetchFrameRate;
    QRT::CriticalSection mPrefetchLock;
    bool mMainCutlistFlag = false;
    bool mAlternateCutlistFlag = false;
    std::int64_t mCutlistParameter = -1;
    // The waitable object shared by synchronous renders and whether a render
    // waits on it; guarded by mWaitableMutex.
    std::mutex mWaitableMutex;
    QRT::InterfaceRef<QRT::WaitableObject> mWaitable;
    bool mWaitableBusy = false;
    QRT::InterfaceRef<IAcceleratedSequenceRenderer> mAcceleratedRenderer;
    QRT::ImmutableString mCutlistName;
};

} // namespace ML
