// Entries 6 to 8 of the segment render suite: what a clip delivers for a
// frame request, and read-aheads of a clip stream's frames through the render
// queue (one media node prefetch handle per read).

#include "ML/RenderFrameQueue.h"
#include "ML/RenderFrameRequest.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "VF/OvPix.h"
#include "mvxmediatypes/Pulldown.h"
#include "prefetch/MediaNodePrefetcher.h"
#include "prefetch/PulldownPrefetcher.h"
#include "suites/ClipSuites.h"
#include "suites/SegmentRenderSuites.h"
#include "suites/SuiteGuard.h"
#include "suites/VideoSegmentSuiteSupport.h"

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;

// The plug-in ABI fixes this record at 28 bytes with mQuality at offset 24. If the SDK header
// changes that layout, the build fails here instead of the suite misreading plug-in memory.
static_assert(sizeof(VRFrameRequestRecord) == 28);
static_assert(offsetof(VRFrameRequestRecord, mQuality) == 24);

// A plug-in's frame request as the back end takes it.
BE::VideoFrameRequest ConvertRequest(const VRFrameRequestRecord& inRecord)
{
    // Fields are normalized, not rejected. A value with no valid meaning becomes a wildcard or a
    // default, so a partly filled record still gives a usable request.
    BE::VideoFrameRequest request;
    // A format the back end does not know becomes kPixelFormat_Any, not an error.
    const mt::PixelFormat format = VF::SDKToBEPixelFormat(inRecord.mPixelFormat);
    request.mPixelFormat = format.IsValid() ? format : mt::kPixelFormat_Any;
    // Negative sizes clamp to 0 before the unsigned cast, so a width of -1 becomes 0 instead of a
    // huge value.
    request.mWidth = static_cast<std::uint32_t>(std::max(inRecord.mWidth, 0));
    request.mHeight = static_cast<std::uint32_t>(std::max(inRecord.mHeight, 0));
    // The ratio is kept only when both parts are positive. For example, 0/1 or 1/0 becomes
    // kPixelAspectRatio_Any.
    request.mPixelAspectRatio =
        inRecord.mPixelAspectNumerator > 0 && inRecord.mPixelAspectDenominator > 0
            ? mt::PixelAspectRatio(static_cast<std::uint32_t>(inRecord.mPixelAspectNumerator),
                                   static_cast<std::uint32_t>(inRecord.mPixelAspectDenominator))
            : mt::kPixelAspectRatio_Any;
    const mt::FieldType fieldType = SDKToBEFieldType(inRecord.mFieldType);
    request.mFieldType =
        fieldType == mt::kFieldType_Invalid ? mt::kFieldType_Progressive : fieldType;
    // A quality outside DRAFT..MAX becomes high instead of being passed to SDKToBEQuality.
    request.mQuality =
        inRecord.mQuality >= VR_RENDER_QUALITY_DRAFT && inRecord.mQuality <= VR_RENDER_QUALITY_MAX
            ? SDKToBEQuality(static_cast<std::uint32_t>(inRecord.mQuality))
            : mt::kRenderQuality_High;
    return request;
}

