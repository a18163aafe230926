// The clip node: its keys, time transform, flags, producers and intrinsic
// motion.

#include "graph/RenderableNodeClipImpl.h"

#include "ML/IRenderableNodeOperatorProvider.h"
#include "ML/RenderFlags.h"
#include "QRT/Allocated.h"
#include "QRT/Exception.h"
#include "QRT/Hash.h"
#include "graph/ClipTimeTransforms.h"
#include "graph/RenderableNodeMediaImpl.h"
#include "graph/RenderableNodeSubtreeImpl.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ML
{
namespace
{

using mvxmediatypes::TickTime;

// Shorthand for the property keys the constructor writes, each from a string literal.
QRT::ImmutableString Key(const char* inName)
{
    return QRT::ImmutableString::CreateStatic(inName);
}

// One operator per operator node, made for the request, each with the
// renderers of the layers it reads.
void MakeOperators(const std::vector<QRT::InterfaceRef<MF::IRenderableNode>>& inNodes,
                   std::size_t inFirst, std::size_t inCount, const MF::FrameTime& inTime,
                   const CutlistRenderParams& inParams, ClipProducerSetup& ioSetup)
{
    // Walks [inFirst, inFirst + inCount) of inNodes with no bound check of its own: GetProducer
    // passes the full operator count, and GetProducerForOperatorsWithFixedInput checks the range
    // before calling. Nodes without the provider interface, or whose provider makes no operator,
    // are skipped with nothing pushed, so the setup can hold fewer operators than the clip has.
    for (std::size_t i = inFirst; i < inFirst + inCount; ++i)
    {
        const auto provider = QRT::QueryRef<IRenderableNodeOperatorProvider>(inNodes[i]);
        if (!provider)
            continue;
        QRT::InterfaceRef<IRenderableNodeOperator> made;
        provider->CreateOperator(made, inTime, inParams);
        if (!made)
            continue;
        ioSetup.mOperators.push_back(std::move(made));
        // Pushed only together with an operator, so mLayerInputs stays parallel to mOperators:
        // entry k holds the layers that the k-th operator actually made reads.
        ioSetup.mLayerInputs.push_back(CreateLayerInputs(*inNodes[i], inParams));
    }
}

} // namespace

RenderableNodeClipImpl::RenderableNodeClipImpl(const ClipNodeSetup& inSetup)
{
    // Both are dereferenced right below (GetSettings, GetClip), so they are checked before
    // anything else.
    if (!inSetup.mTrackItem || !inSetup.mInput)
        throw QRT::NullInterfaceException();
    BE::TrackItemSettings item = inSetup.mTrackItem->GetSettings();
    // The copy of the item takes the clip's own settings, so the transform, hold and speed read
    // below all come from them.
    item.mClip = inSetup.mTrackItem->GetClip()->GetClipSettings();
    const BE::ClipSettings& clip = item.mClip;
    const BE::FrameHold& hold = clip.mFrameHold;

    mKeyframes.mMotion = item.mMotion;
    mKeyframes.mOpacity = item.mOpacity;
    mBlendMode = item.mBlendMode;
    mTransform = CreateClipTimeTransform(item);
    // hold.mAt is converted back through the playback transform into clip time, and only when the
    // hold's filters apply; otherwise mHoldClipTime stays kTime_Invalid and motion and operators
    // follow the layer time.
    if (hold.IsSet() && hold.mFilters)
        mHoldClipTime = CreatePlaybackTimeTransform(item)->InverseTransform(hold.mAt);
    // A speed that is not a number counts as changed, hence the negation.
    mTimeChanged = !(clip.mSpeed == 1.0) || clip.IsTimeRemapped();
    // Any re-timing clears flag 16. Flag 128 also needs frame blending and no frame hold, since a
    // held clip shows a single input frame.
    mClearsFlag16 = mTimeChanged;
    mSetsFlag128 = mTimeChanged && clip.mFrameBlend && !hold.IsSet();

    SetTypedProperty(Key("ClipNode::ClipSpeed"), clip.mSpeed, true);
    SetTypedProperty(Key("ClipNode::ClipBackwards"), clip.mReverse, true);
    if (hold.IsSet())
    {
        SetTypedProperty(Key("ClipNode::FrameHoldFilters"), hold.mFilters, true);
        SetTypedProperty(Key("ClipNode::FrameHoldDeinterlace"), hold.mDeinterlace, true);
        SetTypedProperty(Key("ClipNode::FrameHoldAtTime"), hold.mAt, true);
    }
    SetTypedProperty(Key("ClipNode::TrackID"), inSetup.mTrackID, false);
    if (clip.IsTimeRemapped())
        SetProperty(Key("ClipNode::TimeRemapping"), clip.GetTimeRemappingText(), true);
    SetTypedProperty(Key("ClipNode::TrackItemStartAsTicks"), item.mStart, false);
    SetTypedProperty(Key("ClipNode::TrackItemEndAsTicks"), item.mEnd, false);
    // An invalid effective start or end falls back to the item's own start or end.
    SetTypedProperty(Key("ClipNode::EffectiveTrackItemStartAsTicks"),
                     inSetup.mEffectiveStart.IsValid() ? inSetup.mEffectiveStart : item.mStart,
                     false);
    SetTypedProperty(Key("ClipNode::EffectiveTrackItemEndAsTicks"),
                     inSetup.mEffectiveEnd.IsValid() ? inSetup.mEffectiveEnd : item.mEnd, false);

    // The only input, at offset 0; GetProducer, GetStillRanges and GetSmartRenderTimes do nothing
    // unless exactly this one input is present.
    AddInput(inSetup.mInput, mvxmediatypes::kTime_Zero);
    for (const QRT::InterfaceRef<MF::IRenderableNode>& effect : inSetup.mOperators)
        AddOperator(effect);
}

QRT::ImmutableString RenderableNodeClipImpl::GetNodeType() const
{
    return QRT::ImmutableString::CreateStatic("RenderableNodeClipImpl");
}

QRT::InterfaceRef<MF::IRenderableNode> RenderableNodeClipImpl::GetSelfReference()
{
    return QRT::InterfaceRef<MF::IRenderableNode>(this);
}

void RenderableNodeClipImpl::MixKindIntoHash(QRT::HashValue& ioHash) const
{
    RenderableNodeCommonImpl::MixKindIntoHash(ioHash);
    QRT::MixHash::MixInString(ioHash, std::string_view("TimeTransform::"));
    mTransform->MixIntoHash(ioHash);
}

std::uint32_t RenderableNodeClipImpl::OperatorFlags() const
{
    // Starts from every operator bit set, and each operator can only clear bits, so with no
    // operators the full mask comes back. If one of two operators lacks kRenderFlag_4, the result
    // lacks it too.
    std::uint32_t flags = kRenderFlagMask_Operators;
    for (const QRT::InterfaceRef<MF::IRenderableNode>& effect : GetOperators())
        flags &= effect->GetRenderFlags();
    return flags;
}

std::uint32_t RenderableNodeClipImpl::ComputeRenderFlags() const
{
    if (GetInputs().empty() || !GetInputs().front().first)
        throw QRT::NullInterfaceException();
    std::uint32_t flags = GetInputs().front().first->GetRenderFlags();
    if (mClearsFlag16)
        flags &= ~kRenderFlag_16;
    // Bits outside the operator mask pass through untouched; inside it, only bits that every
    // operator carries survive.
    flags &= ~kRenderFlagMask_Operators | OperatorFlags();
    if (mSetsFlag128)
        flags |= kRenderFlag_128;
    // Any operator at all drops the opaque flag, even when the input is opaque.
    if (!GetOperators().empty())
        flags &= ~kRenderFlag_Opaque;
    return flags;
}

QRT::InterfaceRef<MF::ITimeTransform> RenderableNodeClipImpl::GetTimeTransform() const
{
    return mTransform;
}

void RenderableNodeClipImpl::GetProducer(QRT::InterfaceRef<IRenderableNodeProducer>& outProducer,
                                         const MF::FrameTime& inTime,
                                         const CutlistRenderParams& inParams) const
{
    // Reset first, so the early return with a wrong input count leaves the output empty.
    outProducer.Reset();
    if (GetInputs().size() != 1)
        return;
    const auto& [input, offset] = GetInputs().front();
    if (!input)
        throw QRT::NullInterfaceException();
    ClipProducerSetup setup;
    setup.mOffset = offset;
    setup.mTransform = mTransform;
    setup.mNodeHash = GetNodeHash();
    // With this set, MapClipTime asks the input for time 0 whatever the clip time.
    setup.mInputTimeInvariant = (input->GetRenderFlags() & kRenderFlag_TimeInvariant) != 0;
    if (const auto provider = QRT::QueryRef<IRenderableNodeProducerProvider>(input))
        provider->GetProducer(setup.mInput, MapClipTime(setup, inTime), inParams);
    // The operators, unlike the input, are made at the clip time inTime.
    MakeOperators(GetOperators(), 0, GetOperators().size(), inTime, inParams, setup);
    setup.mOperatorHoldTime = mHoldClipTime;
    outProducer = CreateClipNodeProducer(std::move(setup));
}

bool RenderableNodeClipImpl::DeliversYUV420Planes(const CutlistRenderParams& inParams,
                                                  bool& outMatrix601) const
{
    // Only a clip that shows its input unchanged forwards the question; outMatrix601 is written
    // only by the input's answer.
    if (GetInputs().size() != 1 || !GetOperators().empty())
        return false;
    const auto planes = QRT::QueryRef<IRenderableNodeYUV420Planes>(GetInputs().front().first);
    return planes && planes->DeliversYUV420Planes(inParams, outMatrix601);
}

void RenderableNodeClipImpl::GetProducerForOperatorsWithFixedInput(
    QRT::InterfaceRef<IRenderableNodeProducer>& outProducer, std::uint32_t inFirst,
    std::uint32_t inCount, const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
    const MF::TickTimeRange& inRange, std::uint32_t inQuality) const
{
    outProducer.Reset();
    // The sum is taken in 64 bits so that it cannot wrap: inFirst 0xFFFFFFFF with inCount 2 would
    // wrap to 1 in 32 bits and pass the check.
    if (GetInputs().size() != 1 ||
        std::uint64_t{inFirst} + inCount > static_cast<std::uint64_t>(GetOperators().size()) ||
        !inFrame)
        return;
    // The hash mixes a tag, the input-side hash and each chosen operator's hash, so producers for
    // different operator ranges differ. The pixels of inFrame take no part in it.
    QRT::HashValue hash;
    QRT::MixHash::MixInString(hash, std::string_view("GetProducerForOperatorsWithFixedInput"));
    QRT::MixHash::MixInGuid(hash, GetInputSideHash());
    for (std::uint32_t i = inFirst; i < inFirst + inCount; ++i)
    {
        QRT::MixHash::MixInString(hash, std::string_view("Operator::"));
        QRT::MixHash::MixInGuid(hash, GetOperators()[i]->GetNodeHash());
    }
    // The operators are made for the frame they are given.
    CutlistRenderParams params;
    // Fresh parameters that describe inFrame: the full frame equals the frame's bounds, with its
    // aspect, format and field type, plus the caller's quality. Every other field keeps its
    // default.
    params.SetFrameTime(MF::FrameTime(inRange.first, inRange.second));
    const QRT::ParamRect bounds = inFrame->GetBounds();
    params.mWidth = params.mFullFrameWidth = static_cast<std::uint32_t>(bounds.Width());
    params.mHeight = params.mFullFrameHeight = static_cast<std::uint32_t>(bounds.Height());
    params.mPixelAspectRatio = params.mFullFramePixelAspectRatio = inFrame->GetPixelAspectRatio();
    params.mPixelFormat = inFrame->GetPixelFormat();
    params.mFieldType = static_cast<std::uint32_t>(inFrame->GetFieldType());
    params.mQuality = inQuality;

    ClipProducerSetup setup;
    // Offset and transform are copied, but mInput stays empty; mFixedFrame stands in for the
    // input's frame.
    setup.mOffset = GetInputs().front().second;
    setup.mTransform = mTransform;
    setup.mNodeHash = QRT::HashValueToGuid(hash);
    MakeOperators(GetOperators(), inFirst, inCount, params.GetFrameTime(), params, setup);
    setup.mFixedFrame = inFrame;
    outProducer = CreateClipNodeProducer(std::move(setup));
}

void RenderableNodeClipImpl::GetStillRanges(TickTime inStart, TickTime inEnd,
                                            MF::TickTimeRangeList& ioRanges) const
{
    // Requires operators carrying both flags, no speed change or remapping, a transform speed of
    // exactly 1 and a single input; otherwise nothing is added.
    const std::uint32_t wanted = kRenderFlag_4 | kRenderFlag_TimeInvariant;
    if ((OperatorFlags() & wanted) != wanted || mTimeChanged || mTransform->GetSpeed() != 1.0 ||
        GetInputs().size() != 1)
        return;
    const auto& [input, offset] = GetInputs().front();
    const auto provider = QRT::QueryRef<IRenderableNodeProducerProvider>(input);
    if (!provider)
        return;
    // Played unchanged, the input runs at clip time plus a fixed start (the
    // in point): ask in its time and move the answers back.
    const TickTime shift = mTransform->Transform(mvxmediatypes::kTime_Zero) - offset;
    MF::TickTimeRangeList ranges;
    provider->GetStillRanges(inStart + shift, inEnd + shift, ranges);
    for (const MF::TickTimeRange& range : ranges)
        ioRanges.emplace_back(range.first - shift, range.second - shift);
}

void RenderableNodeClipImpl::GetSmartRenderTimes(TickTime inStart, TickTime inEnd,
                                                 const mvxmediatypes::FrameRate& inFrameRate,
                                                 bool inFlag, std::set<TickTime>& ioTimes) const
{
    // The times are shifted by the input's offset only; the clip's time transform is not applied
    // here.
    if (GetInputs().size() != 1)
        return;
    const auto& [input, offset] = GetInputs().front();
    if (const auto provider = QRT::QueryRef<IRenderableNodeProducerProvider>(input))
        provider->GetSmartRenderTimes(inStart - offset, inEnd - offset, inFrameRate, inFlag,
                                      ioTimes);
}

QRT::Result RenderableNodeClipImpl::GetIntrinsicParameters(TickTime inLayerTime,
                                                           const CutlistRenderParams& inParams,
                                                           MotionRecord& ioRecord) const
{
    // Identity first, so a clip without an input returns success with the identity record.
    ioRecord = kIdentityMotionRecord;
    if (GetInputs().empty() || !GetInputs().front().first)
        return QRT::kResult_Success;
    const auto& [input, offset] = GetInputs().front();
    // A held time, set only for a hold with filters, replaces the layer time; otherwise the layer
    // time minus the offset gives the clip time.
    const TickTime time = mHoldClipTime.IsValid() ? mHoldClipTime : inLayerTime - offset;
    const BE::MotionKeyframes& motion = mKeyframes.mMotion;
    // Only a media node input gives the picture size. Any other input, such as a nested sequence
    // tree, falls back to the full frame size.
    const auto* media = dynamic_cast<const RenderableNodeMediaImpl*>(input.Get());
    const double mediaWidth = media ? media->GetRenderState().mWidth : inParams.mFullFrameWidth;
    const double mediaHeight = media ? media->GetRenderState().mHeight : inParams.mFullFrameHeight;
    // Maps a pixel offset from the centre to a 0..1 fraction: 0.5 + offset / size. An offset of
    // 480 over a width of 1920 gives 0.75, and a size of 0 gives the centre, 0.5.
    const auto relative = [](double inOffset, double inSize)
    { return static_cast<float>(0.5 + (inSize > 0 ? inOffset / inSize : 0.0)); };
    const MF::KeyframePoint position = motion.mPosition.ValueAt(time);
    const MF::KeyframePoint anchor = motion.mAnchor.ValueAt(time);
    // Only the X component of the scale curve is read, and it sets both axes: 150 per cent becomes
    // 1.5.
    const double scale = motion.mScale.ValueAt(time).mX / 100.0;
    ioRecord.mPositionX = relative(position.mX, inParams.mFullFrameWidth);
    ioRecord.mPositionY = relative(position.mY, inParams.mFullFrameHeight);
    ioRecord.mAnchorX = relative(anchor.mX, mediaWidth);
    ioRecord.mAnchorY = relative(anchor.mY, mediaHeight);
    ioRecord.mScaleX = ioRecord.mScaleY = static_cast<float>(scale);
    ioRecord.mRotation = motion.mRotation.ValueAt(time).mX;
    // The opacity curve is in per cent and is clamped: 120 gives 1.0, and -5 gives 0.0.
    ioRecord.mOpacity =
        static_cast<float>(std::clamp(mKeyframes.mOpacity.ValueAt(time).mX / 100.0, 0.0, 1.0));
    ioRecord.mBlendMode = mBlendMode;
    if (media)
    {
        const MediaNodeRenderState& state = media->GetRenderState();
        // The media size is recorded only when the geometry differs from the identity; the media
        // pixel aspect is recorded for any media input.
        if (!SameGeometry(ioRecord, kIdentityMotionRecord))
        {
            ioRecord.mMediaWidth = static_cast<std::uint32_t>(state.mWidth);
            ioRecord.mMediaHeight = static_cast<std::uint32_t>(state.mHeight);
        }
        ioRecord.mMediaPixelAspect = static_cast<float>(state.mPixelAspectRatio.ToDouble());
    }
    return QRT::kResult_Success;
}

QRT::InterfaceRef<MF::IRenderableNode> CreateClipNode(const ClipNodeSetup& inSetup)
{
    // The node is sealed before any reference to it leaves this function.
    QRT::InterfaceRef<RenderableNodeClipImpl> node =
        QRT::Allocated<RenderableNodeClipImpl>::CreateInstance(inSetup);
    node->MakeImmutable();
    return node->GetSelfReference();
}

RenderableKeyframeParams RenderableNodeClipImpl::GetKeyframeParams() const
{
    const BE::MotionKeyframes& motion = mKeyframes.mMotion;
    RenderableKeyframeParams params;
    // The order of this list fixes the order of the returned parameters, one per curve.
    for (const BE::KeyframeCurve* curve : {&mKeyframes.mOpacity, &motion.mPosition, &motion.mScale,
                                           &motion.mRotation, &motion.mAnchor})
        params.push_back(RenderableKeyframeParam::FromCurve(*curve));
    return params;
}

} // namespace ML
