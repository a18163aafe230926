#include "suites/LegacyVideoCallbacks.h"

#include "MF/RenderableCutlistProvider.h"
#include "ML/RenderFrame.h"
#include "ML/RenderStatus.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/ClassFactory.h"
#include "VF/OvPix.h"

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
    PluginVideoCallbacks* mBlock = nullptr;
    PluginRenderStreamFrameIntoImageFunction mRenderStreamFrameIntoImage = nullptr;
    PluginRenderSequenceFrameToNewImageFunction mRenderSequenceFrameToNewImage = nullptr;
    PluginGetStreamBoundsAndAspectFunction mGetStreamBoundsAndAspect = nullptr;
    PluginRenderStreamFrameToNewImageFunction mRenderStreamFrameToNewImage = nullptr;
};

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
    renderFrame->SetQuality(kRenderFrameDefaultQuality);
    return renderFrame;
}

// The catalogue formats of inCount SDK codes, in order; the first negative
// conversion status ends the list.
std::int32_t ConvertFormats(const std::uint32_t* inFormats, std::int32_t inCount,
                            PixelFormatList& outFormats)
{
    for (std::int32_t index = 0; index < inCount; ++index)
    {
        PixelFormatList one;
        const std::int32_t status =
            ConvertAndValidateForRenderSDKToBEPixelFormatList(inFormats[index], one);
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
    if (inRenderFrame.Render(inTime, inRate, inProvider, inFormats, true, kLegacyRenderPriority, 0,
                             frame, requestID) != kResult_Rendered ||
        !frame)
        return PLUGIN_VIDEO_FAILED;
    const VF::OvPix image = VF::NewOvPixFromVideoFrame(frame);
    if (image == nullptr)
        return PLUGIN_VIDEO_FAILED;
    *outImage = reinterpret_cast<PluginFrame>(image);
    return PLUGIN_VIDEO_OK;
}

bool IsValidAspect(std::int32_t inNumerator, std::int32_t inDenominator)
{
    return inNumerator > 0 && inDenominator > 0;
}

int32_t RenderStreamFrameIntoImage(int32_t, PluginFrame inImage, const PluginRect* inRect, int32_t,
                                   int32_t)
{
    if (inImage == nullptr || inRect == nullptr)
        return PLUGIN_VIDEO_BAD_ARGUMENT;
    return PLUGIN_VIDEO_NOT_USABLE;
}

int32_t GetStreamBoundsAndAspect(int32_t, PluginRect* outBounds, int32_t* outAspectNumerator,
                                 int32_t* outAspectDenominator)
{
    if (outBounds == nullptr || outAspectNumerator == nullptr || outAspectDenominator == nullptr)
        return PLUGIN_VIDEO_BAD_ARGUMENT;
    return PLUGIN_VIDEO_NOT_USABLE;
}

int32_t RenderStreamFrameToNewImage(int32_t, PluginFrame* outImage, const PluginRect* inRect,
                                    const uint32_t* inFormats, int32_t inFormatCount,
                                    int32_t inAspectNumerator, int32_t inAspectDenominator, int32_t)
{
    if (!IsValidAspect(inAspectNumerator, inAspectDenominator))
        return PLUGIN_VIDEO_BAD_ARGUMENT;
    if (inFormatCount <= 0)
        return PLUGIN_VIDEO_FAILED;
    if (outImage == nullptr || inRect == nullptr || inFormats == nullptr)
        return PLUGIN_VIDEO_BAD_ARGUMENT;
    return PLUGIN_VIDEO_NOT_USABLE;
}

int32_t RenderSequenceFrameToNewImage(int32_t inTimelineID, int32_t inTime, PluginFrame* outImage,
                                      const PluginRect* inRect, const uint32_t* inFormats,
                                      int32_t inFormatCount, int32_t inAspectNumerator,
                                      int32_t inAspectDenominator, int32_t inFlag)
{
    try
    {
        if (inTimelineID == 0 || inFormatCount <= 0)
            return PLUGIN_VIDEO_FAILED;
        if (!IsValidAspect(inAspectNumerator, inAspectDenominator) || outImage == nullptr ||
            inRect == nullptr || inFormats == nullptr)
            return PLUGIN_VIDEO_BAD_ARGUMENT;
        // The host keeps no active sequence to fall back on: an ID that names
        // no timeline, or a timeline without a sequence, has nothing to render.
        const auto timeline =
            QRT::QueryRef<ITimelineSuiteObject>(GetRefFromCallbackInstanceID(inTimelineID));
        const CutlistProviderRef provider = timeline ? timeline->GetCutlistProvider() : nullptr;
        if (!provider)
            return PLUGIN_VIDEO_FAILED;
        if (!QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(provider))
            return PLUGIN_VIDEO_NOT_USABLE;
        const mt::FrameRate rate = timeline->GetFrameRate();

        const QRT::InterfaceRef<IRenderFrame> renderFrame = NewRenderFrame(
            *inRect, mt::PixelAspectRatio(static_cast<std::uint32_t>(inAspectNumerator),
                                          static_cast<std::uint32_t>(inAspectDenominator)));
        if (!renderFrame)
            return PLUGIN_VIDEO_FAILED;
        // The flag asks for the main cutlist, rendered afresh (the frame cache
        // is not consulted first).
        renderFrame->SetRenderFlags(inFlag != 0 ? 0 : kRenderFrameDefaultRenderFlags);
        renderFrame->SetMainCutlistFlag(inFlag != 0);
        renderFrame->SetCutlistName(timeline->GetCutlistName());
        PixelFormatList formats;
        if (const std::int32_t status = ConvertFormats(inFormats, inFormatCount, formats);
            status < 0)
            return status;
        return RenderToNewImage(*renderFrame, LegacyTimeToTickTime(inTime, rate), rate, provider,
                                formats, outImage);
    }
    catch (...)
    {
        return PLUGIN_VIDEO_FAILED;
    }
}

} // namespace

TimeBaseRecord ConvertFrameRateToTDB(const mt::FrameRate& inRate)
{
    const std::int64_t ticksPerFrame = inRate.GetTicksPerFrame();
    if (ticksPerFrame <= 0)
        return {};
    const std::int64_t divisor = std::gcd(mt::kTicksPerSecond, ticksPerFrame);
    const std::int64_t sampleSize = ticksPerFrame / divisor;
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
    return mt::TickTime::FromFrame(inTime / timeBase.mSampleSize, inRate);
}

PluginVideoCallbacks GetLegacyVideoCallbacks()
{
    PluginVideoCallbacks block{};
    block.mRenderStreamFrameIntoImage = &RenderStreamFrameIntoImage;
    block.mRenderSequenceFrameToNewImage = &RenderSequenceFrameToNewImage;
    block.mGetStreamBoundsAndAspect = &GetStreamBoundsAndAspect;
    block.mRenderStreamFrameToNewImage = &RenderStreamFrameToNewImage;
    return block;
}

void InstallLegacyVideoCallbacks(const PluginSuites* inTable)
{
    if (inTable == nullptr || inTable->mVideoCallbacks == nullptr || sInstalled.mBlock != nullptr)
        return;
    PluginVideoCallbacks& block = *inTable->mVideoCallbacks;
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
    sInstalled = {};
}

} // namespace ML