// The prefetch handle of a stream's frame at inTime: 0x80000001 when the
// frame needs none (the source reads it at once). A clip that removes
// pulldown reads its film frame at inTime from the video frame that holds it,
// and also from the one before when the cadence split the film frame.
VRSuiteStatus MakePrefetch(std::int32_t inStreamID, const VRFrameRequestRecord* inRecord,
                           VRTicks inTime, QRT::InterfaceRef<IRenderableNodePrefetch>& outHandle)
{
    // These cheap checks run before any lookup, so a bad argument never costs an ID resolution.
    if (inStreamID == 0 || !inRecord || inTime < 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    QRT::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject> object;
    QRT::InterfaceRef<ISuiteVideoStream> stream;
    if (const VRSuiteStatus status = ResolveStreamObject(inStreamID, object, stream);
        status != VR_SUITE_OK)
        return status;
    // The clip supplies the media's opaque data and color profile and the pulldown settings. The
    // stream supplies the source that the frames are read from. A missing media or source gives an
    // invalid ID.
    const auto clip = object->GetClip();
    const auto media = clip ? clip->GetMedia() : nullptr;
    const auto source = stream->GetVideoSource();
    if (!media || !source)
        return VR_SUITE_ERROR_INVALID_ID;
    const BE::VideoFrameRequest request = ConvertRequest(*inRecord);
    // The lambda captures source, request and media by reference and runs only during this call.
    // One or two reads therefore share the same request, media data and high cache priority.
    const auto prefetch = [&](mt::TickTime inAt)
    {
        return CreateMediaNodePrefetcher(source, inAt, request, media->GetOpaqueData(),
                                         media->GetColorProfile(), VF::kCachePriority_High);
    };
    mt::TickTime time = SDKTicksToTickTime(inTime);
    const BE::PulldownSettings pulldown = clip->GetPulldown();
    const mt::FrameRate videoRate = source->GetFrameRate();
    // A plain read is used when pulldown is not removed, there is no cadence, the source rate is
    // zero, or the source is a still. In those cases no frame mapping applies.
    if (!pulldown.mRemove || pulldown.mCadence == mt::kPulldownCadence_None || videoRate.IsZero() ||
        source->IsStill())
    {
        outHandle = prefetch(time);
        // A prefetcher that could not be made is reported as a bad parameter.
        return outHandle ? VR_SUITE_OK : VR_SUITE_ERROR_BAD_PARAMETER;
    }
    bool split = false;
    // The time is rewritten to the video frame that holds the film frame. split is set when the
    // cadence spread that film frame over two video frames.
    time = mt::MapPulldownFrameTo2997Frame(time, videoRate, pulldown.mCadence, split);
    outHandle = prefetch(time);
    // The earlier frame is read only when the first read exists.
    if (split && outHandle)
    {
        // If the earlier frame's read fails, the whole handle is dropped. The caller gets an error
        // instead of half a pulldown read.
        const auto previous = prefetch(time - videoRate.GetFrameDuration());
        outHandle =
            previous ? CreatePulldownPrefetcher(outHandle, previous, request.mQuality) : nullptr;
    }
    return outHandle ? VR_SUITE_OK : VR_SUITE_ERROR_BAD_PARAMETER;
}

} // namespace

