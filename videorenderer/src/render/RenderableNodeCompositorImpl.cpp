// The compositor node and its producer.

#include "ML/RenderableNodeCompositorImpl.h"

#include "ML/CutlistRenderer.h"
#include "ML/IRenderableNodeIntrinsicParameterProvider.h"
#include "ML/RenderFlags.h"
#include "ML/RenderStatus.h"
#include "QRT/Allocated.h"
#include "QRT/Exception.h"
#include "QRT/Hash.h"
#include "VF/VideoFrameManipulators.h"
#include "graph/IRenderableNodeYUV420Planes.h"
#include "mvxcore/debug/Contract.h"
#include "render/VideoFrameCompositeUtilities.h"
#include "sources/FieldFilterSteps.h"

#include <algorithm>
#include <string_view>

namespace ML
{
namespace
{

// Mixed first into every non-empty compositor frame hash, so a compositor's hash cannot equal that
// of a producer hashing the same layer data without this prefix.
constexpr std::string_view kProducerHashText = "RenderableNodeCompositorProducer";
// The cutlist parameter that sets no track limit.
constexpr std::int64_t kNoTrackLimit = -1;

// Converts compositor time to a layer's own time by subtracting the input's offset from both field
// times. For example, offset 1000 with fields at 5000 and 5500 gives 4000 and 4500.
MF::FrameTime LayerTime(const MF::FrameTime& inTime, mvxmediatypes::TickTime inOffset)
{
    return MF::FrameTime(inTime.GetFirstFieldTime() - inOffset,
                         inTime.GetSecondFieldTime() - inOffset);
}

// The motion of both fields of inNode at inLayerTime; the identity for nodes
// that do not move.
void GetLayerMotion(const QRT::InterfaceRef<MF::IRenderableNode>& inNode,
                    const MF::FrameTime& inLayerTime, const CutlistRenderParams& inParams,
                    MotionRecord& outFirstField, MotionRecord& outSecondField)
{
    // Identity is set first, so nodes without the parameter provider, or a field the provider
    // leaves unwritten, draw unmoved.
    outFirstField = kIdentityMotionRecord;
    outSecondField = kIdentityMotionRecord;
    if (const auto motion = QRT::QueryRef<IRenderableNodeIntrinsicParameterProvider>(inNode))
    {
        motion->GetIntrinsicParameters(inLayerTime.GetFirstFieldTime(), inParams, outFirstField);
        motion->GetIntrinsicParameters(inLayerTime.GetSecondFieldTime(), inParams, outSecondField);
    }
}

// A record that draws a half-size frame as inRecord draws the full one.
MotionRecord ForHalfSize(MotionRecord inRecord)
{
    // A layer rendered at half size must be scaled twice as much to cover the same area. For
    // example, scale 0.4 from the full frame becomes 0.8 from the half-size one.
    inRecord.mScaleX *= 2.0f;
    inRecord.mScaleY *= 2.0f;
    return inRecord;
}

bool ReducesToHalf(const MotionRecord& inRecord)
{
    // No rotation, and both scales in (0, 0.5]: the layer covers at most half its size on screen,
    // so a half-size render has at least as many pixels as are drawn. Negative (mirroring) scales
    // never qualify.
    return inRecord.mRotation == 0.0 && inRecord.mScaleX > 0.0f && inRecord.mScaleX <= 0.5f &&
           inRecord.mScaleY > 0.0f && inRecord.mScaleY <= 0.5f;
}

} // namespace

bool DrawsAtHalfSize(const MotionRecord& inFirstField, const MotionRecord& inSecondField,
                     const CutlistRenderParams& inParams)
{
    // Medium quality or higher, whole progressive frames, even non-zero output dimensions (so
    // halving is exact), and both fields reduced to half or less. For example, 1920x1080 at scale
    // 0.4 renders the layer at 960x540 and draws it at 0.8.
    return inParams.mQuality >= static_cast<std::uint32_t>(mvxmediatypes::kRenderQuality_Medium) &&
           inParams.mSingleField == 0 &&
           !mvxmediatypes::IsInterlaced(
               static_cast<mvxmediatypes::FieldType>(inParams.mFieldType)) &&
           inParams.mWidth % 2 == 0 && inParams.mHeight % 2 == 0 && inParams.mWidth > 0 &&
           inParams.mHeight > 0 && ReducesToHalf(inFirstField) && ReducesToHalf(inSecondField);
}

CutlistRenderParams HalfSizeParams(const CutlistRenderParams& inParams)
{
    // Only the size and the two scale factors are halved; the full-frame size, pixel format and
    // everything else are copied unchanged.
    CutlistRenderParams params = inParams;
    params.mWidth /= 2;
    params.mHeight /= 2;
    params.mHorizontalScale /= 2.0;
    params.mVerticalScale /= 2.0;
    return params;
}

namespace
{

// Both fields at full opacity through the identity geometry.
bool IsDrawnAsItStands(const MotionRecord& inFirstField, const MotionRecord& inSecondField)
{
    return inFirstField.mOpacity == 1.0f && inSecondField.mOpacity == 1.0f &&
           SameGeometry(inFirstField, kIdentityMotionRecord) &&
           SameGeometry(inSecondField, kIdentityMotionRecord);
}

// Whether inNode, the bottom layer of a stack drawn with these records, is
// read as its media's 4:2:0 planes and converted straight into the composite
// (outMatrix601: the planes' matrix) rather than converted by its source and
// copied: a progressive 8-bit picture at quality 3 and up, the layer drawn as
// it stands. Below quality 5 the layers above are drawn into it; at quality 5
// the last layer of a stack for the output is drawn into it in linear light
// (CompositeLayerOntoEightBit), and other stacks decode it to float as they
// would the source's frame.
bool ReadsBottomAsPlanes(const QRT::InterfaceRef<MF::IRenderableNode>& inNode,
                         const MotionRecord& inFirstField, const MotionRecord& inSecondField,
                         const CutlistRenderParams& inParams, bool& outMatrix601)
{
    // Any of these rules out planes: low quality, single-field or interlaced output, an output
    // other than 8-bit straight BGRA, or a layer that is moved or faded. After that, the node
    // itself must offer the planes interface and agree for these parameters.
    if (inParams.mQuality < static_cast<std::uint32_t>(mvxmediatypes::kRenderQuality_Medium) ||
        inParams.mSingleField != 0 ||
        mvxmediatypes::IsInterlaced(static_cast<mvxmediatypes::FieldType>(inParams.mFieldType)) ||
        inParams.mPixelFormat != mvxmediatypes::kPixelFormat_BGRA_4444_8u ||
        !IsDrawnAsItStands(inFirstField, inSecondField))
        return false;
    const auto planes = QRT::QueryRef<IRenderableNodeYUV420Planes>(inNode);
    return planes && planes->DeliversYUV420Planes(inParams, outMatrix601);
}

CutlistRenderParams PlanesParams(const CutlistRenderParams& inParams)
{
    CutlistRenderParams params = inParams;
    // Only the pixel format changes, so the layer's producer is asked for planar 4:2:0 at the
    // output's size.
    params.mPixelFormat = mvxmediatypes::kPixelFormat_YUV_420_8u_Planar;
    return params;
}

// The parameters inLayer is rendered and hashed with.
CutlistRenderParams LayerParams(const CompositorProducer::Layer& inLayer,
                                const CutlistRenderParams& inParams)
{
    // Half size is checked first, so when both flags are set the layer is rendered at half size in
    // the output's format, not as planes.
    if (inLayer.mHalfSize)
        return HalfSizeParams(inParams);
    return inLayer.mYUV420Planes ? PlanesParams(inParams) : inParams;
}

} // namespace

// --- RenderableNodeCompositorImpl ------------------------------------------------------

QRT::InterfaceRef<RenderableNodeCompositorImpl> RenderableNodeCompositorImpl::Create()
{
    return QRT::Allocated<RenderableNodeCompositorImpl>::CreateInstance();
}

QRT::ImmutableString RenderableNodeCompositorImpl::GetNodeType() const
{
    return QRT::ImmutableString::CreateStatic("RenderableNodeCompositorImpl");
}

std::uint32_t RenderableNodeCompositorImpl::ComputeRenderFlags() const
{
    // Starts from the full compositor mask and ANDs in each input's flags, so a flag survives only
    // if every input has it; with no inputs the mask itself is returned. A null input throws
    // rather than being skipped.
    std::uint32_t flags = kRenderFlagMask_Compositor;
    for (const Input& input : GetInputs())
    {
        if (!input.first)
            throw QRT::NullInterfaceException();
        flags &= input.first->GetRenderFlags();
    }
    return flags;
}

QRT::InterfaceRef<MF::IRenderableNode> RenderableNodeCompositorImpl::GetSelfReference()
{
    return QRT::InterfaceRef<MF::IRenderableNode>(this);
}

void RenderableNodeCompositorImpl::AddTrackInput(
    const QRT::InterfaceRef<MF::IRenderableNode>& inNode, mvxmediatypes::TickTime inOffset,
    std::uint32_t inTrackIndex)
{
    // mTrackIndices stays parallel to the inputs only if every input comes through here;
    // GetLayerInputs checks the sizes whenever a track limit applies.
    AddInput(inNode, inOffset);
    mTrackIndices.push_back(inTrackIndex);
}

std::vector<std::size_t>
RenderableNodeCompositorImpl::GetLayerInputs(const CutlistRenderParams& inParams) const
{
    const std::vector<Input>& inputs = GetInputs();
    // The limit applies only when the cutlist parameter is not -1 and track indices were recorded.
    // Input i is then kept when its track index is at most the parameter: tracks 0, 1, 2 with
    // parameter 1 keep the first two. Any other negative parameter keeps none.
    const bool limited = inParams.mCutlistParameter != kNoTrackLimit && !mTrackIndices.empty();
    if (limited && inputs.size() != mTrackIndices.size())
        mvxcore::debug::ContractViolated(mvxcore::debug::ContractKind::kInput,
                                         "mInputs.size() == mTrackIndices.size()", __FILE__,
                                         __LINE__);
    std::vector<std::size_t> indices;
    for (std::size_t index = 0; index < inputs.size(); ++index)
        if (!limited ||
            static_cast<std::int64_t>(mTrackIndices[index]) <= inParams.mCutlistParameter)
            indices.push_back(index);
    return indices;
}

void RenderableNodeCompositorImpl::AddLayers(const MF::FrameTime& inTime,
                                             const CutlistRenderParams& inParams,
                                             CompositorProducer& ioProducer) const
{
    const std::vector<Input>& inputs = GetInputs();
    const std::vector<std::size_t> indices = GetLayerInputs(inParams);
    // i counts selected inputs, so the bottom layer is the first selected input, not necessarily
    // input 0.
    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        const auto& [node, offset] = inputs[indices[i]];
        const auto provider = QRT::QueryRef<IRenderableNodeProducerProvider>(node);
        // Inputs without a producer provider, like those whose provider gives no producer at 495,
        // add no layer, so mLayers can be shorter than the selection.
        if (!provider)
            continue;
        CompositorProducer::Layer layer;
        layer.mOffset = offset;
        const MF::FrameTime layerTime = LayerTime(inTime, offset);
        GetLayerMotion(node, layerTime, inParams, layer.mFirstFieldMotion,
                       layer.mSecondFieldMotion);
        // The half-size test uses the layer's real records; only afterwards are they doubled to
        // draw the half-size frame at the same place.
        layer.mHalfSize =
            DrawsAtHalfSize(layer.mFirstFieldMotion, layer.mSecondFieldMotion, inParams);
        if (layer.mHalfSize)
        {
            layer.mFirstFieldMotion = ForHalfSize(layer.mFirstFieldMotion);
            layer.mSecondFieldMotion = ForHalfSize(layer.mSecondFieldMotion);
        }
        // Only a bottom layer that others are drawn onto gains from planes
        // (the same rule as its read-ahead's).
        layer.mYUV420Planes =
            i == 0 && indices.size() > 1 &&
            ReadsBottomAsPlanes(node, layer.mFirstFieldMotion, layer.mSecondFieldMotion, inParams,
                                layer.mYUV420Matrix601);
        // The producer is created with the layer's own parameters (half size or planes).
        // ProduceFrame and GetFrameHash later rebuild the same parameters with LayerParams, so
        // what is rendered, hashed and read ahead agrees.
        provider->GetProducer(layer.mProducer, layerTime, LayerParams(layer, inParams));
        if (!layer.mProducer)
            continue;
        ioProducer.AddLayer(std::move(layer));
    }
}

