/*
 * Swaps four entries of a host's legacy video-callbacks block for this module's own functions, and
 * puts the saved entries back later. Each callback turns a stream or timeline ID into a cutlist
 * provider, turns the legacy time and SDK pixel formats into the catalogue's forms, and renders
 * through a new render-frame object. The result either goes into a new image handle for the caller
 * or is copied into the caller's image. The file-scope sInstalled is the only shared state:
 * InstallLegacyVideoCallbacks fills it, RemoveLegacyVideoCallbacks empties it, and a second
 * install does nothing until a remove has run.
 */
#include "suites/LegacyVideoCallbacks.h"

#include "MF/RenderableCutlistProvider.h"
#include "ML/RenderFrame.h"
#include "ML/RenderStatus.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/ClipSuiteObjects.h"
#include "PluginSupport/SDKConversions.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/ClassFactory.h"
#include "VF/OvPix.h"
#include "VF/SDKPixelFormat.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;

// Where an installed block's replaced entries are kept.
struct InstalledBlock
{
    // The block the callbacks were written into; while it is non-null the callbacks count as
    // installed, and InstallLegacyVideoCallbacks returns without touching anything.
    PluginVideoCallbacks* mBlock = nullptr;
    // The host's own entries as they were before installing, written back by
    // RemoveLegacyVideoCallbacks; any of them may be null if the host's block had none.
    PluginRenderStreamFrameIntoImageFunction mRenderStreamFrameIntoImage = nullptr;
    PluginRenderSequenceFrameToNewImageFunction mRenderSequenceFrameToNewImage = nullptr;
    PluginGetStreamBoundsAndAspectFunction mGetStreamBoundsAndAspect = nullptr;
    PluginRenderStreamFrameToNewImageFunction mRenderStreamFrameToNewImage = nullptr;
};

// Has no lock of its own, so install and remove depend on the caller to serialise them.
InstalledBlock sInstalled;

// A render-frame object of the class factory set up for inRect at inAspect
// and maximum quality; empty when the class factory makes none.
QRT::InterfaceRef<IRenderFrame> NewRenderFrame(const PluginRect& inRect,
                                               const mt::PixelAspectRatio& inAspect)
{
    auto renderFrame = QRT::CreateClassInstanceRef<IRenderFrame>(kRenderFrameClassID);
    if (!renderFrame)
        return {};
    renderFrame->SetOutputRect(
        QRT::ParamRect(inRect.mLeft, inRect.mTop, inRect.mRight, inRect.mBottom), inAspect);
    // Maximum quality is set on every render-frame object, whether it renders a stream or a
    // sequence.
    renderFrame->SetQuality(kRenderFrameDefaultQuality);
    return renderFrame;
}

// The catalogue formats of inCount SDK codes, in order; the first negative
// conversion status ends the list.
std::int32_t ConvertFormats(const std::uint32_t* inFormats, std::int32_t inCount,
                            PixelFormatList& outFormats)
{
    // An SDK code may convert to more than one catalogue format; they are appended in the order of
    // the codes. With inCount 0 the loop is skipped and the list comes back empty with
    // PLUGIN_VIDEO_OK, which is why every caller rejects a count of zero or less first.
    for (std::int32_t index = 0; index < inCount; ++index)
    {
        PixelFormatList one;
        const std::int32_t status =
            ConvertAndValidateForRenderSDKToBEPixelFormatList(inFormats[index], one);
        // On failure outFormats still holds the formats of the codes before this one; callers
        // return the status and drop the list.
        if (status < 0)
            return status;
        outFormats.insert(outFormats.end(), one.begin(), one.end());
    }
    return PLUGIN_VIDEO_OK;
}