// Converts the request the same way the stream reads do, asks the clip which request it would
// actually deliver, and writes that back in SDK form.
VRSuiteStatus SegmentRenderGetDeliveredFrame(std::int32_t inClipID, VRTicks inTime,
                                             const VRFrameRequestRecord* inRequest,
                                             VRFrameRequestRecord* outDelivered)
{
    return Guarded(
        [&]
        {
            if (inClipID == 0 || !inRequest || !outDelivered || inTime < 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            // The clip ID is a callback instance ID. An unknown ID, an object that is not a clip,
            // or a clip that declines the request all give an invalid ID.
            const auto clip =
                QRT::QueryRef<IClipSuiteObject>(GetRefFromCallbackInstanceID(inClipID));
            BE::VideoFrameRequest delivered;
            if (!clip || !clip->GetDeliveredRequest(ConvertRequest(*inRequest), delivered))
                return VR_SUITE_ERROR_INVALID_ID;
            outDelivered->mPixelFormat = VF::BEToSDKPixelFormat(delivered.mPixelFormat);
            outDelivered->mWidth = static_cast<std::int32_t>(delivered.mWidth);
            outDelivered->mHeight = static_cast<std::int32_t>(delivered.mHeight);
            outDelivered->mPixelAspectNumerator =
                static_cast<std::int32_t>(delivered.mPixelAspectRatio.GetNumerator());
            outDelivered->mPixelAspectDenominator =
                static_cast<std::int32_t>(delivered.mPixelAspectRatio.GetDenominator());
            outDelivered->mFieldType = BEToSDKFieldType(delivered.mFieldType);
            // A back-end quality in Low..Max is written as that value less one. Any other value is
            // written as 0.
            const std::uint32_t quality = delivered.mQuality;
            outDelivered->mQuality =
                quality >= mt::kRenderQuality_Low && quality <= mt::kRenderQuality_Max
                    ? static_cast<std::int32_t>(quality) - 1
                    : 0;
            return VR_SUITE_OK;
        });
}

// Checks run in this order: completion and out-ID, then the prefetch build (stream, record and
// time), then the running queue. A stopped queue is therefore reported only for a call that is
// otherwise valid, and such a call draws no request ID.
VRSuiteStatus SegmentRenderPrefetchStreamFrame(std::int32_t inStreamID,
                                               const VRFrameRequestRecord* inRequest,
                                               VRTicks inTime, VRStreamFrameCompletion inCompletion,
                                               void* inContext, std::uint32_t* outRequestID)
{
    return Guarded(
        [&]
        {
            if (!inCompletion || !outRequestID)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            QRT::InterfaceRef<IRenderableNodePrefetch> handle;
            if (const VRSuiteStatus status = MakePrefetch(inStreamID, inRequest, inTime, handle);
                status != VR_SUITE_OK)
                return status;
            if (!IsRenderQueueRunning())
                return VR_SEGMENT_RENDER_NOT_RUNNING;
            // The ID is written out before the request is queued. It is the number the request is
            // queued under.
            const std::uint32_t requestID = GetNextRequestID();
            *outRequestID = requestID;
            RenderFrameRequest request(SDKTicksToTickTime(inTime),
                                       RenderableNodePrefetchList{handle}, requestID);
            // The completion captures by value because it runs after this call has returned. A
            // cancelled read or a negative status both reach the plug-in as
            // VR_SEGMENT_RENDER_NOT_RUNNING with a null frame. A frame that cannot become an OvPix
            // handle is reported as DOES_NOT_FIT.
            request.mCompletion =
                [inCompletion, inContext](QRT::InterfaceRef<MF::IVideoFrame> inFrame,
                                          bool inCancelled, int inStatus)
            {
                if (inCancelled || inStatus < 0)
                    return inCompletion(nullptr, inContext, VR_SEGMENT_RENDER_NOT_RUNNING);
                auto* frame = reinterpret_cast<VROvPix>(VF::NewOvPixFromVideoFrame(inFrame));
                inCompletion(frame, inContext, frame ? VR_SUITE_OK : VR_SUITE_ERROR_DOES_NOT_FIT);
            };
            // VR_SUITE_OK here means only that the read is queued. Its outcome arrives later
            // through the completion.
            RenderFrameQueue::Create()->AddRenderRequest(request);
            return VR_SUITE_OK;
        });
}

// Builds the same prefetch handle as SegmentRenderPrefetchStreamFrame but never queues it. Given
// the same arguments and state, the key matches that read's. It does not check whether the render
// queue is running.
VRSuiteStatus SegmentRenderGetStreamFrameKey(std::int32_t inStreamID,
                                             const VRFrameRequestRecord* inRequest, VRTicks inTime,
                                             VRPluginID* outKey)
{
    return Guarded(
        [&]
        {
            if (!outKey)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            QRT::InterfaceRef<IRenderableNodePrefetch> handle;
            if (const VRSuiteStatus status = MakePrefetch(inStreamID, inRequest, inTime, handle);
                status != VR_SUITE_OK)
                return status;
            QRT::Guid key;
            // The key comes from the handle itself. For a split pulldown read, that handle is the
            // combined pulldown prefetcher.
            handle->GetPrefetchKey(key);
            VideoSegmentSuiteSupport::StorePluginID(key, outKey);
            return VR_SUITE_OK;
        });
}

} // namespace ML