CutlistRenderParams RenderableNodeCompositorImpl::GetInputPrefetchParams(
    const QRT::InterfaceRef<MF::IRenderableNode>& inNode, const MF::TickTimeRange& inInputRange,
    const CutlistRenderParams& inParams) const
{
    // The range's two ends stand in for the two field times. The result repeats AddLayers' choice
    // for this node, so read-aheads fetch frames in the size and format the layer will later ask
    // for.
    MotionRecord first, second;
    GetLayerMotion(inNode, MF::FrameTime(inInputRange.first, inInputRange.second), inParams, first,
                   second);
    if (DrawsAtHalfSize(first, second, inParams))
        return HalfSizeParams(inParams);
    const std::vector<std::size_t> indices = GetLayerInputs(inParams);
    bool matrix601 = false;
    // The bottom test mirrors AddLayers' i == 0 with more than one selected input: the node must
    // be the first selected input.
    const bool bottom = indices.size() > 1 && GetInputs()[indices.front()].first == inNode;
    return bottom && ReadsBottomAsPlanes(inNode, first, second, inParams, matrix601)
               ? PlanesParams(inParams)
               : inParams;
}

void RenderableNodeCompositorImpl::GetProducer(
    QRT::InterfaceRef<IRenderableNodeProducer>& outProducer, const MF::FrameTime& inTime,
    const CutlistRenderParams& inParams) const
{
    // A new producer on each call, carrying the node hash that GetFrameHash mixes in; its layers
    // are fixed by this time and these parameters.
    auto producer = QRT::Allocated<CompositorProducer>::CreateInstance(GetNodeHash());
    AddLayers(inTime, inParams, *producer);
    outProducer = QRT::InterfaceRef<IRenderableNodeProducer>(producer.Get());
}

