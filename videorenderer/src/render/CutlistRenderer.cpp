/*
 * Turns a cutlist and a set of render parameters into a finished video frame.
 * GetProducerForCutlist finds the node at the requested time and asks it for a producer and a
 * local time. RenderFrameFromCutlist looks that producer's frame hash up in the shared frame
 * cache, renders on a miss, conforms the result to the requested pixel format and caches it. With
 * no producer, a black frame of the requested size and format stands in, cached under a hash of
 * just those parameters. ConformFrameToOutput, FrameAlreadyConformsToOutput and UseRequestedSize
 * decide whether a frame passes as it is or needs a converted copy. CollectCutlistPrefetches
 * gathers read-aheads for the node at the same time.
 */
#include "ML/CutlistRenderer.h"

#include "ML/IRenderableNodeOutputProducer.h"
#include "ML/IRenderableNodePrefetchProvider.h"
#include "ML/IRenderableNodeProducerProvider.h"
#include "QRT/Hash.h"
#include "QRT/Param.h"
#include "VF/SharedVideoFrameCache.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"
#include "render/FramePixels.h"

#include <cstring>

namespace ML
{

namespace
{

// A rectangle at the origin of the given size, the form in which frame bounds and full-frame rects
// are compared below.
QRT::ParamRect MakeRect(std::uint32_t inWidth, std::uint32_t inHeight)
{
    return QRT::ParamRect(0, 0, static_cast<std::int32_t>(inWidth),
                          static_cast<std::int32_t>(inHeight));
}

} // namespace

QRT::Result CutlistRenderer::GetProducerForCutlist(
    const QRT::InterfaceRef<MF::IRenderableCutlist>& inCutlist, const CutlistRenderParams& inParams,
    QRT::InterfaceRef<IRenderableNodeProducer>& outProducer, MF::FrameTime& outLocalFrameTime)
{
    QRT::InterfaceRef<MF::IRenderableNode> node;
    // localTime starts at the requested time, so it holds a defined value even if GetNodeAtTime
    // does not write it.
    MF::FrameTime localTime = inParams.GetFrameTime();
    const QRT::Result status = inCutlist->GetNodeAtTime(inParams.GetFrameTime(), node, localTime);
    if (QRT::Failed(status))
        return status;
    // Cleared before the provider lookup: no node, or a node without a producer provider, returns
    // success with an empty producer, which both RenderFrameFromCutlist and GetCutlistFrameHash
    // treat as a black frame.
    outProducer.Reset();
    outLocalFrameTime = localTime;
    if (node)
    {
        const auto provider = QRT::QueryRef<IRenderableNodeProducerProvider>(node);
        // GetProducer's outcome is not checked; outProducer may stay empty and then counts as
        // "nothing here".
        if (provider)
            provider->GetProducer(outProducer, localTime, inParams);
    }
    return QRT::kResult_Success;
}

QRT::InterfaceRef<MF::IVideoFrame> CutlistRenderer::RenderFrameFromCutlist(
    const QRT::InterfaceRef<IRenderableNodeProducer>& inProducer,
    const CutlistRenderParams& inParams, const MF::FrameTime& inLocalFrameTime,
    const std::vector<mvxmediatypes::PixelFormat>& inAcceptableFormats, bool inInsertIntoCache)
{
    // No producer means nothing in the cutlist at this time: the answer is the cached black frame
    // of the requested size and format.
    if (!inProducer)
        return GetBlackFrame(inParams);

    QRT::Guid hash;
    inProducer->GetFrameHash(hash, inLocalFrameTime, inParams);
    // A nil hash names no frame: it is neither looked up nor cached, so that
    // unrelated frames never meet under it.
    const bool hashed = hash != QRT::Guid();
    if (hashed)
    {
        const auto cached = VF::SharedVideoFrameCache::RetrieveFromCache(hash);
        if (cached)
            return ConformFrameToOutput(cached, inParams, inParams.mPixelFormat,
                                        inAcceptableFormats);
    }

    // The root producer's frame goes straight to the output.
    QRT::InterfaceRef<MF::IVideoFrame> produced;
    const auto output = QRT::QueryRef<IRenderableNodeOutputProducer>(inProducer);
    // Producers that also offer IRenderableNodeOutputProducer are asked for an output frame (the
    // compositor uses this to let a lone layer produce the output itself); others give their plain
    // frame. A failure returns an empty frame, not black.
    if (QRT::Failed(output ? output->ProduceOutputFrame(inLocalFrameTime, inParams, produced)
                           : inProducer->ProduceFrame(inLocalFrameTime, inParams, produced)))
        return {};
    // ConformFrameToOutput may hand back the produced frame itself when its format is already the
    // chosen one.
    auto conformed =
        ConformFrameToOutput(produced, inParams, inParams.mPixelFormat, inAcceptableFormats);
    // The conformed frame is what goes into the cache, under the producer's hash. MarkShared(1)
    // comes before insertion, as for black frames, and the render's own cache priority is used.
    if (conformed && inInsertIntoCache && hashed)
    {
        conformed->MarkShared(1);
        VF::SharedVideoFrameCache::InsertIntoCache(conformed, hash, inParams.mCachePriority);
    }
    return conformed;
}

// A black frame depends only on width, height, pixel aspect ratio and pixel format, so these plus
// a fixed prefix make its key. sizeof minus one leaves the prefix array's terminating character
// out.
QRT::Guid CutlistRenderer::GetBlackFrameHash(const CutlistRenderParams& inParams)
{
    // These fields are hashed as raw bytes; the asserts stop the build if their sizes change and
    // silently alter every black-frame key.
    static_assert(sizeof(inParams.mPixelAspectRatio) == 8, "two 32-bit terms");
    static_assert(sizeof(inParams.mPixelFormat) == 8, "one 64-bit value");
    QRT::HashValue hash;
    QRT::MixHash::MixInData(hash, kBlackFrameHashPrefix, sizeof(kBlackFrameHashPrefix) - 1);
    QRT::MixHash::MixInData(hash, &inParams.mWidth, sizeof(inParams.mWidth));
    QRT::MixHash::MixInData(hash, &inParams.mHeight, sizeof(inParams.mHeight));
    QRT::MixHash::MixInData(hash, &inParams.mPixelAspectRatio, sizeof(inParams.mPixelAspectRatio));
    QRT::MixHash::MixInData(hash, &inParams.mPixelFormat, sizeof(inParams.mPixelFormat));
    return QRT::HashValueToGuid(hash);
}

QRT::InterfaceRef<MF::IVideoFrame>
CutlistRenderer::GetBlackFrame(const CutlistRenderParams& inParams)
{
    // Black frames stay at the high priority whatever the render: there are
    // few of them and every render of their size asks for them again.
    const QRT::Guid hash = GetBlackFrameHash(inParams);
    // A hit skips allocation entirely; frames are created only on a miss.
    if (auto cached = VF::SharedVideoFrameCache::RetrieveFromCache(hash))
        return cached;
    auto frame = VF::CreateVideoFrame(inParams.mPixelFormat, inParams.mWidth, inParams.mHeight,
                                      inParams.mPixelAspectRatio, true, true);
    // Cleared memory is transparent black in RGB; in Y'CbCr it is a green
    // below black, so those frames are filled with transparent black instead.
    if (frame && inParams.mPixelFormat.IsYUV() &&
        QRT::Failed(VF::VideoFrameManipulators::FillWithColor(frame, 0x00000000u)))
        frame.Reset();
    if (frame)
    {
        frame->MarkShared(1);
        // Cached at high priority whatever inParams.mCachePriority says, unlike rendered frames.
        VF::SharedVideoFrameCache::InsertIntoCache(frame, hash, VF::kCachePriority_High);
    }
    return frame;
}

QRT::Result
CutlistRenderer::GetCutlistFrameHash(QRT::Guid& outHash,
                                     const QRT::InterfaceRef<MF::IRenderableCutlist>& inCutlist,
                                     const CutlistRenderParams& inParams)
{
    QRT::InterfaceRef<IRenderableNodeProducer> producer;
    MF::FrameTime localTime;
    // The same lookup as rendering, so the hash returned here is the key RenderFrameFromCutlist
    // would cache under, including the black-frame key when there is no producer.
    const QRT::Result status = GetProducerForCutlist(inCutlist, inParams, producer, localTime);
    if (QRT::Failed(status))
        return status;
    if (producer)
        producer->GetFrameHash(outHash, localTime, inParams);
    else
        outHash = GetBlackFrameHash(inParams);
    return QRT::kResult_Success;
}

QRT::InterfaceRef<MF::IVideoFrame> CutlistRenderer::ConformFrameToOutput(
    const QRT::InterfaceRef<MF::IVideoFrame>& inFrame, const CutlistRenderParams& inParams,
    mvxmediatypes::PixelFormat inPreferredFormat,
    const std::vector<mvxmediatypes::PixelFormat>& inAcceptableFormats)
{
    if (!inFrame)
        return {};
    // The preferred format is tried first, then the frame's own format and the acceptable list, at
    // the render's quality. When the choice is the frame's current format, the frame is returned
    // with no copy.
    const mvxmediatypes::PixelFormat target = mvxmediatypes::SelectNearestPixelFormat(
        std::vector<mvxmediatypes::PixelFormat>{inPreferredFormat}, inFrame->GetPixelFormat(),
        inAcceptableFormats, inParams.mQuality, true);
    if (target == inFrame->GetPixelFormat())
        return inFrame;

    const QRT::ParamRect bounds = inFrame->GetBounds();
    // The copy normally keeps the frame's own size and aspect ratio. When UseRequestedSize holds
    // (a full-size frame where a smaller output was asked), it is made at the requested size and
    // ratio instead.
    std::uint32_t width = static_cast<std::uint32_t>(bounds.Width());
    std::uint32_t height = static_cast<std::uint32_t>(bounds.Height());
    mvxmediatypes::PixelAspectRatio ratio = inFrame->GetPixelAspectRatio();
    if (UseRequestedSize(inFrame, inParams))
    {
        width = inParams.mWidth;
        height = inParams.mHeight;
        ratio = inParams.mPixelAspectRatio;
    }
    auto converted = VF::CreateVideoFrame(target, width, height, ratio, false, false);
    // If the allocation fails, the frame goes on unconverted rather than empty.
    if (!converted)
        return inFrame;
    // The field type is carried over so that the converted frame keeps the source's interlacing.
    converted->SetFieldType(inFrame->GetFieldType());
    // A pair of formats the pixel code cannot convert leaves the frame as it
    // came rather than delivering uninitialised pixels.
    if (QRT::Failed(ConvertFramePixels(inFrame, converted, inParams.mQuality)))
        return inFrame;
    return converted;
}

bool CutlistRenderer::FrameAlreadyConformsToOutput(
    const QRT::InterfaceRef<MF::IVideoFrame>& inFrame, const CutlistRenderParams& inParams)
{
    // The field type matters only at medium quality and above; below that, any field type passes
    // this step. For example, with a progressive request (0), mSingleField 1 and an upper-first
    // frame, oneFieldServes is true and the frame is still accepted.
    const auto frameFieldType = static_cast<std::uint32_t>(inFrame->GetFieldType());
    if (static_cast<std::int32_t>(inParams.mQuality) >=
            static_cast<std::int32_t>(mvxmediatypes::kRenderQuality_Medium) &&
        frameFieldType != inParams.mFieldType)
    {
        // Only one field is needed of an interlaced frame offered for a
        // progressive request: it still serves.
        const bool oneFieldServes =
            inParams.mSingleField != 0 && frameFieldType != 0 && inParams.mFieldType == 0;
        if (!oneFieldServes)
            return false;
    }
    std::uint32_t offsetX = 0;
    std::uint32_t offsetY = 0;
    inFrame->GetOriginOffset(offsetX, offsetY);
    // A frame drawn with an origin offset never conforms, whatever its size.
    if (offsetX != MF::kNoOriginOffset || offsetY != MF::kNoOriginOffset)
        return false;
    if (!(inFrame->GetPixelAspectRatio() == inParams.mPixelAspectRatio))
        return false;
    // An exact match with the requested size conforms. Otherwise the frame conforms only if its
    // full-frame rect equals the request's full-frame size.
    if (inFrame->GetBounds() == MakeRect(inParams.mWidth, inParams.mHeight))
        return true;
    return inFrame->HasFullFrame(0) &&
           inFrame->GetFullFrameRect() ==
               MakeRect(inParams.mFullFrameWidth, inParams.mFullFrameHeight);
}

bool CutlistRenderer::UseRequestedSize(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
                                       const CutlistRenderParams& inParams)
{
    // Only a frame that carries a full-frame rect can be rescaled to the request, and one already
    // at the requested size needs no rescale. For example, with a 1920x1080 full frame and a
    // 960x540 request, 1920x1080 bounds give true. For a horizontally halved format, 960x1080
    // bounds also give true (an odd full width is rounded down by the division).
    if (!inFrame->HasFullFrame(0))
        return false;
    const QRT::ParamRect bounds = inFrame->GetBounds();
    if (bounds == MakeRect(inParams.mWidth, inParams.mHeight))
        return false;
    if (bounds == MakeRect(inParams.mFullFrameWidth, inParams.mFullFrameHeight))
        return true;
    return inFrame->GetPixelFormat().IsHorizontallyHalved() &&
           bounds == MakeRect(inParams.mFullFrameWidth / 2, inParams.mFullFrameHeight);
}

QRT::Result CutlistRenderer::CollectCutlistPrefetches(
    const QRT::InterfaceRef<MF::IRenderableCutlist>& inCutlist, const CutlistRenderParams& inParams,
    RenderableNodePrefetchList& ioPrefetches)
{
    // A null cutlist is not an error: nothing is added to ioPrefetches.
    if (!inCutlist)
        return QRT::kResult_Success;
    QRT::InterfaceRef<MF::IRenderableNode> node;
    MF::FrameTime localTime = inParams.GetFrameTime();
    const QRT::Result status = inCutlist->GetNodeAtTime(inParams.GetFrameTime(), node, localTime);
    if (QRT::Failed(status))
        return status;
    // No node at this time: success, with the list unchanged.
    if (!node)
        return QRT::kResult_Success;
    const auto provider = QRT::QueryRef<IRenderableNodePrefetchProvider>(node);
    if (provider)
    {
        // The range runs from the earlier to the later field time, so that a
        // lower-field-first frame still gives a forward range.
        const MF::TickTimeRange range(localTime.GetTime(), localTime.GetLaterTime());
        provider->Prefetch(range, inParams, ioPrefetches);
    }
    return QRT::kResult_Success;
}

} // namespace ML
