/*
 * Answers plug-in questions about a clip's video stream and reads single frames from it, through a
 * C function table. Each clip entry checks its out pointers first, then WithClip runs its body
 * under Guarded once ResolveClip has turned the callback instance ID into a clip with media and a
 * video stream; GetStreamFieldType resolves a stream object instead. RenderFrame reads through the
 * stream's video source and, when the source answers in another pixel format, draws the picture
 * into a new frame of the asked format before handing it out as an OvPix handle. ReadFailure sorts
 * reader failures into not ready, no frame at that time, and plain failure.
 */
#include "BE/MediaStatus.h"
#include "BE/Preview.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "VF/OvPix.h"
#include "VF/VideoFrame.h"
#include "suites/ClipSuites.h"
#include "suites/SuiteGuard.h"

#include <vector>

namespace ML
{

namespace mt = mvxmediatypes;
using BE::Deprecated::IAsyncVideoSource;
using StreamRef = QRT::InterfaceRef<ISuiteVideoStream>;

VRSuiteStatus ResolveClip(std::int32_t inClipID, QRT::InterfaceRef<IClipSuiteObject>& outClip,
                          StreamRef& outStream)
{
    // 0 is never a valid callback instance ID, so it is a bad parameter rather than an unknown
    // one.
    if (inClipID == 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    outClip = QRT::QueryRef<IClipSuiteObject>(GetRefFromCallbackInstanceID(inClipID));
    // A clip without media is refused here because RenderFrame dereferences GetMedia without
    // checking it. On failure the out references may already hold partial results.
    if (!outClip || !outClip->GetMedia())
        return VR_SUITE_ERROR_INVALID_ID;
    outStream = outClip->GetVideoStream();
    return outStream ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
}

VRSuiteStatus
ResolveStreamObject(std::int32_t inStreamID,
                    QRT::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>& outObject,
                    StreamRef& outStream)
{
    if (inStreamID == 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    outObject = QRT::QueryRef<VideoStreamWithSequenceFieldTypeSuiteObject>(
        GetRefFromCallbackInstanceID(inStreamID));
    // outStream stays empty when the ID names no such object, so one status covers both cases.
    outStream = outObject ? outObject->GetVideoStream() : nullptr;
    return outStream ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
}

namespace
{

// Statuses of importer-side readers that mean "not now" and "no frame
// there", beside the back end's own.
constexpr QRT::Result kReaderStatus_Busy = static_cast<QRT::Result>(0xA0070078u);
// Both reader statuses are matched in ReadFailure beside the back end's own results.
constexpr QRT::Result kReaderStatus_NoFrame = static_cast<QRT::Result>(0xA0070075u);

// Runs inBody with the clip's stream once the clip resolves.
template <class Body>
VRSuiteStatus WithClip(std::int32_t inClipID, Body&& inBody)
{
    // Out pointers are checked by the callers before this point, so those checks run outside
    // Guarded; the references given to inBody stay valid because clip and stream hold them for the
    // whole call.
    return Guarded(
        [&]
        {
            QRT::InterfaceRef<IClipSuiteObject> clip;
            StreamRef stream;
            if (const VRSuiteStatus status = ResolveClip(inClipID, clip, stream);
                status != VR_SUITE_OK)
                return status;
            return inBody(*clip, *stream);
        });
}

VRSuiteStatus CountOf(const std::vector<mt::PixelFormat>& inFormats, std::int32_t* outCount)
{
    *outCount = static_cast<std::int32_t>(inFormats.size());
    return VR_SUITE_OK;
}

VRSuiteStatus EntryOf(const std::vector<mt::PixelFormat>& inFormats, std::int32_t inIndex,
                      VROvPixelFormat* outFormat)
{
    // Example: with three formats, index 3 or -1 gives BAD_PARAMETER and index 2 gives the last
    // format.
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= inFormats.size())
        return VR_SUITE_ERROR_BAD_PARAMETER;
    *outFormat = VF::BEToSDKPixelFormat(inFormats[static_cast<std::size_t>(inIndex)]);
    return VR_SUITE_OK;
}

// A media time from a plug-in: a given, non-negative tick count.
VRSuiteStatus ConvertAndValidateOvTimeToBETime(const VRTicks* inTime, mt::TickTime& outTime)
{
    // Example: a time of -1 ticks is refused, while 0 is the first valid time.
    if (!inTime || *inTime < 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    outTime = SDKTicksToTickTime(*inTime);
    return VR_SUITE_OK;
}

VRSuiteStatus GetAsyncReading(std::int32_t inClipID, std::int32_t* outAsync,
                              std::int32_t* outAsyncEnabled)
{
    if (!outAsync)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    *outAsync = 0;
    if (outAsyncEnabled)
        *outAsyncEnabled = 0;
    return WithClip(inClipID,
                    [&](IClipSuiteObject& inClip, ISuiteVideoStream& inStream)
                    {
                        // The media is asked first and the stream's video source only when the
                        // media is not asynchronous.
                        auto async = QRT::QueryRef<IAsyncVideoSource>(inClip.GetMedia());
                        if (!async)
                            async = QRT::QueryRef<IAsyncVideoSource>(inStream.GetVideoSource());
                        *outAsync = async ? 1 : 0;
                        if (outAsyncEnabled)
                            *outAsyncEnabled = async && async->IsAsyncEnabled() ? 1 : 0;
                        return VR_SUITE_OK;
                    });
}

VRSuiteStatus GetReadFormatCount(std::int32_t inClipID, std::int32_t* outCount)
{
    if (!outCount)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return WithClip(inClipID, [&](IClipSuiteObject&, ISuiteVideoStream& inStream)
                    { return CountOf(inStream.GetPixelFormats(), outCount); });
}

VRSuiteStatus GetReadFormat(std::int32_t inClipID, std::int32_t inIndex, VROvPixelFormat* outFormat)
{
    if (!outFormat)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return WithClip(inClipID, [&](IClipSuiteObject&, ISuiteVideoStream& inStream)
                    { return EntryOf(inStream.GetPixelFormats(), inIndex, outFormat); });
}

VRSuiteStatus GetFrameSizeCount(std::int32_t inClipID, VROvPixelFormat inFormat,
                                std::int32_t* outCount)
{
    if (!outCount)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return WithClip(inClipID,
                    [&](IClipSuiteObject&, ISuiteVideoStream& inStream)
                    {
                        const std::size_t count =
                            inStream.GetFrameSizes(VF::SDKToBEPixelFormat(inFormat)).size();
                        *outCount = count == 0 ? 1 : static_cast<std::int32_t>(count);
                        return VR_SUITE_OK;
                    });
}

VRSuiteStatus GetFrameSize(std::int32_t inClipID, VROvPixelFormat inFormat, std::int32_t inIndex,
                           std::int32_t* outWidth, std::int32_t* outHeight)
{
    if (!outWidth || !outHeight)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return WithClip(inClipID,
                    [&](IClipSuiteObject&, ISuiteVideoStream& inStream)
                    {
                        const std::vector<QRT::ParamRect> sizes =
                            inStream.GetFrameSizes(VF::SDKToBEPixelFormat(inFormat));
                        const std::size_t count = sizes.empty() ? 1 : sizes.size();
                        // Example: with no listed sizes count is 1, so only index 0 is valid and
                        // gives GetBounds; with four sizes indexes 0 to 3 are valid.
                        if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= count)
                            return VR_SUITE_ERROR_BAD_PARAMETER;
                        const QRT::ParamRect size = sizes.empty()
                                                        ? inStream.GetBounds()
                                                        : sizes[static_cast<std::size_t>(inIndex)];
                        *outWidth = size.Width();
                        *outHeight = size.Height();
                        return VR_SUITE_OK;
                    });
}

VRSuiteStatus IsPreviewFile(std::int32_t inClipID, const VRTicks* inTime, std::int32_t* outValue)
{
    mt::TickTime time;
    if (!outValue)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    // The time is checked before the clip is resolved, so a bad time gives BAD_PARAMETER even when
    // the clip ID is also wrong.
    if (const VRSuiteStatus status = ConvertAndValidateOvTimeToBETime(inTime, time);
        status != VR_SUITE_OK)
        return status;
    return WithClip(inClipID,
                    [&](IClipSuiteObject& inClip, ISuiteVideoStream& inStream)
                    {
                        *outValue =
                            QRT::QueryRef<BE::IPreviewFileSource>(inClip.GetMedia()) ||
                                    QRT::QueryRef<BE::IPreviewFileSource>(inStream.GetVideoSource())
                                ? 1
                                : 0;
                        return VR_SUITE_OK;
                    });
}

VRSuiteStatus IsPrefetchWanted(std::int32_t inClipID, const VRTicks* inTime, std::int32_t* outValue)
{
    mt::TickTime time;
    if (!outValue)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    if (const VRSuiteStatus status = ConvertAndValidateOvTimeToBETime(inTime, time);
        status != VR_SUITE_OK)
        return status;
    return WithClip(inClipID,
                    [&](IClipSuiteObject&, ISuiteVideoStream& inStream)
                    {
                        const auto source = inStream.GetVideoSource();
                        const auto async = QRT::QueryRef<IAsyncVideoSource>(source);
                        *outValue = source && ((async && async->IsAsyncEnabled()) ||
                                               source->IsPrefetchWanted(time))
                                        ? 1
                                        : 0;
                        return VR_SUITE_OK;
                    });
}

// The suite status of a failed frame request.
VRSuiteStatus ReadFailure(QRT::Result inResult)
{
    // Busy readers map to not ready, so the plug-in can ask again later; missing frames are
    // reported separately from other failures.
    if (inResult == BE::kResult_FrameNotReady || inResult == kReaderStatus_Busy)
        return VR_CLIP_RENDER_NOT_READY;
    if (inResult == BE::kResult_FrameOutOfRange || inResult == kReaderStatus_NoFrame)
        return VR_CLIP_RENDER_NO_FRAME_AT_TIME;
    return VR_SUITE_ERROR_FAILED;
}

VRSuiteStatus RenderFrame(std::int32_t inClipID, const VRTicks* inTime, std::int32_t* outFieldType,
                          VROvPixelFormat inFormat, std::int32_t inFlags, VROvPix* outFrame)
{
    if (!outFrame)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return WithClip(
        inClipID,
        [&](IClipSuiteObject& inClip, ISuiteVideoStream& inStream)
        {
            mt::TickTime time;
            // Here the time is checked only after the clip resolves, so a bad clip ID is reported
            // before a bad time.
            if (const VRSuiteStatus status = ConvertAndValidateOvTimeToBETime(inTime, time);
                status != VR_SUITE_OK)
                return status;
            const mt::PixelFormat format = VF::SDKToBEPixelFormat(inFormat);
            if (!format.IsValid())
                return VR_CLIP_RENDER_ERROR_CANNOT_DELIVER;
            // A stream still pending answers not ready before any read is attempted.
            if (inStream.IsPending())
                return VR_CLIP_RENDER_NOT_READY;
            const auto media = inClip.GetMedia();
            const auto source = inStream.GetVideoSource();
            if (!source)
                return VR_SUITE_ERROR_DOES_NOT_FIT;
            BE::VideoFrameRequest request;
            request.mPixelFormat = format;
            // Every read asks for high quality; the plug-in cannot choose.
            request.mQuality = mt::kRenderQuality_High;
            QRT::InterfaceRef<MF::IVideoFrame> frame;
            const QRT::Result read = source->GetVideoFrame(
                time, request, media->GetOpaqueData(), media->GetColorProfile(),
                (inFlags & VR_CLIP_RENDER_NO_WAIT) ? BE::Deprecated::kFrameRequestFlag_NoBlock
                                                   : BE::Deprecated::kFrameRequestFlag_Read,
                frame);
            if (QRT::Failed(read))
                return ReadFailure(read);
            // A read that succeeds without a frame is reported as DOES_NOT_FIT, the same as a
            // stream without a source.
            if (!frame)
                return VR_SUITE_ERROR_DOES_NOT_FIT;
            if (frame->GetPixelFormat() != format)
            {
                // The source reads in other formats: draw its picture into a
                // frame of the asked one.
                const QRT::ParamRect bounds = frame->GetBounds();
                // The new frame keeps the read frame's size and pixel aspect ratio; only the
                // format changes.
                const auto drawn =
                    VF::CreateVideoFrame(format, static_cast<std::uint32_t>(bounds.Width()),
                                         static_cast<std::uint32_t>(bounds.Height()),
                                         frame->GetPixelAspectRatio(), false, false);
                if (!drawn)
                    return VR_CLIP_RENDER_ERROR_CANNOT_DELIVER;
                const mt::FieldType fieldType = frame->GetFieldType();
                // The source redraws the same time into the new frame with the read frame's field
                // type; a progressive field type sets the progressive flag of the draw.
                if (QRT::Failed(source->DrawVideoFrame(
                        time, media->GetOpaqueData(), mt::kTime_Zero, time, drawn,
                        mt::kRenderQuality_High, fieldType, fieldType == mt::kFieldType_Progressive,
                        false, false, false, 0.0)))
                    return VR_SUITE_ERROR_FAILED;
                // The read frame's field type is carried onto the drawn frame, so outFieldType
                // reports the same value for both paths.
                drawn->SetFieldType(fieldType);
                frame = drawn;
            }
            VF::OvPix handle = VF::NewOvPixFromVideoFrame(frame);
            // The handle is what the plug-in receives; if it cannot be made, no frame is delivered
            // at all.
            if (!handle)
                return VR_CLIP_RENDER_ERROR_CANNOT_DELIVER;
            // outFieldType is optional and is written only on success.
            if (outFieldType)
                *outFieldType = BEToSDKFieldType(frame->GetFieldType());
            *outFrame = reinterpret_cast<VROvPix>(handle);
            return VR_SUITE_OK;
        });
}

VRSuiteStatus GetStreamFieldType(std::int32_t inStreamID, std::int32_t* outFieldType)
{
    return Guarded(
        [&]
        {
            if (!outFieldType)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            QRT::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject> object;
            StreamRef stream;
            if (const VRSuiteStatus status = ResolveStreamObject(inStreamID, object, stream);
                status != VR_SUITE_OK)
                return status;
            mt::FieldType fieldType =
                stream->IsProgressive() ? mt::kFieldType_Progressive : stream->GetFieldType();
            if (fieldType == mt::kFieldType_AsSource)
                fieldType = object->GetSequenceFieldType();
            const bool interlacedOrUnknown = fieldType == mt::kFieldType_UpperFirst ||
                                             fieldType == mt::kFieldType_LowerFirst ||
                                             fieldType == mt::kFieldType_Unknown;
            *outFieldType = interlacedOrUnknown ? static_cast<std::int32_t>(fieldType) : 0;
            return VR_SUITE_OK;
        });
}

VRSuiteStatus GetDrawFormatCount(std::int32_t inClipID, std::int32_t* outCount)
{
    if (!outCount)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    // Draw formats come from a separate list from the read formats of GetReadFormatCount, so their
    // counts and indexes may differ.
    return WithClip(inClipID, [&](IClipSuiteObject&, ISuiteVideoStream& inStream)
                    { return CountOf(inStream.GetDrawPixelFormats(), outCount); });
}

VRSuiteStatus GetDrawFormat(std::int32_t inClipID, std::int32_t inIndex, VROvPixelFormat* outFormat)
{
    if (!outFormat)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return WithClip(inClipID, [&](IClipSuiteObject&, ISuiteVideoStream& inStream)
                    { return EntryOf(inStream.GetDrawPixelFormats(), inIndex, outFormat); });
}

} // namespace

const VRClipRenderSuite& GetClipRenderSuite()
{
    // Positional: the entries must follow the member order of VRClipRenderSuite.
    static const VRClipRenderSuite sSuite = {
        &GetAsyncReading,    &GetReadFormatCount, &GetReadFormat,    &GetFrameSizeCount,
        &GetFrameSize,       &IsPreviewFile,      &IsPrefetchWanted, &RenderFrame,
        &GetStreamFieldType, &GetDrawFormatCount, &GetDrawFormat,
    };
    return sSuite;
}

} // namespace ML
