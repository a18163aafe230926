/*
 * Implements the sequence render suite: each entry resolves a callback instance ID to a timeline
 * or an IPluginVideoRenderer, converts the SDK parameter record to PluginRenderSettings, and then
 * renders, queues, prefetches or cancels on that renderer. Renderers made by entries 10, 11 and 14
 * come from the class factory and are kept alive by HeldRenderers until entry 12 erases them.
 * Entry 0's renderers come from the timeline's ITimelineVideoRenderers and are handed back through
 * entry 1. Both release paths remove the instance ID first and then clear the completion function.
 * Each of the fifteen table entries runs inside Guarded, so an exception becomes a status.
 */
#include "suites/SequenceRenderSuite.h"

#include "ML/PluginVideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/ClassFactory.h"
#include "VF/OvPix.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"
#include "suites/SuiteGuard.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;
using RendererRef = QRT::InterfaceRef<IPluginVideoRenderer>;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// Compile-time check that one SDK tick is one host tick. The time conversions and
// FrameRate::Create below take SDK tick counts unscaled, so they rely on this.
static_assert(VR_TICKS_PER_SECOND == mt::kTicksPerSecond, "SDK times are the host's ticks");

// The renderers made by entries 10, 11 and 14, by ID.
struct HeldRenderers
{
    // Guards mByID.
    std::mutex mMutex;
    // One strong reference per ID, under IDs from CreateUniqueCallbackInstanceID. A renderer stays
    // alive here until ReleaseRenderer erases its entry, even after the plug-in drops every other
    // reference.
    std::unordered_map<std::int32_t, RendererRef> mByID;
};

// The function-local static makes the first creation thread-safe, and every caller shares the one
// instance.
HeldRenderers& GetHeldRenderers()
{
    // Never destroyed: a plug-in may release an ID while the process ends.
    static auto* sHeld = new HeldRenderers();
    return *sHeld;
}

// ID 0 is refused without a lookup. Any other ID is looked up and queried for
// IPluginVideoRenderer, so an ID naming some other kind of object also gives INVALID_ID. Callers
// pass an empty outRenderer, because a non-empty one would report success.
VRSuiteStatus ResolveRenderer(std::int32_t inID, RendererRef& outRenderer)
{
    if (inID != 0)
        outRenderer = QRT::QueryRef<IPluginVideoRenderer>(GetRefFromCallbackInstanceID(inID));
    return outRenderer ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
}

// A released renderer's outcomes no longer reach the plug-in, and none is
// being delivered when this returns: the plug-in may be unloaded then.
void ForgetCompletion(IPluginVideoRenderer& ioRenderer)
{
    ioRenderer.SetCompletionFunction(nullptr, nullptr);
}

// Same lookup as ResolveRenderer, but a zero, unknown or non-timeline ID is reported as
// BAD_PARAMETER rather than INVALID_ID.
VRSuiteStatus ResolveTimeline(std::int32_t inID,
                              QRT::InterfaceRef<ITimelineSuiteObject>& outTimeline)
{
    if (inID != 0)
        outTimeline = QRT::QueryRef<ITimelineSuiteObject>(GetRefFromCallbackInstanceID(inID));
    return outTimeline ? VR_SUITE_OK : VR_SUITE_ERROR_BAD_PARAMETER;
}