void RenderableNodeCompositorImpl::GetStillRanges(mvxmediatypes::TickTime inStart,
                                                  mvxmediatypes::TickTime inEnd,
                                                  MF::TickTimeRangeList& ioRanges) const
{
    // Each input is asked in its own time and its answers are shifted back. For example, with
    // offset 100, a request for 1000–2000 asks 900–1900, and an answer of 950–1000 becomes
    // 1050–1100. Ranges from all inputs are appended, neither merged nor intersected.
    for (const auto& [node, offset] : GetInputs())
    {
        const auto provider = QRT::QueryRef<IRenderableNodeProducerProvider>(node);
        if (!provider)
            continue;
        MF::TickTimeRangeList ranges;
        provider->GetStillRanges(inStart - offset, inEnd - offset, ranges);
        for (const auto& [start, end] : ranges)
            ioRanges.emplace_back(start + offset, end + offset);
    }
}

void RenderableNodeCompositorImpl::GetSmartRenderTimes(
    mvxmediatypes::TickTime inStart, mvxmediatypes::TickTime inEnd,
    const mvxmediatypes::FrameRate& inFrameRate, bool inFlag,
    std::set<mvxmediatypes::TickTime>& ioTimes) const
{
    // Smart-render times pass through only for exactly one input; with none or several, ioTimes is
    // left unchanged.
    if (GetInputs().size() != 1)
        return;
    const auto& [node, offset] = GetInputs().front();
    const auto provider = QRT::QueryRef<IRenderableNodeProducerProvider>(node);
    if (!provider)
        return;
    // Asked in the input's time, answered in the compositor's, as the still ranges.
    std::set<mvxmediatypes::TickTime> times;
    provider->GetSmartRenderTimes(inStart - offset, inEnd - offset, inFrameRate, inFlag, times);
    for (const mvxmediatypes::TickTime time : times)
        ioTimes.insert(time + offset);
}