// Renders inTime synchronously and hands the frame to the caller as a new
// image in outImage; PLUGIN_VIDEO_FAILED (outImage untouched) when no frame
// comes or it has no SDK format.
std::int32_t RenderToNewImage(IRenderFrame& inRenderFrame, mt::TickTime inTime,
                              const mt::FrameRate& inRate, const CutlistProviderRef& inProvider,
                              const PixelFormatList& inFormats, PluginFrame* outImage)
{
    VideoFrameRef frame;
    RenderRequestID requestID = 0;
    // Any result other than kResult_Rendered fails, and so does a rendered result whose frame is
    // empty. The request ID is not used after the call.
    if (inRenderFrame.Render(inTime, inRate, inProvider, inFormats, true, kLegacyRenderPriority, 0,
                             frame, requestID) != kResult_Rendered ||
        !frame)
        return PLUGIN_VIDEO_FAILED;
    // The new image wraps the rendered frame and is handed to the caller through outImage; no
    // image handle is made when the render fails.
    const VF::OvPix image = VF::NewOvPixFromVideoFrame(frame);
    if (image == nullptr)
        return PLUGIN_VIDEO_FAILED;
    *outImage = reinterpret_cast<PluginFrame>(image);
    return PLUGIN_VIDEO_OK;
}

bool IsValidAspect(std::int32_t inNumerator, std::int32_t inDenominator)
{
    // Both parts must be strictly positive, so the later casts of the aspect to std::uint32_t
    // never take in a negative value.
    return inNumerator > 0 && inDenominator > 0;
}

// The stream a stream ID names (through its stream suite object); empty
// when the ID names none.
QRT::InterfaceRef<ISuiteVideoStream> ResolveStream(std::int32_t inStreamID)
{
    // ID 0 is rejected before any lookup.
    if (inStreamID == 0)
        return {};
    const auto object = QRT::QueryRef<VideoStreamWithSequenceFieldTypeSuiteObject>(
        GetRefFromCallbackInstanceID(inStreamID));
    // An ID that resolves to an object of another type gives an empty query, and so an empty
    // stream.
    return object ? object->GetVideoStream() : nullptr;
}

// The stream's own pixel aspect ratio: its source's, else the one it renders
// at as a cutlist provider, else square.
mt::PixelAspectRatio StreamAspect(const QRT::InterfaceRef<ISuiteVideoStream>& inStream)
{
    if (const auto source = inStream->GetVideoSource())
        return source->GetPixelAspectRatio();
    // Reached only when the stream has no video source.
    if (const auto properties = QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(inStream))
        return properties->GetPixelAspectRatio();
    return mt::kPixelAspectRatio_Square;
}

// A stream that renders as a cutlist provider: the stream, the provider and
// the rate and time of a legacy time.
struct StreamRender
{
    QRT::InterfaceRef<ISuiteVideoStream> mStream;
    CutlistProviderRef mProvider;
    mt::FrameRate mRate;
    mt::TickTime mTime;
};

// False when the ID names no stream or the stream is no cutlist provider. A
// stream without a frame rate renders time zero at one frame per second.
bool ResolveStreamRender(std::int32_t inStreamID, std::int32_t inTime, StreamRender& outRender)
{
    outRender.mStream = ResolveStream(inStreamID);
    if (!outRender.mStream)
        return false;
    // The stream must offer both interfaces; with either one missing, callers answer
    // PLUGIN_VIDEO_NOT_USABLE.
    outRender.mProvider = QRT::QueryRef<MF::IRenderableCutlistProvider>(outRender.mStream);
    const auto properties =
        QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(outRender.mStream);
    if (!outRender.mProvider || !properties)
        return false;
    const mt::FrameRate rate = properties->GetFrameRate();
    // A zero or negative ticks-per-frame has no legacy time base, so the caller's time is ignored
    // rather than converted.
    if (rate.GetTicksPerFrame() <= 0)
    {
        outRender.mRate = mt::FrameRate::FromValue(1.0);
        outRender.mTime = mt::kTime_Zero;
        return true;
    }
    outRender.mRate = rate;
    // For example, at a time base of 30000/1001, an inTime of 5005 is frame 5, and mTime becomes
    // the start of frame 5.
    outRender.mTime = LegacyTimeToTickTime(inTime, rate);
    return true;
}

