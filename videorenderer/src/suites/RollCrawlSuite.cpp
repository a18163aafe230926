/*
 * Provides the roll/crawl suite table. One entry reports how a stream's roll or crawl compares
 * with its frame; the other draws one frame of it at a given time into a newly made frame, handed
 * back as a VROvPix. Both find the stream's IRollCrawl through ResolveRollCrawl and run their
 * bodies through Guarded, answering with VR suite status codes.
 */
#include "BE/RollCrawl.h"
#include "PluginSupport/SDKConversions.h"
#include "VF/OvPix.h"
#include "VF/VideoFrame.h"
#include "suites/ClipSuites.h"
#include "suites/SuiteGuard.h"

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;

// The roll/crawl interface of the stream named by inStreamID: that of its
// media, else that of its video source.
VRSuiteStatus ResolveRollCrawl(std::int32_t inStreamID,
                               QRT::InterfaceRef<BE::IRollCrawl>& outRollCrawl)
{
    QRT::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject> object;
    QRT::InterfaceRef<ISuiteVideoStream> stream;
    if (const VRSuiteStatus status = ResolveStreamObject(inStreamID, object, stream);
        status != VR_SUITE_OK)
        return status;
    const auto clip = object->GetClip();
    // A clip with no media, or media without IRollCrawl, falls back to the stream's video source;
    // only when both lack it does this answer VR_SUITE_ERROR_INVALID_ID.
    outRollCrawl = QRT::QueryRef<BE::IRollCrawl>(clip ? clip->GetMedia() : nullptr);
    if (!outRollCrawl)
        outRollCrawl = QRT::QueryRef<BE::IRollCrawl>(stream->GetVideoSource());
    return outRollCrawl ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
}

VRSuiteStatus GetRollCrawlFlags(std::int32_t inStreamID, std::uint32_t* outFlags)
{
    return Guarded(
        [&]
        {
            if (!outFlags)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            QRT::InterfaceRef<BE::IRollCrawl> rollCrawl;
            if (const VRSuiteStatus status = ResolveRollCrawl(inStreamID, rollCrawl);
                status != VR_SUITE_OK)
                return status;
            const BE::RollCrawlDescription& d = rollCrawl->GetRollCrawlDescription();
            // along is the block's size in the direction of motion (height for a roll, width for a
            // crawl), and across is the other size. A roll whose block is 1920 by 3000 in a 1920
            // by 1080 frame gives ROLL plus LONGER_THAN_FRAME, but not WIDER_THAN_FRAME, since
            // 1920 is not more than 1920.
            const std::int32_t along = d.mRoll ? d.mBlockHeight : d.mBlockWidth;
            const std::int32_t across = d.mRoll ? d.mBlockWidth : d.mBlockHeight;
            const std::int32_t frameAlong = d.mRoll ? d.mFrameHeight : d.mFrameWidth;
            const std::int32_t frameAcross = d.mRoll ? d.mFrameWidth : d.mFrameHeight;
            std::uint32_t flags = d.mRoll ? VR_ROLLCRAWL_ROLL : VR_ROLLCRAWL_CRAWL;
            if (along > frameAlong)
                flags |= VR_ROLLCRAWL_LONGER_THAN_FRAME;
            if (across > frameAcross)
                flags |= VR_ROLLCRAWL_WIDER_THAN_FRAME;
            *outFlags = flags;
            return VR_SUITE_OK;
        });
}

VRSuiteStatus DrawRollCrawlFrame(std::int32_t inStreamID, std::int32_t inWidth,
                                 std::int32_t inHeight, VROvPixelFormat inFormat,
                                 const VRTicks* inTime, std::int32_t inQuality,
                                 std::int32_t inRatioNumerator, std::int32_t inRatioDenominator,
                                 VROvPix* outFrame)
{
    return Guarded(
        [&]
        {
            // A missing pointer, a negative time, or a size or ratio term below 1 answers
            // VR_SUITE_ERROR_BAD_PARAMETER before any lookup.
            if (!outFrame || inRatioNumerator < 1 || inRatioDenominator < 1 || !inTime ||
                *inTime < 0 || inWidth < 1 || inHeight < 1)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            QRT::InterfaceRef<BE::IRollCrawl> rollCrawl;
            if (const VRSuiteStatus status = ResolveRollCrawl(inStreamID, rollCrawl);
                status != VR_SUITE_OK)
                return status;
            const mt::PixelFormat format = VF::SDKToBEPixelFormat(inFormat);
            const auto frame =
                format.IsValid()
                    ? VF::CreateVideoFrame(
                          format, static_cast<std::uint32_t>(inWidth),
                          static_cast<std::uint32_t>(inHeight),
                          mt::PixelAspectRatio(inRatioNumerator, inRatioDenominator), true, false)
                    : nullptr;
            // An SDK format with no valid counterpart and a frame that could not be made both end
            // here with VR_ROLLCRAWL_ERROR_CANNOT_DELIVER.
            if (!frame)
                return VR_ROLLCRAWL_ERROR_CANNOT_DELIVER;
            const auto quality = static_cast<mt::RenderQuality>(
                SDKToBEQuality(static_cast<std::uint32_t>(inQuality)));
            if (QRT::Failed(
                    rollCrawl->DrawRollCrawlFrame(SDKTicksToTickTime(*inTime), frame, quality)))
                return VR_SUITE_ERROR_FAILED;
            // *outFrame is written only on success; every error path leaves it as the caller set
            // it.
            VF::OvPix handle = VF::NewOvPixFromVideoFrame(frame);
            if (!handle)
                return VR_ROLLCRAWL_ERROR_CANNOT_DELIVER;
            *outFrame = reinterpret_cast<VROvPix>(handle);
            return VR_SUITE_OK;
        });
}

} // namespace

const VRRollCrawlSuite& GetRollCrawlSuite()
{
    // A function-local static, built once on the first call and returned by reference from then
    // on.
    static const VRRollCrawlSuite sSuite = {&GetRollCrawlFlags, &DrawRollCrawlFrame};
    return sSuite;
}

} // namespace ML