// --- CompositorProducer ----------------------------------------------------------------

CompositorProducer::CompositorProducer(const QRT::Guid& inNodeHash)
    : mNodeHash(inNodeHash)
{
}

namespace
{

bool IsDrawnAsItStands(const CompositorProducer::Layer& inLayer)
{
    return IsDrawnAsItStands(inLayer.mFirstFieldMotion, inLayer.mSecondFieldMotion);
}

} // namespace

QRT::Result CompositorProducer::CompositeLayers(const MF::FrameTime& inTime,
                                                const CutlistRenderParams& inParams,
                                                QRT::InterfaceRef<MF::IVideoFrame>& outFrame,
                                                std::size_t inLayerCount, bool inForOutput)
{
    QRT::InterfaceRef<MF::IVideoFrame> result;
    // inLayerCount caps how many layers are drawn, counted from the bottom; ProduceOutputFrame
    // passes SIZE_MAX to draw them all.
    const std::size_t count = std::min(inLayerCount, mLayers.size());
    for (std::size_t index = 0; index < count; ++index)
    {
        const Layer& layer = mLayers[index];
        // A lone layer drawn as it stands is the output itself.
        const auto output = inForOutput && count == 1 && IsDrawnAsItStands(layer)
                                ? QRT::QueryRef<IRenderableNodeOutputProducer>(layer.mProducer)
                                : QRT::InterfaceRef<IRenderableNodeOutputProducer>();
        QRT::InterfaceRef<MF::IVideoFrame> frame;
        const MF::FrameTime layerTime = LayerTime(inTime, layer.mOffset);
        const QRT::Result status =
            output ? output->ProduceOutputFrame(layerTime, inParams, frame)
                   : layer.mProducer->ProduceFrame(layerTime, LayerParams(layer, inParams), frame);
        if (QRT::Failed(status))
            return status;
        // A layer that yields no frame is skipped; if nothing was drawn yet, the next layer
        // becomes the bottom.
        if (!frame)
            continue;
        // The format is checked because a producer asked for planes may still deliver another
        // format; such a frame is used as it came.
        if (layer.mYUV420Planes &&
            frame->GetPixelFormat() == mvxmediatypes::kPixelFormat_YUV_420_8u_Planar)
        {
            // The planes become the composite's own frame: the layers above
            // are drawn into it, with no copy of a shared source frame.
            QRT::InterfaceRef<MF::IVideoFrame> converted;
            // The conversion uses the matrix found by ReadsBottomAsPlanes; if it fails, the whole
            // composite fails.
            const QRT::Result conversion = VF::VideoFrameManipulators::ConvertYUV420PlanesToBGRA(
                frame, layer.mYUV420Matrix601, converted);
            if (QRT::Failed(conversion))
                return conversion;
            frame = std::move(converted);
        }
        // A non-empty result means there is a lower frame to draw onto.
        if (result)
        {
            // The last layer of a stack whose result goes to the output, over
            // 8-bit layers below, is blended without float copies.
            if (inForOutput && index + 1 == count &&
                CompositesOntoEightBit(frame, result, inParams))
                result = CompositeLayerOntoEightBit(frame, layer.mFirstFieldMotion,
                                                    layer.mSecondFieldMotion, result, inParams);
            else
                result = CompositeLayer(frame, layer.mFirstFieldMotion, layer.mSecondFieldMotion,
                                        result, inParams);
        }
        else if (layer.mFirstFieldMotion.mOpacity == 1.0f &&
                 layer.mSecondFieldMotion.mOpacity == 1.0f)
            result =
                ApplyMotion(frame, layer.mFirstFieldMotion, layer.mSecondFieldMotion, inParams);
        else
            // The bottom layer keeps its opacity: a faded layer over nothing
            // stays faded. Without a lower frame no blend mode applies.
            result = CompositeLayer(frame, layer.mFirstFieldMotion, layer.mSecondFieldMotion, {},
                                    inParams);
        // A failed draw discards the composite rather than delivering part of it.
        if (!result)
            return kResult_RenderFailed;
    }
    // If every layer was skipped, the call succeeds with an empty frame, not black.
    outFrame = std::move(result);
    return QRT::kResult_Success;
}