// Renders inRender's frame synchronously at inRect and inAspect, composited
// over nothing; PLUGIN_VIDEO_FAILED when no frame comes.
std::int32_t RenderStream(const StreamRender& inRender, const PluginRect& inRect,
                          const mt::PixelAspectRatio& inAspect, const PixelFormatList& inFormats,
                          VideoFrameRef& outFrame)
{
    const QRT::InterfaceRef<IRenderFrame> renderFrame = NewRenderFrame(inRect, inAspect);
    if (!renderFrame)
        return PLUGIN_VIDEO_FAILED;
    // Must follow NewRenderFrame, which leaves compositing at the object's default.
    renderFrame->SetCompositeOnBlack(false);
    RenderRequestID requestID = 0;
    if (renderFrame->Render(inRender.mTime, inRender.mRate, inRender.mProvider, inFormats, true,
                            kLegacyRenderPriority, 0, outFrame, requestID) != kResult_Rendered ||
        !outFrame)
        return PLUGIN_VIDEO_FAILED;
    return PLUGIN_VIDEO_OK;
}

// Bit 0 of RenderStreamFrameIntoImage's flags: render at the stream's own
// pixel aspect ratio rather than square.
constexpr int32_t kStreamFlag_OwnAspect = 1;

int32_t RenderStreamFrameIntoImage(int32_t inTime, PluginFrame inImage, const PluginRect* inRect,
                                   int32_t inFlags, int32_t inStreamID)
{
    try
    {
        // The flags are not checked; only bit 0 is read.
        if (inImage == nullptr || inRect == nullptr)
            return PLUGIN_VIDEO_BAD_ARGUMENT;
        StreamRender render;
        if (!ResolveStreamRender(inStreamID, inTime, render))
            return PLUGIN_VIDEO_NOT_USABLE;
        const mt::PixelAspectRatio aspect = (inFlags & kStreamFlag_OwnAspect) != 0
                                                ? StreamAspect(render.mStream)
                                                : mt::kPixelAspectRatio_Square;
        VideoFrameRef frame;
        // Renders into 8-bit BGRA only, whatever the target's own format; CopyRect then moves the
        // pixels into the target.
        if (const std::int32_t status =
                RenderStream(render, *inRect, aspect, {mt::kPixelFormat_BGRA_4444_8u}, frame);
            status != PLUGIN_VIDEO_OK)
            return status;
        // The caller's handle must map to a video frame; if it does not, the rendered frame is
        // dropped and the call answers PLUGIN_VIDEO_NOT_USABLE.
        const auto target = QRT::QueryRef<MF::IVideoFrame>(
            VF::GetOvPixHandFrameMapping(reinterpret_cast<VF::OvPix>(inImage)));
        if (!target)
            return PLUGIN_VIDEO_NOT_USABLE;
        // Copies the rendered frame's full bounds onto the target's full bounds, all channels, at
        // the same quality the render used.
        if (QRT::Failed(VF::VideoFrameManipulators::CopyRect(
                frame, frame->GetBounds(), target, target->GetBounds(),
                static_cast<mt::RenderQuality>(kRenderFrameDefaultQuality), VF::kCopyChannels_All)))
            return PLUGIN_VIDEO_FAILED;
        return PLUGIN_VIDEO_OK;
    }
    catch (...)
    {
        return PLUGIN_VIDEO_FAILED;
    }
}