// The settings a parameter record asks for; a record that asks for nothing
// renderable is refused before anything is rendered.
VRSuiteStatus ConvertParams(const VRSequenceRenderParams* inParams,
                            PluginRenderSettings& outSettings)
{
    if (!inParams)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    // Too many formats gets its own status, and this check comes before the negative-count check.
    if (inParams->mPixelFormatCount > VR_SEQUENCE_RENDER_MAX_FORMATS)
        return VR_SEQUENCE_RENDER_ERROR_TOO_MANY_FORMATS;
    // A count of zero is accepted with a null array and leaves mPixelFormats empty.
    if (inParams->mPixelFormatCount < 0 ||
        (inParams->mPixelFormatCount > 0 && !inParams->mPixelFormats))
        return VR_SUITE_ERROR_BAD_PARAMETER;
    // The cast to unsigned happens only after the value is known to be positive, so a negative
    // size cannot wrap into range. With a width of 1920, the check passes when kMaxFrameDimension
    // is at least 1920.
    const auto inRange = [](std::int32_t inValue)
    { return inValue > 0 && static_cast<std::uint32_t>(inValue) <= VF::kMaxFrameDimension; };
    if (!inRange(inParams->mWidth) || !inRange(inParams->mHeight) ||
        inParams->mPixelAspectNumerator <= 0 || inParams->mPixelAspectDenominator <= 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    // Formats are converted in the caller's order. One unknown format rejects the whole record,
    // and any formats already pushed are discarded with the caller's local settings.
    for (std::int32_t index = 0; index < inParams->mPixelFormatCount; ++index)
    {
        const mt::PixelFormat format = VF::SDKToBEPixelFormat(inParams->mPixelFormats[index]);
        if (format == mt::kPixelFormat_Invalid)
            return VR_SUITE_ERROR_BAD_PARAMETER;
        outSettings.mPixelFormats.push_back(format);
    }
    outSettings.mWidth = inParams->mWidth;
    outSettings.mHeight = inParams->mHeight;
    // Both parts were checked to be positive above, so the unsigned casts keep their values.
    outSettings.mPixelAspectRatio =
        mt::PixelAspectRatio(static_cast<std::uint32_t>(inParams->mPixelAspectNumerator),
                             static_cast<std::uint32_t>(inParams->mPixelAspectDenominator));
    outSettings.mQuality = SDKToBEQuality(static_cast<std::uint32_t>(inParams->mQuality));
    outSettings.mFieldType = SDKToBEFieldType(inParams->mFieldType);
    // Any nonzero flag means true, so 1 and 255 both set the option.
    outSettings.mRenderSingleField = inParams->mRenderSingleField != 0;
    outSettings.mSecondQuality =
        SDKToBEQuality(static_cast<std::uint32_t>(inParams->mSecondQuality));
    outSettings.mCompositeOnBlack = inParams->mCompositeOnBlack != 0;
    return VR_SUITE_OK;
}

// Resolves, converts and renders synchronously (entries 2 and 13).
VRSuiteStatus RenderInto(std::int32_t inRendererID, VRTicks inTime,
                         const VRSequenceRenderParams* inParams, FrameRef& outFrame,
                         std::int32_t& outFramesToSegmentEnd)
{
    RendererRef renderer;
    PluginRenderSettings settings;
    // The checks run in this order: time, renderer, then parameters. A negative time therefore
    // reports BAD_PARAMETER even when the ID is also bad.
    if (inTime < 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    if (const VRSuiteStatus status = ResolveRenderer(inRendererID, renderer); status != VR_SUITE_OK)
        return status;
    if (const VRSuiteStatus status = ConvertParams(inParams, settings); status != VR_SUITE_OK)
        return status;
    // Any negative renderer result becomes FAILED.
    if (renderer->RenderVideoFrame(SDKTicksToTickTime(inTime), settings, outFrame,
                                   outFramesToSegmentEnd) < 0)
        return VR_SUITE_ERROR_FAILED;
    // A renderer that succeeds without producing a frame is reported as DOES_NOT_FIT.
    return outFrame ? VR_SUITE_OK : VR_SUITE_ERROR_DOES_NOT_FIT;
}

VRSuiteStatus FillResult(const FrameRef& inFrame, std::int32_t inFramesToSegmentEnd,
                         VRSequenceRenderResult* outResult)
{
    // Wraps the frame in an OvPix handle whose ownership passes to the plug-in through mFrame. If
    // wrapping fails, outResult is left untouched. Callers have already checked outResult for
    // null.
    VF::OvPix handle = VF::NewOvPixFromVideoFrame(inFrame);
    if (!handle)
        return VR_SUITE_ERROR_DOES_NOT_FIT;
    outResult->mStatus = VR_SUITE_OK;
    outResult->mFramesToSegmentEnd = inFramesToSegmentEnd;
    outResult->mReserved = 0;
    outResult->mFrame = reinterpret_cast<VROvPix>(handle);
    return VR_SUITE_OK;
}

// Makes a renderer of the timeline that the suite holds under its new ID
// (entries 10, 11 and 14): at inTicksPerFrame, or the timeline's rate; its
// cutlists asked for by inName, or the timeline's cutlist name.
VRSuiteStatus MakeHeldRenderer(std::int32_t inTimelineID,
                               std::optional<std::int64_t> inTicksPerFrame, const char* inName,
                               std::int32_t* outRendererID)
{
    if (!outRendererID)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    *outRendererID = 0;
    // An empty optional means the timeline's own rate. A given rate must be positive.
    if (inTicksPerFrame && *inTicksPerFrame <= 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    QRT::InterfaceRef<ITimelineSuiteObject> timeline;
    if (const VRSuiteStatus status = ResolveTimeline(inTimelineID, timeline); status != VR_SUITE_OK)
        return status;
    QRT::InterfaceRef<QRT::QRTUnknown> object;
    // The result of CreateInstance is not checked. A failed creation shows up as a null renderer
    // after the query below.
    QRT::ClassFactory::CreateInstance(kPluginVideoRendererClassID, object);
    const RendererRef renderer = QRT::QueryRef<IPluginVideoRenderer>(object);
    if (!renderer)
        return VR_SUITE_ERROR_FAILED;
    const mt::FrameRate rate =
        inTicksPerFrame ? mt::FrameRate::Create(*inTicksPerFrame) : timeline->GetFrameRate();
    // A non-null, non-empty inName picks the cutlists. Null or "" falls back to the timeline's
    // cutlist name.
    renderer->Initialize(timeline->GetCutlistProvider(), rate, {},
                         inName && *inName ? QRT::ImmutableString::CreateDynamic(inName)
                                           : timeline->GetCutlistName());
    // An ID of 0 means the instance map refused the object. The renderer is then dropped when the
    // local references go out of scope, and nothing is stored.
    const std::int32_t id = CreateUniqueCallbackInstanceID(object);
    if (id == 0)
        return VR_SUITE_ERROR_FAILED;
    HeldRenderers& held = GetHeldRenderers();
    // The lock covers only the insertion. Creation and initialisation above run unlocked.
    std::lock_guard lock(held.mMutex);
    held.mByID.emplace(id, renderer);
    *outRendererID = id;
    return VR_SUITE_OK;
}

// Entry 0 asks the timeline to make the renderer, so the timeline, not HeldRenderers, keeps it.
// The rate is required here, and the cutlist name always comes from the timeline.
VRSuiteStatus MakeRendererForTimelineWithFrameRate(std::int32_t inTimelineID,
                                                   std::int32_t* outRendererID,
                                                   std::int64_t inTicksPerFrame)
{
    return Guarded(
        [&]
        {
            if (!outRendererID)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            *outRendererID = 0;
            if (inTicksPerFrame <= 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            QRT::InterfaceRef<ITimelineSuiteObject> timeline;
            if (const VRSuiteStatus status = ResolveTimeline(inTimelineID, timeline);
                status != VR_SUITE_OK)
                return status;
            const auto renderers = QRT::QueryRef<ITimelineVideoRenderers>(timeline);
            if (!renderers)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            const QRT::InterfaceRef<QRT::QRTUnknown> object = renderers->MakeVideoRenderer();
            const RendererRef renderer = QRT::QueryRef<IPluginVideoRenderer>(object);
            std::int32_t id = 0;
            if (renderer)
            {
                renderer->Initialize(timeline->GetCutlistProvider(),
                                     mt::FrameRate::Create(inTicksPerFrame), {},
                                     timeline->GetCutlistName());
                id = CreateUniqueCallbackInstanceID(object);
            }
            // Covers both a renderer that failed its query and a refused ID. Either way the object
            // goes back to the timeline so it isn't left registered there.
            if (id == 0)
            {
                renderers->ReleaseVideoRenderer(object);
                return VR_SUITE_ERROR_FAILED;
            }
            *outRendererID = id;
            return VR_SUITE_OK;
        });
}

// Entry 1 needs both IDs to resolve. The renderer is looked up through the instance map, not
// HeldRenderers.
VRSuiteStatus ReleaseRendererForTimeline(std::int32_t inTimelineID, std::int32_t inRendererID)
{
    return Guarded(
        [&]
        {
            QRT::InterfaceRef<ITimelineSuiteObject> timeline;
            if (const VRSuiteStatus status = ResolveTimeline(inTimelineID, timeline);
                status != VR_SUITE_OK)
                return status;
            const auto renderers = QRT::QueryRef<ITimelineVideoRenderers>(timeline);
            if (!renderers)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            RendererRef renderer;
            if (const VRSuiteStatus status = ResolveRenderer(inRendererID, renderer);
                status != VR_SUITE_OK)
                return status;
            // If the timeline refuses the release, the result is INVALID_ID and the ID stays
            // mapped and usable.
            if (!renderers->ReleaseVideoRenderer(QRT::QueryRef<QRT::QRTUnknown>(renderer)))
                return VR_SUITE_ERROR_INVALID_ID;
            // Lookups fail from here on. The local reference keeps the renderer alive while its
            // completion function is cleared.
            RemoveIDFromInstanceIDMap(inRendererID);
            ForgetCompletion(*renderer);
            return VR_SUITE_OK;
        });
}

// The unnamed 64-bit argument is ignored.
VRSuiteStatus RenderVideoFrame(std::int32_t inRendererID, VRTicks inTime,
                               const VRSequenceRenderParams* inParams, std::int64_t,
                               VRSequenceRenderResult* outResult)
{
    return Guarded(
        [&]
        {
            if (!outResult)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            FrameRef frame;
            // 1 is what reaches the result if the renderer leaves the count unwritten.
            std::int32_t frames = 1;
            const VRSuiteStatus status = RenderInto(inRendererID, inTime, inParams, frame, frames);
            return status != VR_SUITE_OK ? status : FillResult(frame, frames, outResult);
        });
}

VRSuiteStatus QueueRender(std::int32_t inRendererID, VRTicks inTime, std::int32_t* outRequestID,
                          const VRSequenceRenderParams* inParams, std::int64_t,
                          void* inRequestContext)
{
    return Guarded(
        [&]
        {
            RendererRef renderer;
            PluginRenderSettings settings;
            if (inTime < 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            if (const VRSuiteStatus status = ResolveRenderer(inRendererID, renderer);
                status != VR_SUITE_OK)
                return status;
            if (const VRSuiteStatus status = ConvertParams(inParams, settings);
                status != VR_SUITE_OK)
                return status;
            RenderRequestID requestID = 0;
            // The plug-in's context pointer travels as an integer.
            if (renderer->QueueRender(SDKTicksToTickTime(inTime),
                                      reinterpret_cast<std::intptr_t>(inRequestContext), &requestID,
                                      settings) < 0)
                return VR_SUITE_ERROR_FAILED;
            // The request ID is optional. A 64-bit RenderRequestID is narrowed to 32 bits.
            if (outRequestID)
                *outRequestID = static_cast<std::int32_t>(requestID);
            return VR_SUITE_OK;
        });
}

// The renderer's QRT result is returned as a status by a plain cast. A null completion is passed
// through, which is how release paths stop callbacks.
VRSuiteStatus SetCompletionFunction(std::int32_t inRendererID,
                                    VRSequenceRenderCompletion inCompletion, void* inContext)
{
    return Guarded(
        [&]
        {
            RendererRef renderer;
            const VRSuiteStatus status = ResolveRenderer(inRendererID, renderer);
            return status != VR_SUITE_OK
                       ? status
                       : static_cast<VRSuiteStatus>(
                             renderer->SetCompletionFunction(inCompletion, inContext));
        });
}

// The renderer of inRendererID for a call at inTime (not before zero).
VRSuiteStatus ResolveAt(std::int32_t inRendererID, VRTicks inTime, RendererRef& outRenderer)
{
    return inTime < 0 ? VR_SUITE_ERROR_BAD_PARAMETER : ResolveRenderer(inRendererID, outRenderer);
}

// The output pointer is checked before the ID, so a null outFrames reports BAD_PARAMETER even for
// a bad ID.
VRSuiteStatus GetFramesToSegmentEnd(std::int32_t inRendererID, VRTicks inTime,
                                    std::int32_t* outFrames)
{
    return Guarded(
        [&]
        {
            RendererRef renderer;
            if (!outFrames)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            const VRSuiteStatus status = ResolveAt(inRendererID, inTime, renderer);
            return status != VR_SUITE_OK
                       ? status
                       : static_cast<VRSuiteStatus>(renderer->GetFramesToSegmentEnd(
                             SDKTicksToTickTime(inTime), *outFrames));
        });
}

VRSuiteStatus PrefetchFrame(std::int32_t inRendererID, VRTicks inTime)
{
    return Guarded(
        [&]
        {
            RendererRef renderer;
            const VRSuiteStatus status = ResolveAt(inRendererID, inTime, renderer);
            return status != VR_SUITE_OK ? status
                                         : static_cast<VRSuiteStatus>(
                                               renderer->PrefetchFrame(SDKTicksToTickTime(inTime)));
        });
}

VRSuiteStatus PrefetchFrameWithParameters(std::int32_t inRendererID, VRTicks inTime,
                                          const VRSequenceRenderParams* inParams)
{
    return Guarded(
        [&]
        {
            RendererRef renderer;
            PluginRenderSettings settings;
            if (const VRSuiteStatus status = ResolveAt(inRendererID, inTime, renderer);
                status != VR_SUITE_OK)
                return status;
            if (const VRSuiteStatus status = ConvertParams(inParams, settings);
                status != VR_SUITE_OK)
                return status;
            return static_cast<VRSuiteStatus>(
                renderer->PrefetchFrameWithParameters(SDKTicksToTickTime(inTime), settings));
        });
}

VRSuiteStatus CancelAll(std::int32_t inRendererID)
{
    return Guarded(
        [&]
        {
            RendererRef renderer;
            const VRSuiteStatus status = ResolveRenderer(inRendererID, renderer);
            return status != VR_SUITE_OK ? status
                                         : static_cast<VRSuiteStatus>(renderer->CancelAll());
        });
}

// outReady is written as 1 or 0 even when the renderer returns a failure.
VRSuiteStatus IsFramePrefetched(std::int32_t inRendererID, VRTicks inTime, std::int32_t* outReady)
{
    return Guarded(
        [&]
        {
            RendererRef renderer;
            if (!outReady)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            if (const VRSuiteStatus status = ResolveAt(inRendererID, inTime, renderer);
                status != VR_SUITE_OK)
                return status;
            bool ready = false;
            const QRT::Result result =
                renderer->IsFramePrefetched(SDKTicksToTickTime(inTime), ready);
            *outReady = ready ? 1 : 0;
            return static_cast<VRSuiteStatus>(result);
        });
}

// With no rate and no name, MakeHeldRenderer uses the timeline's frame rate and cutlist name.
VRSuiteStatus MakeRenderer(std::int32_t inTimelineID, std::int32_t* outRendererID)
{
    return Guarded([&] { return MakeHeldRenderer(inTimelineID, {}, nullptr, outRendererID); });
}

// A rate of 0 or less is refused by MakeHeldRenderer before the timeline is resolved.
VRSuiteStatus MakeRendererWithFrameRate(std::int32_t inTimelineID, std::int64_t inTicksPerFrame,
                                        std::int32_t* outRendererID)
{
    return Guarded(
        [&] { return MakeHeldRenderer(inTimelineID, inTicksPerFrame, nullptr, outRendererID); });
}

// A null or empty name falls back to the timeline's cutlist name.
VRSuiteStatus MakeRendererWithName(std::int32_t inTimelineID, const char* inName,
                                   std::int32_t* outRendererID)
{
    return Guarded([&] { return MakeHeldRenderer(inTimelineID, {}, inName, outRendererID); });
}

// Only IDs in HeldRenderers are accepted. An entry-0 renderer's ID gives INVALID_ID here and must
// be released through entry 1.
VRSuiteStatus ReleaseRenderer(std::int32_t inRendererID)
{
    return Guarded(
        [&]
        {
            RendererRef released;
            {
                HeldRenderers& held = GetHeldRenderers();
                std::lock_guard lock(held.mMutex);
                const auto found = held.mByID.find(inRendererID);
                if (found == held.mByID.end())
                    return VR_SUITE_ERROR_INVALID_ID;
                // Destroyed once the lock is given back.
                released = std::move(found->second);
                held.mByID.erase(found);
            }
            // After the entry is erased, `released` keeps the renderer alive through ID removal
            // and ForgetCompletion. It is destroyed when the lambda returns, with no lock held.
            RemoveIDFromInstanceIDMap(inRendererID);
            ForgetCompletion(*released);
            return VR_SUITE_OK;
        });
}

VRSuiteStatus RenderVideoFrameInFormat(std::int32_t inRendererID, VRTicks inTime,
                                       const VRSequenceRenderParams* inParams, std::int64_t,
                                       VROvPixelFormat inPixelFormat,
                                       VRSequenceRenderResult* outResult)
{
    return Guarded(
        [&]
        {
            // The requested format is validated before anything is rendered, so a bad format costs
            // no render.
            const mt::PixelFormat wanted = VF::SDKToBEPixelFormat(inPixelFormat);
            if (!outResult || wanted == mt::kPixelFormat_Invalid)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            FrameRef frame;
            std::int32_t frames = 1;
            if (const VRSuiteStatus status =
                    RenderInto(inRendererID, inTime, inParams, frame, frames);
                status != VR_SUITE_OK)
                return status;
            // RenderInto's OK guarantees a non-null frame. Conversion happens only when the
            // formats differ.
            if (frame->GetPixelFormat() != wanted)
            {
                const QRT::ParamRect bounds = frame->GetBounds();
                // The new frame keeps the source bounds and aspect ratio, and CopyFrame converts
                // the pixels at maximum quality. Field type is copied afterwards, because
                // CreateVideoFrame is given no field information.
                FrameRef converted =
                    VF::CreateVideoFrame(wanted, static_cast<std::uint32_t>(bounds.Width()),
                                         static_cast<std::uint32_t>(bounds.Height()),
                                         frame->GetPixelAspectRatio(), false, false);
                if (!converted || QRT::Failed(VF::VideoFrameManipulators::CopyFrame(
                                      frame, converted, mt::kRenderQuality_Max)))
                    return VR_SUITE_ERROR_FAILED;
                converted->SetFieldType(frame->GetFieldType());
                frame = converted;
            }
            return FillResult(frame, frames, outResult);
        });
}

// A slot's position is the entry number plug-ins call by, from 0 to 14. Reordering the table would
// change what each entry does.
const VRSequenceRenderSuite kSuite = {
    MakeRendererForTimelineWithFrameRate,
    ReleaseRendererForTimeline,
    RenderVideoFrame,
    QueueRender,
    SetCompletionFunction,
    GetFramesToSegmentEnd,
    PrefetchFrame,
    PrefetchFrameWithParameters,
    CancelAll,
    IsFramePrefetched,
    MakeRenderer,
    MakeRendererWithFrameRate,
    ReleaseRenderer,
    RenderVideoFrameInFormat,
    MakeRendererWithName,
};

} // namespace

const VRSequenceRenderSuite& GetSequenceRenderSuite()
{
    return kSuite;
}

// Counts only renderers from entries 10, 11 and 14. Renderers from entry 0 belong to their
// timeline and are not counted.
std::size_t GetSequenceRenderSuiteRendererCount()
{
    HeldRenderers& held = GetHeldRenderers();
    std::lock_guard lock(held.mMutex);
    return held.mByID.size();
}

} // namespace ML