QRT::Result CompositorProducer::ProduceFrame(const MF::FrameTime& inTime,
                                             const CutlistRenderParams& inParams,
                                             QRT::InterfaceRef<MF::IVideoFrame>& outFrame)
{
    // A compositor with no layers produces the cached black frame, whose key GetFrameHash also
    // returns in that case.
    if (mLayers.empty())
    {
        outFrame = CutlistRenderer::GetBlackFrame(inParams);
        return QRT::kResult_Success;
    }
    QRT::InterfaceRef<MF::IVideoFrame> result;
    const QRT::Result status = CompositeLayers(inTime, inParams, result);
    if (QRT::Failed(status))
        return status;
    outFrame = KeepNeededField(std::move(result), inParams);
    return QRT::kResult_Success;
}

QRT::Result CompositorProducer::ProduceOutputFrame(const MF::FrameTime& inTime,
                                                   const CutlistRenderParams& inParams,
                                                   QRT::InterfaceRef<MF::IVideoFrame>& outFrame)
{
    if (mLayers.empty())
        return ProduceFrame(inTime, inParams, outFrame);
    QRT::InterfaceRef<MF::IVideoFrame> result;
    // SIZE_MAX draws every layer, and the true flag enables the lone-layer output route and the
    // 8-bit blend for the top layer.
    const QRT::Result status = CompositeLayers(inTime, inParams, result, SIZE_MAX, true);
    if (QRT::Failed(status))
        return status;
    outFrame = KeepNeededField(std::move(result), inParams);
    return QRT::kResult_Success;
}