int32_t GetStreamBoundsAndAspect(int32_t inStreamID, PluginRect* outBounds,
                                 int32_t* outAspectNumerator, int32_t* outAspectDenominator)
{
    try
    {
        if (outBounds == nullptr || outAspectNumerator == nullptr ||
            outAspectDenominator == nullptr)
            return PLUGIN_VIDEO_BAD_ARGUMENT;
        const auto stream = ResolveStream(inStreamID);
        if (!stream)
            return PLUGIN_VIDEO_NOT_USABLE;
        // The aspect parts are read as unsigned and cast to int32_t.
        const mt::PixelAspectRatio aspect = StreamAspect(stream);
        *outAspectNumerator = static_cast<int32_t>(aspect.GetNumerator());
        *outAspectDenominator = static_cast<int32_t>(aspect.GetDenominator());
        const QRT::ParamRect bounds = stream->GetBounds();
        *outBounds = {0, 0, bounds.Width(), bounds.Height()};
        return PLUGIN_VIDEO_OK;
    }
    catch (...)
    {
        return PLUGIN_VIDEO_FAILED;
    }
}

int32_t RenderStreamFrameToNewImage(int32_t inTime, PluginFrame* outImage, const PluginRect* inRect,
                                    const uint32_t* inFormats, int32_t inFormatCount,
                                    int32_t inAspectNumerator, int32_t inAspectDenominator,
                                    int32_t inStreamID)
{
    try
    {
        // The checks run in this order, so a bad aspect answers PLUGIN_VIDEO_BAD_ARGUMENT even
        // when the count is also bad. A count of zero or less with a good aspect answers
        // PLUGIN_VIDEO_FAILED, not BAD_ARGUMENT.
        if (!IsValidAspect(inAspectNumerator, inAspectDenominator))
            return PLUGIN_VIDEO_BAD_ARGUMENT;
        if (inFormatCount <= 0)
            return PLUGIN_VIDEO_FAILED;
        if (outImage == nullptr || inRect == nullptr || inFormats == nullptr)
            return PLUGIN_VIDEO_BAD_ARGUMENT;
        StreamRender render;
        if (!ResolveStreamRender(inStreamID, inTime, render))
            return PLUGIN_VIDEO_NOT_USABLE;
        PixelFormatList formats;
        // The stream is resolved before the formats are converted, so an unknown stream answers
        // PLUGIN_VIDEO_NOT_USABLE even when the format codes would fail.
        if (const std::int32_t status = ConvertFormats(inFormats, inFormatCount, formats);
            status < 0)
            return status;
        VideoFrameRef frame;
        if (const std::int32_t status =
                RenderStream(render, *inRect,
                             mt::PixelAspectRatio(static_cast<std::uint32_t>(inAspectNumerator),
                                                  static_cast<std::uint32_t>(inAspectDenominator)),
                             formats, frame);
            status != PLUGIN_VIDEO_OK)
            return status;
        // The same handoff as RenderToNewImage: outImage is written only once an image exists.
        const VF::OvPix image = VF::NewOvPixFromVideoFrame(frame);
        if (image == nullptr)
            return PLUGIN_VIDEO_FAILED;
        *outImage = reinterpret_cast<PluginFrame>(image);
        return PLUGIN_VIDEO_OK;
    }
    catch (...)
    {
        return PLUGIN_VIDEO_FAILED;
    }
}

