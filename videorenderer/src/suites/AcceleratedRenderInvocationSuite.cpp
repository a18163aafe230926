/*
 * Lets plug-ins open accelerated sequence renderers on timelines, ask for their segments and have
 * frames rendered, through a C function table. OpenRendererWithName creates a renderer and parks a
 * strong reference to it in the suite's ID map, handing back the map's integer key.
 * InitiateRender, CancelRender and QuerySegment find the renderer again by that key through
 * Resolve, and CloseRenderer drops the reference. Every entry runs its body inside Guarded and
 * answers a suite status, while render outcomes reach the plug-in later through a
 * CompletionClient. RegisterAcceleratedRenderInvocationSuite creates the map; entries that find no
 * map answer VR_SUITE_ERROR_INVALID_ID.
 */
#include "suites/AcceleratedRenderInvocationSuite.h"

#include "ML/AcceleratedRenderer.h"
#include "ML/IRenderFrameClient.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/Allocated.h"
#include "QRT/WeakReference.h"
#include "VF/OvPix.h"
#include "module/ModuleInternals.h"
#include "suites/StrongPluginIDMap.h"
#include "suites/SuiteGuard.h"

#include <cstring>
#include <vector>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;
using RendererRef = QRT::InterfaceRef<IAcceleratedSequenceRenderer>;

// The record crosses into plug-in code, so its packed size and these field offsets must match what
// plug-ins were built against; a layout change fails the build here instead of corrupting memory
// at run time.
static_assert(sizeof(VRAcceleratedRenderRecord) == 55);
static_assert(offsetof(VRAcceleratedRenderRecord, mCompletion) == 34);
static_assert(offsetof(VRAcceleratedRenderRecord, mRequestID) == 50);
static_assert(offsetof(VRAcceleratedRenderRecord, mRenderBothFields) == 54);
// GetCurrentRendererID copies an SDKPluginID into a VRPluginID byte for byte, which is only exact
// while the two sizes agree.
static_assert(sizeof(VRPluginID) == sizeof(SDKPluginID));

// Hands each outcome of a render to the plug-in's completion function: the
// frame as a handle the plug-in owns, or a failure or cancellation.
class CompletionClient : public QRT::Implements<IRenderFrameClient, QRT::IWeakReferenceCapable>
{
public:
    // The context is never read here, only passed back unchanged on every call, so the plug-in can
    // tell its requests apart.
    CompletionClient(VRAcceleratedRenderCompletion inFunction, void* inContext)
        : mFunction(inFunction)
        , mContext(inContext)
    {
    }

    // A frame that cannot become a handle (NewOvPixFromVideoFrame answers null) is reported as a
    // failure with no handle, so a DONE status always comes with a handle.
    void OnRenderFrameComplete(std::intptr_t, std::uint32_t inRequestID, mt::TickTime,
                               QRT::InterfaceRef<MF::IVideoFrame> inFrame, std::int32_t) override
    {
        auto* handle = reinterpret_cast<VROvPix>(VF::NewOvPixFromVideoFrame(inFrame));
        mFunction(mContext, inRequestID, handle,
                  handle ? VR_ACCELERATED_RENDER_DONE : VR_ACCELERATED_RENDER_FAILED);
    }
    // Cancellation hands the plug-in no handle, so there is nothing for it to release.
    void OnRenderFrameCancelled(std::intptr_t, std::uint32_t inRequestID, mt::TickTime) override
    {
        mFunction(mContext, inRequestID, nullptr, VR_ACCELERATED_RENDER_CANCELLED);
    }
    // The failure's result code is dropped: the plug-in learns only that the request failed.
    void OnRenderFrameError(std::intptr_t, std::uint32_t inRequestID, mt::TickTime,
                            QRT::Result) override
    {
        mFunction(mContext, inRequestID, nullptr, VR_ACCELERATED_RENDER_FAILED);
    }

protected:
    // Protected so the client can only be ended through its reference count, never by delete or as
    // a local.
    ~CompletionClient() = default;

private:
    const VRAcceleratedRenderCompletion mFunction;
    void* const mContext;
};

// Null when the map was never created; every caller checks for that before using it.
StrongPluginIDMap* Map()
{
    return GetSuiteIDMap(SuiteIDMapKind::kAcceleratedRenderInvocation);
}