QRT::InterfaceRef<MF::IVideoFrame>
CompositorProducer::KeepNeededField(QRT::InterfaceRef<MF::IVideoFrame> inFrame,
                                    const CutlistRenderParams& inParams)
{
    QRT::InterfaceRef<MF::IVideoFrame> result = std::move(inFrame);
    if (result && inParams.mSingleField != 0)
    {
        // For example, mSingleField 2 with an upper-first frame gives true != false, so the second
        // rows are kept. mSingleField 1 with a lower-first frame also keeps the second rows, rows
        // 1, 3, 5. Progressive frames skip the deinterlace and are returned unchanged.
        const mvxmediatypes::FieldType fieldType = result->GetFieldType();
        // The needed field's rows: field 1 of an upper-first frame is rows 0,
        // 2, 4; of a lower-first frame rows 1, 3, 5.
        const bool keepSecondRows =
            (inParams.mSingleField == 2) != (fieldType != mvxmediatypes::kFieldType_UpperFirst);
        if (mvxmediatypes::IsInterlaced(fieldType))
            result = FieldFilterSteps::DeinterlaceKeepingField(result, inParams, keepSecondRows);
    }
    return result;
}

bool CompositorProducer::IsCheaperToRenderThanToRead() const
{
    // Every layer's producer must offer the cost interface and say yes; one without it makes the
    // answer false. With no layers the answer is true.
    for (const Layer& layer : mLayers)
    {
        const auto cost = QRT::QueryRef<IRenderableNodeFrameCost>(layer.mProducer);
        if (!cost || !cost->IsCheaperToRenderThanToRead())
            return false;
    }
    return true;
}

void CompositorProducer::GetFrameHash(QRT::Guid& outHash, const MF::FrameTime& inTime,
                                      const CutlistRenderParams& inParams)
{
    // The same black-frame key that ProduceFrame's black frame is cached under.
    if (mLayers.empty())
    {
        outHash = CutlistRenderer::GetBlackFrameHash(inParams);
        return;
    }
    static_assert(sizeof(inParams.mPixelAspectRatio) == 8 && sizeof(inParams.mPixelFormat) == 8);
    QRT::HashValue hash;
    // Layers are mixed in order, each as its two motion records and its producer's hash at the
    // layer's time and parameters, so reordering layers or changing a child's frame changes the
    // result. The node hash and the output parameters follow.
    QRT::MixHash::MixInString(hash, kProducerHashText);
    for (const Layer& layer : mLayers)
    {
        // The record has no padding (its layout is fixed): every byte is a field.
        QRT::MixHash::MixInData(hash, &layer.mFirstFieldMotion, sizeof(MotionRecord));
        QRT::MixHash::MixInData(hash, &layer.mSecondFieldMotion, sizeof(MotionRecord));
        QRT::Guid layerHash;
        layer.mProducer->GetFrameHash(layerHash, LayerTime(inTime, layer.mOffset),
                                      LayerParams(layer, inParams));
        QRT::MixHash::MixInGuid(hash, layerHash);
    }
    QRT::MixHash::MixInGuid(hash, mNodeHash);
    QRT::MixHash::MixInData(hash, &inParams.mPixelAspectRatio, sizeof(inParams.mPixelAspectRatio));
    QRT::MixHash::MixInValue(hash, inParams.mWidth);
    QRT::MixHash::MixInValue(hash, inParams.mHeight);
    QRT::MixHash::MixInValue(hash, inParams.mQuality);
    QRT::MixHash::MixInValue(hash, inParams.mSingleField);
    QRT::MixHash::MixInValue(hash, inParams.mSecondaryQuality);
    QRT::MixHash::MixInData(hash, &inParams.mPixelFormat, sizeof(inParams.mPixelFormat));
    outHash = QRT::HashValueToGuid(hash);
}

} // namespace ML