int32_t RenderSequenceFrameToNewImage(int32_t inTimelineID, int32_t inTime, PluginFrame* outImage,
                                      const PluginRect* inRect, const uint32_t* inFormats,
                                      int32_t inFormatCount, int32_t inAspectNumerator,
                                      int32_t inAspectDenominator, int32_t inFlag)
{
    try
    {
        // A zero timeline ID and a count of zero or less both answer PLUGIN_VIDEO_FAILED, before
        // any argument is checked for BAD_ARGUMENT.
        if (inTimelineID == 0 || inFormatCount <= 0)
            return PLUGIN_VIDEO_FAILED;
        if (!IsValidAspect(inAspectNumerator, inAspectDenominator) || outImage == nullptr ||
            inRect == nullptr || inFormats == nullptr)
            return PLUGIN_VIDEO_BAD_ARGUMENT;
        // The host keeps no current sequence to fall back on: an ID that names
        // no timeline, a timeline without a sequence, or one that works for
        // the current sequence (a preview or a scope) has nothing to render.
        const auto timeline =
            QRT::QueryRef<ITimelineSuiteObject>(GetRefFromCallbackInstanceID(inTimelineID));
        const std::int32_t context =
            timeline ? timeline->GetCallingContext() : kTimelineContext_Sequence;
        const CutlistProviderRef provider = timeline &&
                                                    context != kTimelineContext_CurrentPreview &&
                                                    context != kTimelineContext_CurrentScope
                                                ? timeline->GetCutlistProvider()
                                                : nullptr;
        if (!provider)
            return PLUGIN_VIDEO_FAILED;
        // Unlike a missing provider, a provider without render properties answers
        // PLUGIN_VIDEO_NOT_USABLE.
        if (!QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(provider))
            return PLUGIN_VIDEO_NOT_USABLE;
        const mt::FrameRate rate = timeline->GetFrameRate();
        // -1 for every context but importer. For an importer, 0 asks for its own track, and a
        // positive value names the track that is rendered.
        const std::int32_t importerTrack =
            context == kTimelineContext_Importer ? timeline->GetImporterTrackIndex() : -1;
        if (importerTrack == 0)
        {
            // An importer asking for its own track would render itself: it
            // gets an empty picture of the size it asked for.
            const VideoFrameRef empty = VF::CreateVideoFrame(
                VF::SDKToBEPixelFormat(inFormats[0]),
                static_cast<std::uint32_t>(std::max(inRect->mRight - inRect->mLeft, 0)),
                static_cast<std::uint32_t>(std::max(inRect->mBottom - inRect->mTop, 0)),
                mt::PixelAspectRatio(static_cast<std::uint32_t>(inAspectNumerator),
                                     static_cast<std::uint32_t>(inAspectDenominator)),
                true, false);
            // Width and height are clamped at zero, so an inverted rect (left 10, right 4) gives a
            // width of 0. The format comes from the first SDK code alone and does not go through
            // ConvertFormats.
            const VF::OvPix image = empty ? VF::NewOvPixFromVideoFrame(empty) : nullptr;
            if (image == nullptr)
                return PLUGIN_VIDEO_FAILED;
            *outImage = reinterpret_cast<PluginFrame>(image);
            return PLUGIN_VIDEO_OK;
        }

        const QRT::InterfaceRef<IRenderFrame> renderFrame = NewRenderFrame(
            *inRect, mt::PixelAspectRatio(static_cast<std::uint32_t>(inAspectNumerator),
                                          static_cast<std::uint32_t>(inAspectDenominator)));
        if (!renderFrame)
            return PLUGIN_VIDEO_FAILED;
        // The flag asks for the main cutlist, rendered afresh (the frame cache
        // is not consulted first).
        renderFrame->SetRenderFlags(inFlag != 0 ? 0 : kRenderFrameDefaultRenderFlags);
        renderFrame->SetMainCutlistFlag(inFlag != 0);
        // Name, flags and parameter are all set before the render; the formats are converted only
        // after the flags are set.
        renderFrame->SetCutlistName(timeline->GetCutlistName());
        PixelFormatList formats;
        if (const std::int32_t status = ConvertFormats(inFormats, inFormatCount, formats);
            status < 0)
            return status;
        // The track is passed one lower, so importer track 1 renders cutlist parameter 0.
        if (importerTrack > 0)
            renderFrame->SetCutlistParameter(importerTrack - 1);
        // A render may run plug-ins that change the context; it is put back.
        const std::int32_t rendering = timeline->GetCallingContext();
        const std::int32_t status = RenderToNewImage(
            *renderFrame, LegacyTimeToTickTime(inTime, rate), rate, provider, formats, outImage);
        // The context read just before the render is written back whatever status the render
        // returned.
        timeline->SetCallingContext(rendering);
        return status;
    }
    catch (...)
    {
        return PLUGIN_VIDEO_FAILED;
    }
}

} // namespace

