// MediaNodeProducer: renders one request of a media node through the node's
// source chain, or its placeholder, and names the frame's hash.

#include "ML/CutlistRenderer.h"
#include "ML/IRenderableNodeFrameCost.h"
#include "ML/IRenderableNodePrefetchProvider.h"
#include "ML/StaticImageFactory.h"
#include "QRT/Allocated.h"
#include "QRT/Hash.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"
#include "graph/RenderableNodeMediaImpl.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ML
{
namespace
{

using mvxmediatypes::TickTime;

// Mixed in before anything else, so that a hash built here from the same node hash, times and
// request cannot equal one from a producer that starts from a different text.
constexpr std::string_view kFrameHashText = "MediaNode frame hash";

// Gives the width a pixel covers per unit of height, e.g. 4/3 gives 1.333. A zero numerator or
// denominator counts as square pixels (1.0), so MediaSourceParams neither divides by zero nor
// scales a width to zero because of an unset ratio.
double RatioOf(mvxmediatypes::PixelAspectRatio inRatio)
{
    if (inRatio.GetNumerator() == 0 || inRatio.GetDenominator() == 0)
        return 1.0;
    return static_cast<double>(inRatio.GetNumerator()) / inRatio.GetDenominator();
}

// Rounds to the nearest whole pixel and never gives less than 1, so a very small scale still asks
// for a 1-pixel frame: 0.4 gives 1, 719.6 gives 720.
std::uint32_t Pixels(double inValue)
{
    return static_cast<std::uint32_t>(std::max(1.0, std::round(inValue)));
}

// Made per request by RenderableNodeMediaImpl::GetProducer; used by one
// thread at a time. Holds the node's render state (its source chain is
// shared with the node's other producers), never the node itself.
class MediaNodeProducer
    : public QRT::Implements<IRenderableNodeProducer, IRenderableNodePrefetchProvider,
                             IRenderableNodeFrameCost>
{
public:
    // Taken from the render state as it is; the producer does no cost check of its own.
    bool IsCheaperToRenderThanToRead() const override { return mState.mCheapToRender; }

    // inFixedTime is valid only for a frame hold; MapTime, the field type in ProduceFrame and the
    // hash all change when it is.
    MediaNodeProducer(const MediaNodeRenderState& inState, const QRT::Guid& inNodeHash,
                      TickTime inFixedTime)
        : mState(inState)
        , mNodeHash(inNodeHash)
        , mFixedTime(inFixedTime)
    {
    }

    // Maps the request into media time, works out the size the source renders at, lets the source
    // conform the time, renders, then sets the field type and resizes a full-frame rendering. A
    // source that gives no frame ends in success with an empty outFrame.
    QRT::Result ProduceFrame(const MF::FrameTime& inTime, const CutlistRenderParams& inParams,
                             QRT::InterfaceRef<MF::IVideoFrame>& outFrame) override
    {
        // Each early return then leaves outFrame empty unless a placeholder was set.
        outFrame.Reset();
        const MF::FrameTime mapped = MapTime(inTime);
        CutlistRenderParams sourceParams = SourceParams(inParams, mapped);
        // No source chain: a black frame or an offline or pending picture is sent instead.
        if (!mState.mSource)
            return ProducePlaceholder(inParams, sourceParams, outFrame);

        // The source may move the time, for example to one of its own frames; the params then
        // carry the same conformed time, so RenderFrame sees one time in both arguments.
        MF::FrameTime conformed;
        mState.mSource->ConformFrameTime(mapped, sourceParams, conformed);
        sourceParams.SetFrameTime(conformed);
        QRT::InterfaceRef<MF::IVideoFrame> frame;
        mState.mSource->RenderFrame(conformed, sourceParams, frame);
        if (!frame)
            return QRT::kResult_Success;

        const auto quality = static_cast<mvxmediatypes::RenderQuality>(inParams.mQuality);
        // A still or a frame hold shows one picture, so it is marked progressive; otherwise the
        // frame takes the field order of the mapped time.
        const mvxmediatypes::FieldType wanted = mState.mStill || mFixedTime.IsValid()
                                                    ? mvxmediatypes::kFieldType_Progressive
                                                    : mapped.GetFieldOrder();
        if (frame->GetFieldType() != wanted)
        {
            // The field type is set on the frame MakeWriteableVideoFrame returns, not on the
            // rendered one, which may be held elsewhere.
            frame = VF::MakeWriteableVideoFrame(frame, quality);
            frame->SetFieldType(wanted);
        }
        // A full-frame rendering (a nested sequence at its own size) is
        // brought to the size the media plays at.
        if (CutlistRenderer::UseRequestedSize(frame, sourceParams) &&
            !CutlistRenderer::UseRequestedSize(frame, inParams))
        {
            // sourceParams holds the size the media plays at (from MediaSourceParams), so the copy
            // below brings the full-frame rendering to that size, keeping fields apart for
            // interlaced frames.
            QRT::InterfaceRef<MF::IVideoFrame> sized = VF::CreateVideoFrame(
                frame->GetPixelFormat(), sourceParams.mWidth, sourceParams.mHeight,
                sourceParams.mPixelAspectRatio, false, false);
            if (!sized)
                return VF::kResult_OutOfFrameMemory;
            sized->SetFieldType(frame->GetFieldType());
            const QRT::Result copied = VF::VideoFrameManipulators::CopyFrameWithFields(
                frame, sized, quality, mvxmediatypes::IsInterlaced(frame->GetFieldType()) ? 1 : 0);
            if (QRT::Failed(copied))
                return copied;
            frame = sized;
        }
        outFrame = std::move(frame);
        return QRT::kResult_Success;
    }

    // Two calls with the same node, mapped time, request size, scale, quality, format and source
    // state give the same GUID, which lets a cache share the frame between requests.
    void GetFrameHash(QRT::Guid& outHash, const MF::FrameTime& inTime,
                      const CutlistRenderParams& inParams) override
    {
        QRT::HashValue hash;
        QRT::MixHash::MixInString(hash, kFrameHashText);
        QRT::MixHash::MixInGuid(hash, mNodeHash);
        // A still leaves the time out, so every time of it shares one hash and one cached frame.
        if (!mState.mStill)
        {
            const MF::FrameTime mapped = MapTime(inTime);
            // Both field times go in, so an interlaced request and a progressive one at the same
            // time hash apart.
            QRT::MixHash::MixInValue(hash, mapped.GetSecondFieldTime().GetTicks());
            QRT::MixHash::MixInValue(hash, mapped.GetFirstFieldTime().GetTicks());
        }
        QRT::MixHash::MixInValue(hash, inParams.mWidth);
        QRT::MixHash::MixInValue(hash, inParams.mHeight);
        QRT::MixHash::MixInValue(hash, inParams.mPixelAspectRatio.GetNumerator());
        QRT::MixHash::MixInValue(hash, inParams.mPixelAspectRatio.GetDenominator());
        QRT::MixHash::MixInValue(hash, inParams.mHorizontalScale);
        QRT::MixHash::MixInValue(hash, inParams.mVerticalScale);
        QRT::MixHash::MixInValue(hash, inParams.mQuality);
        QRT::MixHash::MixInValue(hash, inParams.mSecondaryQuality);
        QRT::MixHash::MixInValue(hash, inParams.mPixelFormat.GetValue());
        // The deinterlace setting only changes the picture of a frame hold, so it is mixed in as 0
        // for anything else.
        const bool holdDeinterlace = mFixedTime.IsValid() && mState.mFrameHoldDeinterlace;
        QRT::MixHash::MixInValue(hash, static_cast<std::uint8_t>(holdDeinterlace ? 1 : 0));
        // A node with and without its source chain hashes apart, so a placeholder is never taken
        // for the real picture.
        QRT::MixHash::MixInValue(hash, static_cast<std::uint8_t>(mState.mSource ? 1 : 0));
        for (const QRT::Guid& material : mState.mMaterialHashes)
            QRT::MixHash::MixInGuid(hash, material);
        // The content key at the mapped time makes the hash follow a synthetic source's picture as
        // it changes over time.
        if (mState.mSyntheticSource)
            QRT::MixHash::MixInGuid(
                hash, mState.mSyntheticSource->GetContentKey(MapTime(inTime).GetTime()));
        outHash = QRT::HashValueToGuid(hash);
    }

    // Does the same mapping, sizing and conforming as ProduceFrame, so what the source collects
    // matches what a render of the range will ask it for. Without a source nothing is added.
    void Prefetch(const MF::TickTimeRange& inRange, const CutlistRenderParams& inParams,
                  RenderableNodePrefetchList& ioPrefetches) const override
    {
        if (!mState.mSource)
            return;
        const MF::FrameTime mapped = MapTime(MF::FrameTime(inRange.first, inRange.second));
        CutlistRenderParams sourceParams = SourceParams(inParams, mapped);
        MF::FrameTime conformed;
        mState.mSource->ConformFrameTime(mapped, sourceParams, conformed);
        sourceParams.SetFrameTime(conformed);
        mState.mSource->CollectPrefetches(conformed, sourceParams, ioPrefetches);
    }

protected:
    ~MediaNodeProducer() = default;

private:
    // A frame hold gives the fixed time for both fields; otherwise both fields move by the time
    // origin, e.g. origin 100 ticks and a request at 40 give 140.
    MF::FrameTime MapTime(const MF::FrameTime& inTime) const
    {
        if (mFixedTime.IsValid())
            return MF::FrameTime(mFixedTime);
        return MF::FrameTime(inTime.GetFirstFieldTime() + mState.mTimeOrigin,
                             inTime.GetSecondFieldTime() + mState.mTimeOrigin);
    }

    // The request as the source chain sees it, at media time.
    CutlistRenderParams SourceParams(const CutlistRenderParams& inParams,
                                     const MF::FrameTime& inMapped) const
    {
        // Size and full-frame fields come from MediaSourceParams; only the frame time is added
        // here.
        CutlistRenderParams params = MediaSourceParams(mState, inParams);
        params.SetFrameTime(inMapped);
        return params;
    }

    // Black wins when mBlack is set; otherwise the offline picture is chosen over the pending one,
    // and a node with neither fails with NotFound.
    QRT::Result ProducePlaceholder(const CutlistRenderParams& inParams,
                                   const CutlistRenderParams& inSourceParams,
                                   QRT::InterfaceRef<MF::IVideoFrame>& outFrame) const
    {
        if (mState.mBlack)
        {
            outFrame = CutlistRenderer::GetBlackFrame(inParams);
            return QRT::kResult_Success;
        }
        if (!mState.mOfflinePicture && !mState.mPendingPicture)
            return QRT::kResult_NotFound;
        // The picture is drawn at the size the media would play at, with the request's pixel
        // aspect ratio and quality.
        outFrame = StaticImageFactory::LoadImageW(
            mState.mOfflinePicture ? kStaticImage_MediaOffline : kStaticImage_MediaPending,
            static_cast<std::int32_t>(inSourceParams.mWidth),
            static_cast<std::int32_t>(inSourceParams.mHeight),
            mvxmediatypes::kPixelFormat_BGRA_4444_8u, inParams.mPixelAspectRatio,
            static_cast<mvxmediatypes::RenderQuality>(inParams.mQuality));
        return QRT::kResult_Success;
    }

    const MediaNodeRenderState mState;
    const QRT::Guid mNodeHash;
    // Valid for a frame hold: the media time every frame shows.
    const TickTime mFixedTime;
};

} // namespace

// The request's frame size becomes the media's own size in the request's pixels, fitted to the
// request's full frame when the media scales to frame. E.g. media 1440x1080 with ratio 4/3 and a
// square-pixel request gives 1920x1080; with a 1280x720 full frame the fit is 0.667, giving
// 1280x720; a scale of 0.5 then asks for 640x360.
CutlistRenderParams MediaSourceParams(const MediaNodeRenderState& inState,
                                      const CutlistRenderParams& inParams)
{
    CutlistRenderParams params = inParams;
    const double nativeWidth =
        inState.mWidth * RatioOf(inState.mPixelAspectRatio) / RatioOf(inParams.mPixelAspectRatio);
    const double nativeHeight = inState.mHeight;
    double fullWidth = nativeWidth;
    double fullHeight = nativeHeight;
    // The smaller of the two ratios is used, so the whole picture fits inside the full frame with
    // its shape kept; without a full frame size the media keeps its own size.
    if (inState.mScaleToFrame && inParams.mFullFrameWidth > 0 && inParams.mFullFrameHeight > 0)
    {
        const double fit = std::min(inParams.mFullFrameWidth / nativeWidth,
                                    inParams.mFullFrameHeight / nativeHeight);
        fullWidth *= fit;
        fullHeight *= fit;
    }
    params.mFullFrameWidth = Pixels(fullWidth);
    params.mFullFrameHeight = Pixels(fullHeight);
    // The widths above are already in the request's pixels, so the full frame takes the request's
    // ratio.
    params.mFullFramePixelAspectRatio = inParams.mPixelAspectRatio;
    params.mWidth = Pixels(fullWidth * inParams.mHorizontalScale);
    params.mHeight = Pixels(fullHeight * inParams.mVerticalScale);
    return params;
}

// Every call makes a new producer holding its own copy of the render state.
QRT::InterfaceRef<IRenderableNodeProducer>
CreateMediaNodeProducer(const MediaNodeRenderState& inState, const QRT::Guid& inNodeHash,
                        mvxmediatypes::TickTime inFixedTime)
{
    return QRT::Allocated<MediaNodeProducer>::Create<IRenderableNodeProducer>(inState, inNodeHash,
                                                                              inFixedTime);
}

} // namespace ML
