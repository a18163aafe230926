#pragma once

// ML::IPluginVideoRenderer: a video renderer of one sequence for one plug-in
// client. It wraps a render-frame object (ML/RenderFrame.h) for the
// sequence's cutlist provider, turns the plug-in's render settings into the
// render-frame object's settings, renders synchronously or asynchronously,
// prefetches, counts the frames to the end of a segment and delivers
// asynchronous results to the plug-in's plain completion function
// (VRSuites/SequenceRenderSuite.h). When an accelerated renderer plug-in is
// current, the renderer hands the accelerated sequence renderer for its
// sequence to the render-frame object.
//
// Created through the class factory under kPluginVideoRendererClassID
// (registered by VideoRenderer::Initialize) and usable once Initialize has
// run. Plug-ins reach it through the sequence render suite by 32-bit IDs.
// Threads: the settings and synchronous renders belong to one caller at a
// time; completions arrive on render threads, where the completion function
// and the notification are called.

#include "MF/IVideoFrame.h"
#include "MF/RenderableCutlistProvider.h"
#include "ML/RenderFrameRequest.h"
#include "QRT/Guid.h"
#include "QRT/ImmutableString.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"
#include "QRT/Result.h"
#include "VRSuites/SequenceRenderSuite.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/FrameRate.h"
#include "mvxmediatypes/PixelAspectRatio.h"
#include "mvxmediatypes/PixelFormat.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ML
{

inline const QRT::Guid kPluginVideoRendererClassID("{347D9FBB-E192-4bc5-8975-402DCE72C2CC}");
inline constexpr char kPluginVideoRendererClassName[] = "PluginVideoRenderer";
inline constexpr char kPluginVideoRendererClassFactoryName[] = "kPluginVideoRendererClassID";

// Told of every frame a renderer delivers, with its time.
using PluginRenderNotification =
    std::function<void(const QRT::InterfaceRef<MF::IVideoFrame>&, mvxmediatypes::TickTime)>;

// What RenderVideoFrame and QueueRender answer when the render-frame object
// gave no frame or refused the render.
inline constexpr QRT::Result kPluginRenderAnswer_Failed = -1;

// The cutlist choice of SetUseAlternateCutlist.
inline constexpr std::uint32_t kPluginCutlistChoice_Unset = 0;
inline constexpr std::uint32_t kPluginCutlistChoice_Alternate = 1;
inline constexpr std::uint32_t kPluginCutlistChoice_Main = 2;

// How one frame is to be rendered (the render time is passed beside it).
struct PluginRenderSettings
{
    // The formats wanted, best first; empty: the last non-empty list given.
    std::vector<mvxmediatypes::PixelFormat> mPixelFormats;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    mvxmediatypes::PixelAspectRatio mPixelAspectRatio = mvxmediatypes::kPixelAspectRatio_Square;
    std::uint32_t mQuality = 4;
    mvxmediatypes::FieldType mFieldType = mvxmediatypes::kFieldType_Progressive;
    bool mRenderSingleField = false;
    std::uint32_t mSecondQuality = 4;
    bool mCompositeOnBlack = false;
};

class IPluginVideoRenderer : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{6de16d8c-0f0c-4cc0-afe5-8d9ab18df536}");

    // 1. Creates the render-frame object for inProvider and sets it up.
    // Throws QRT::NullInterfaceException when it cannot be created.
    virtual void Initialize(const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                            mvxmediatypes::FrameRate inFrameRate,
                            PluginRenderNotification inNotification,
                            const QRT::ImmutableString& inName) = 0;
    // 2. The plug-in's completion function (null: none) and its context.
    // Once it returns, the function it replaced is not running on another
    // thread and is never called again, so that a plug-in may be unloaded
    // once it cleared its function. Called from within a completion
    // function, it does not wait.
    virtual QRT::Result SetCompletionFunction(VRSequenceRenderCompletion inCompletion,
                                              void* inContext) = 0;
    // 3. While active, inFlag and inQuality replace the caller's
    // render-single-field flag and second quality.
    virtual void SetFieldOverride(bool inActive, bool inFlag, std::uint32_t inQuality) = 0;
    // 4. Alternate (true) or main cutlist; answers the new choice. A changed
    // choice drops the accelerated renderer.
    virtual std::uint32_t SetUseAlternateCutlist(bool inUseAlternate) = 0;
    // 5. Renders inTime and waits: 0 with the frame, or -1.
    virtual QRT::Result RenderVideoFrame(mvxmediatypes::TickTime inTime,
                                         const PluginRenderSettings& inSettings,
                                         QRT::InterfaceRef<MF::IVideoFrame>& outFrame,
                                         std::int32_t& outFramesToSegmentEnd) = 0;
    // 6. Queues the render of inTime; the completion function is told, with
    // inRequestContext (before the call returns when the frame is at hand).
    // outRequestID may be null. Answers 0.
    virtual QRT::Result QueueRender(mvxmediatypes::TickTime inTime, std::intptr_t inRequestContext,
                                    RenderRequestID* outRequestID,
                                    const PluginRenderSettings& inSettings) = 0;
    // 7. Whole frames from inTime to its segment's end, at least 1. Answers 0.
    virtual QRT::Result GetFramesToSegmentEnd(mvxmediatypes::TickTime inTime,
                                              std::int32_t& outFrames) = 0;
    // 8. Prefetches inTime in the last pixel formats. Answers 0.
    virtual QRT::Result PrefetchFrame(mvxmediatypes::TickTime inTime) = 0;
    // 9. Configures as inSettings say and prefetches inTime. Answers 0.
    virtual QRT::Result PrefetchFrameWithParameters(mvxmediatypes::TickTime inTime,
                                                    const PluginRenderSettings& inSettings) = 0;
    // 10. Cancels every render not yet delivered. Answers 0.
    virtual QRT::Result CancelAll() = 0;
    // 11. Whether the sources of inTime have been read ahead. Answers 0.
    virtual QRT::Result IsFramePrefetched(mvxmediatypes::TickTime inTime, bool& outReady) = 0;
    // 12 to 14: the alpha test. While it is on, a frame asked for on black is
    // rendered as it is and flattened by this renderer, which remembers
    // whether its alpha was below opaque.
    virtual void EnableAlphaTest() = 0;
    virtual bool HasRendered() const = 0;
    virtual bool SourceHasAlpha() const = 0;
    // 15.
    virtual mvxmediatypes::FrameRate GetFrameRate() const = 0;

protected:
    ~IPluginVideoRenderer() = default;
};

} // namespace ML