// Gives the frame duration as a reduced fraction of a second: a frame of 1001 units of 1/30000 s
// comes out as mRate 30000 and mSampleSize 1001. Dividing both ticks-per-second and
// ticks-per-frame by their gcd keeps the fraction exact.
TimeBaseRecord ConvertFrameRateToTDB(const mt::FrameRate& inRate)
{
    const std::int64_t ticksPerFrame = inRate.GetTicksPerFrame();
    if (ticksPerFrame <= 0)
        return {};
    const std::int64_t divisor = std::gcd(mt::kTicksPerSecond, ticksPerFrame);
    const std::int64_t sampleSize = ticksPerFrame / divisor;
    // Only the sample size is checked against the int32 range; when it is too large, the result is
    // all zeros, like a rate with no ticks.
    if (sampleSize > std::numeric_limits<std::int32_t>::max())
        return {};
    return {static_cast<std::int32_t>(mt::kTicksPerSecond / divisor),
            static_cast<std::int32_t>(sampleSize)};
}

mt::TickTime LegacyTimeToTickTime(std::int32_t inTime, const mt::FrameRate& inRate)
{
    const TimeBaseRecord timeBase = ConvertFrameRateToTDB(inRate);
    if (timeBase.mSampleSize < 1)
        return mt::kTime_Zero;
    // Integer division truncates: at a sample size of 1001, inTime 2500 is frame 2 and inTime 1000
    // is frame 0.
    return mt::TickTime::FromFrame(inTime / timeBase.mSampleSize, inRate);
}

PluginVideoCallbacks GetLegacyVideoCallbacks()
{
    // Value-initialised, so every entry not set below stays null.
    PluginVideoCallbacks block{};
    block.mRenderStreamFrameIntoImage = &RenderStreamFrameIntoImage;
    block.mRenderSequenceFrameToNewImage = &RenderSequenceFrameToNewImage;
    block.mGetStreamBoundsAndAspect = &GetStreamBoundsAndAspect;
    block.mRenderStreamFrameToNewImage = &RenderStreamFrameToNewImage;
    return block;
}

void InstallLegacyVideoCallbacks(const PluginSuites* inTable)
{
    // Both the table and its block must exist, and nothing may be installed yet; otherwise the
    // call returns without a change.
    if (inTable == nullptr || inTable->mVideoCallbacks == nullptr || sInstalled.mBlock != nullptr)
        return;
    PluginVideoCallbacks& block = *inTable->mVideoCallbacks;
    // The host's entries are saved before they are overwritten, so the remove step can put them
    // back.
    sInstalled = {&block, block.mRenderStreamFrameIntoImage, block.mRenderSequenceFrameToNewImage,
                  block.mGetStreamBoundsAndAspect, block.mRenderStreamFrameToNewImage};
    const PluginVideoCallbacks ours = GetLegacyVideoCallbacks();
    block.mRenderStreamFrameIntoImage = ours.mRenderStreamFrameIntoImage;
    block.mRenderSequenceFrameToNewImage = ours.mRenderSequenceFrameToNewImage;
    block.mGetStreamBoundsAndAspect = ours.mGetStreamBoundsAndAspect;
    block.mRenderStreamFrameToNewImage = ours.mRenderStreamFrameToNewImage;
}

void RemoveLegacyVideoCallbacks()
{
    if (sInstalled.mBlock == nullptr)
        return;
    PluginVideoCallbacks& block = *sInstalled.mBlock;
    block.mRenderStreamFrameIntoImage = sInstalled.mRenderStreamFrameIntoImage;
    block.mRenderSequenceFrameToNewImage = sInstalled.mRenderSequenceFrameToNewImage;
    block.mGetStreamBoundsAndAspect = sInstalled.mGetStreamBoundsAndAspect;
    block.mRenderStreamFrameToNewImage = sInstalled.mRenderStreamFrameToNewImage;
    // Clearing the record lets a later InstallLegacyVideoCallbacks run again.
    sInstalled = {};
}

} // namespace ML