// The renderer of inID: 0x80000001 for 0, 0x80000005 for an ID that names
// no renderer.
VRSuiteStatus Resolve(std::int32_t inID, RendererRef& outRenderer)
{
    if (inID == 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    StrongPluginIDMap* map = Map();
    // outRenderer stays empty when there is no map or the stored object does not answer
    // IAcceleratedSequenceRenderer, which gives INVALID_ID; callers must pass an empty reference,
    // or a stale one would be answered as found.
    if (map)
        outRenderer = QRT::QueryRef<IAcceleratedSequenceRenderer>(map->FindReference(inID));
    return outRenderer ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
}

VRSuiteStatus GetCurrentRendererID(VRPluginID* outRendererID)
{
    return Guarded(
        [&]
        {
            if (!outRendererID)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            SDKPluginID id{};
            // The renderer's GUID is converted to the SDK ID type, then copied into the plug-in's
            // buffer, since the two ID types are distinct.
            GuidToPluginID(GetCurrentAcceleratedSequenceRendererID(), id);
            std::memcpy(outRendererID, &id, sizeof(id));
            return VR_SUITE_OK;
        });
}

VRSuiteStatus OpenRendererWithName(const char* inRendererID, std::int32_t inTimelineID,
                                   std::int32_t inMode, const char* inName, std::int32_t* outID)
{
    return Guarded(
        [&]
        {
            // A timeline ID of 0 is rejected before lookup, in the same way Resolve rejects a
            // renderer ID of 0.
            if (!inRendererID || !outID || inTimelineID == 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            const auto id = QRT::Guid::Parse(inRendererID);
            const auto timeline =
                QRT::QueryRef<ITimelineSuiteObject>(GetRefFromCallbackInstanceID(inTimelineID));
            StrongPluginIDMap* map = Map();
            if (!id || !timeline || !map)
                return VR_SUITE_ERROR_INVALID_ID;
            const QRT::ImmutableString name =
                inName ? QRT::ImmutableString::CreateDynamic(inName) : timeline->GetCutlistName();
            const RendererRef renderer =
                CreateAcceleratedRenderer(*id, timeline->GetCutlistProvider(), inMode == 1, name);
            const std::int32_t handedOut =
                renderer ? map->AddReference(QRT::QueryRef<QRT::QRTUnknown>(renderer)) : 0;
            if (handedOut == 0)
                return VR_SUITE_ERROR_INVALID_ID;
            *outID = handedOut;
            return VR_SUITE_OK;
        });
}

VRSuiteStatus OpenRenderer(const char* inRendererID, std::int32_t inTimelineID, std::int32_t inMode,
                           std::int32_t* outID)
{
    // The version 1 entry: no name, so the timeline's cutlist name is used.
    return OpenRendererWithName(inRendererID, inTimelineID, inMode, nullptr, outID);
}

VRSuiteStatus CloseRenderer(std::int32_t inID)
{
    return Guarded(
        [&]
        {
            if (inID == 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            StrongPluginIDMap* map = Map();
            // Releases the strong reference taken at open; the renderer ends only when no other
            // reference holds it.
            return map && map->ReleaseReference(inID) ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
        });
}

VRSuiteStatus InitiateRender(std::int32_t inID, VRAcceleratedRenderRecord* ioRecord)
{
    return Guarded(
        [&]
        {
            // Size and aspect ratio must be positive and a completion function given; each is
            // checked before any renderer lookup.
            if (!ioRecord || !ioRecord->mCompletion || ioRecord->mWidth <= 0 ||
                ioRecord->mHeight <= 0 || ioRecord->mPixelAspectNumerator <= 0 ||
                ioRecord->mPixelAspectDenominator <= 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            RendererRef renderer;
            if (const VRSuiteStatus status = Resolve(inID, renderer); status != VR_SUITE_OK)
                return status;
            std::vector<mt::PixelFormat> formats;
            if (const std::int32_t converted = ConvertAndValidateForRenderSDKToBEPixelFormatList(
                    ioRecord->mPixelFormat, formats);
                converted < 0)
                return converted;
            const std::uint32_t requestID = GetNextRequestID();
            // The ID is written back before the render starts, so the plug-in knows it before any
            // callback can arrive with it and can pass it to CancelRender; it stays in the record
            // even when the render then fails.
            ioRecord->mRequestID = requestID;
            // Copied out first: the record is packed, so its fields cannot be
            // bound to references.
            const VRAcceleratedRenderCompletion completion = ioRecord->mCompletion;
            void* const context = ioRecord->mCompletionContext;
            // A new client per request, carrying this record's completion function and context.
            const auto client =
                QRT::Allocated<CompletionClient>::Create<IRenderFrameClient>(completion, context);
            const QRT::Result result = renderer->InitiateRender(
                SDKTicksToTickTime(ioRecord->mTime), static_cast<std::uint32_t>(ioRecord->mWidth),
                static_cast<std::uint32_t>(ioRecord->mHeight),
                mt::PixelAspectRatio(ioRecord->mPixelAspectNumerator,
                                     ioRecord->mPixelAspectDenominator),
                formats, SDKToBEQuality(ioRecord->mQuality), ioRecord->mPrefetchOnly != 0,
                ioRecord->mCompositeOnBlack != 0, ioRecord->mRenderBothFields != 0, client, 0,
                requestID);
            // The call only starts the render; its frame arrives later through the client, and any
            // negative result becomes a plain failure.
            return result < 0 ? VR_SUITE_ERROR_FAILED : VR_SUITE_OK;
        });
}

VRSuiteStatus CancelRender(std::int32_t inID, std::uint32_t inRequestID)
{
    return Guarded(
        [&]
        {
            RendererRef renderer;
            if (const VRSuiteStatus status = Resolve(inID, renderer); status != VR_SUITE_OK)
                return status;
            return renderer->CancelRender(inRequestID) < 0 ? VR_SUITE_ERROR_FAILED : VR_SUITE_OK;
        });
}

VRSuiteStatus QuerySegment(std::int32_t inID, VRTicks inTime, VRTicks* outEnd,
                           std::int32_t* outStatus, VROvPixelFormat* outFormats,
                           std::uint32_t* ioCount)
{
    return Guarded(
        [&]
        {
            // outFormats and ioCount must be given together or both omitted; outStatus is
            // optional.
            if (!outEnd || (outFormats == nullptr) != (ioCount == nullptr))
                return VR_SUITE_ERROR_BAD_PARAMETER;
            RendererRef renderer;
            if (const VRSuiteStatus status = Resolve(inID, renderer); status != VR_SUITE_OK)
                return status;
            mt::TickTime end;
            AcceleratedRendererSegmentStatus segment = 0;
            std::vector<mt::PixelFormat> formats;
            QueryAcceleratedSequenceRendererSegmentProperties(renderer, SDKTicksToTickTime(inTime),
                                                              end, segment, formats);
            *outEnd = TickTimeToSDKTicks(end);
            if (outStatus)
                *outStatus = static_cast<std::int32_t>(segment);
            if (!outFormats)
                return VR_SUITE_OK;
            // Formats are written only when a buffer was given, and the converter's status is the
            // answer.
            return ConvertAndValidateForRenderBEToSDKPixelFormatList(formats, outFormats, *ioCount);
        });
}

} // namespace

const VRAcceleratedRenderInvocationSuite& GetAcceleratedRenderInvocationSuite()
{
    // A function-local static, built once on first use; the initializer is positional, so its
    // order must follow the members of VRAcceleratedRenderInvocationSuite.
    static const VRAcceleratedRenderInvocationSuite sSuite = {
        &GetCurrentRendererID, &OpenRenderer, &CloseRenderer,        &InitiateRender,
        &CancelRender,         &QuerySegment, &OpenRendererWithName,
    };
    return sSuite;
}

void RegisterAcceleratedRenderInvocationSuite()
{
    // The map is created before the suite is registered, so no plug-in can reach an entry before
    // the map exists.
    CreateSuiteIDMap(SuiteIDMapKind::kAcceleratedRenderInvocation);
    ModuleInternals::RegisterSuiteFamily(VR_ACCELERATED_RENDER_INVOCATION_SUITE_NAME, {1, 2},
                                         &GetAcceleratedRenderInvocationSuite());
}

} // namespace ML
