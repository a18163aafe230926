// The effect node and its operator.

#include "graph/RenderableNodeEffectImpl.h"

#include "ML/MatchNames.h"
#include "ML/RenderFlags.h"
#include "ML/RenderablePropertyValue.h"
#include "ML/SubTreeRender.h"
#include "QRT/Allocated.h"
#include "QRT/Exception.h"
#include "QRT/Hash.h"

#include <algorithm>
#include <string_view>

namespace ML
{
namespace
{

using mvxmediatypes::TickTime;

// Leads every operator hash, ahead of the time, the node hash and the render parameters.
constexpr std::string_view kOperatorHashText = "EffectNodeOperator";

QRT::ImmutableString Key(const char* inName)
{
    return QRT::ImmutableString::CreateStatic(inName);
}

// What an operator keeps of its node.
struct OperatorSetup
{
    QRT::InterfaceRef<FX::IEffect> mEffect;
    TickTime mDuration;
    mvxmediatypes::FrameRate mFrameRate;
    QRT::Guid mNodeHash;
    // Only kRenderFlag_TimeInvariant is read from these flags, by GetOperatorHash.
    std::uint32_t mRenderFlags = 0;
    // The request-wide part of the context, filled by CreateOperator; each ApplyOperator works on
    // a copy and fills in the per-frame fields.
    FX::RenderContext mContext;
    // Null for a re-entrant effect.
    std::shared_ptr<std::mutex> mRenderLock;
};

// One effect applied for one request; made by the node, owned by the clip
// producer that applies it, used by one thread at a time.
class EffectNodeOperator : public QRT::Implements<IRenderableNodeOperator>
{
public:
    EffectNodeOperator() = default;

    // Must run before ApplyOperator, which throws while no effect is set; CreateOperator calls it
    // right after making the operator.
    void InitializeOperator(OperatorSetup inSetup) { mSetup = std::move(inSetup); }

    QRT::InterfaceRef<IRenderableNodeOperator> GetSelfReference()
    {
        return QRT::InterfaceRef<IRenderableNodeOperator>(this);
    }

    // Builds the context from the output time only: a time of exactly two seconds at 25 fps gives
    // frame 50, and the duration is turned into frames at the same rate. Layers are passed as raw
    // pointers, which stay valid while inLayerInputs holds its references for the call.
    QRT::Result
    ApplyOperator(const MF::FrameTime& inOutputTime, const MF::FrameTime& /*inInputTime*/,
                  const CutlistRenderParams& /*inParams*/, const SubTreeRenderList& inLayerInputs,
                  QRT::InterfaceRef<MF::IVideoFrame>& ioFrame, std::uint32_t inFlags) override
    {
        if (!mSetup.mEffect)
            throw QRT::NullInterfaceException();
        FX::RenderContext context = mSetup.mContext;
        context.mTime = inOutputTime.GetTime();
        context.mFrame = context.mTime.ToFrame64(mSetup.mFrameRate);
        context.mDurationFrames = mSetup.mDuration.ToFrame64(mSetup.mFrameRate);
        context.mFrameRate = mSetup.mFrameRate;
        context.mFlags = inFlags;
        FX::LayerInputs layers;
        layers.reserve(inLayerInputs.size());
        for (const QRT::InterfaceRef<SubTreeRender>& layer : inLayerInputs)
            layers.emplace_back(layer.Get());
        // A re-entrant effect renders without a lock. Otherwise the lock shared by every operator
        // of the sealed node is held across Render only, so their renders of this effect run one
        // at a time.
        if (!mSetup.mRenderLock)
            return mSetup.mEffect->Render(context, ioFrame, layers);
        const std::lock_guard<std::mutex> lock(*mSetup.mRenderLock);
        return mSetup.mEffect->Render(context, ioFrame, layers);
    }

    // Time enters only for a time-variant effect, so a time-invariant one hashes the same at every
    // time. Both field times count, so frames that differ in either field hash apart. The node
    // hash and the listed render parameters follow.
    QRT::Result GetOperatorHash(QRT::Guid& outHash, const MF::FrameTime& inTime,
                                const CutlistRenderParams& inParams) override
    {
        QRT::HashValue hash;
        QRT::MixHash::MixInString(hash, kOperatorHashText);
        if ((mSetup.mRenderFlags & kRenderFlag_TimeInvariant) == 0)
        {
            QRT::MixHash::MixInValue(hash, inTime.GetFirstFieldTime().GetTicks());
            QRT::MixHash::MixInValue(hash, inTime.GetSecondFieldTime().GetTicks());
        }
        QRT::MixHash::MixInGuid(hash, mSetup.mNodeHash);
        QRT::MixHash::MixInValue(hash, inParams.mWidth);
        QRT::MixHash::MixInValue(hash, inParams.mHeight);
        QRT::MixHash::MixInValue(hash, inParams.mPixelAspectRatio.GetNumerator());
        QRT::MixHash::MixInValue(hash, inParams.mPixelAspectRatio.GetDenominator());
        QRT::MixHash::MixInValue(hash, inParams.mHorizontalScale);
        QRT::MixHash::MixInValue(hash, inParams.mVerticalScale);
        QRT::MixHash::MixInValue(hash, inParams.mQuality);
        QRT::MixHash::MixInValue(hash, inParams.mSecondaryQuality);
        QRT::MixHash::MixInValue(hash, inParams.mPixelFormat.GetValue());
        outHash = QRT::HashValueToGuid(hash);
        return QRT::kResult_Success;
    }

protected:
    // Protected, so code outside the class can neither delete an operator nor keep one on the
    // stack.
    ~EffectNodeOperator() = default;

private:
    OperatorSetup mSetup;
};

} // namespace

// This text is what MixKindIntoHash mixes in; changing it changes every effect node hash.
QRT::ImmutableString RenderableNodeEffectImpl::GetNodeType() const
{
    return QRT::ImmutableString::CreateStatic("RenderableNodeEffectImpl");
}

QRT::InterfaceRef<MF::IRenderableNode> RenderableNodeEffectImpl::GetSelfReference()
{
    return QRT::InterfaceRef<MF::IRenderableNode>(this);
}

// Throws without an effect. A parameter counts only when it is animated and not constant; a layer
// parameter counts when its value at time 0 is below FX::kNoLayer.
bool RenderableNodeEffectImpl::IsTimeVariant() const
{
    if (!mEffect)
        throw QRT::NullInterfaceException();
    if (mEffect->IsTimeVariant())
        return true;
    for (std::uint32_t i = 0; i < mEffect->GetParamCount(); ++i)
    {
        const FX::EffectParam& param = mEffect->GetParam(i);
        if (param.IsTimeVariant() && !param.IsConstant())
            return true;
        if (param.mType == FX::ParamType::kLayer &&
            param.ValueAt(mvxmediatypes::kTime_Zero) < FX::kNoLayer)
            return true;
    }
    return false;
}

// Runs during MakeImmutable, so SetLayerInputs must come first. With no layers, SetLayerInputs
// writes an empty list, which SetProperty erases, so kRenderFlag_NoLayerInputs is set.
std::uint32_t RenderableNodeEffectImpl::ComputeRenderFlags() const
{
    std::uint32_t flags = kRenderFlag_4;
    if (!IsTimeVariant())
        flags |= kRenderFlag_TimeInvariant;
    if (!FindHashedProperty(Key("EffectNode::LayerInputHashes")))
        flags |= kRenderFlag_NoLayerInputs;
    return flags;
}

// A new lock is made on each call for a non-re-entrant effect. For two parameters with texts a and
// b, FilterParams holds 2, a and b, each ended by a line feed. RuntimeInstanceID is unhashed, so
// two instances with the same settings share a node hash.
void RenderableNodeEffectImpl::SetEffect(const QRT::InterfaceRef<FX::IEffect>& inEffect,
                                         mvxmediatypes::FrameRate inFrameRate,
                                         const std::string& inStreamLabel)
{
    if (!inEffect)
        throw QRT::NullInterfaceException();
    mEffect = inEffect;
    mFrameRate = inFrameRate;
    mStreamLabel = inStreamLabel;
    mDuration = inEffect->HasDuration() ? inEffect->GetDuration() : mvxmediatypes::kTime_Zero;
    if (!inEffect->IsReentrant())
        mRenderLock = std::make_shared<std::mutex>();
    else
        mRenderLock.reset();

    SetProperty(Key("EffectNode::FilterMatchName"), inEffect->GetMatchName(), true);
    if (!inStreamLabel.empty())
        SetProperty(Key("EffectNode::StreamLabel"), inStreamLabel, true);
    if (inEffect->HasDuration())
        SetTypedProperty(Key("EffectNode::EffectDuration"), inEffect->GetDuration(), true);
    // Written only when GetOpaqueData reports data.
    if (MF::BinaryData opaque; inEffect->GetOpaqueData(opaque))
        SetProperty(Key("EffectNode::FilterOpaqueData"), FormatPropertyValue(opaque), true);
    std::string params = std::to_string(inEffect->GetParamCount()) + "\n";
    for (std::uint32_t i = 0; i < inEffect->GetParamCount(); ++i)
        params += inEffect->GetParam(i).GetText() + "\n";
    SetProperty(Key("EffectNode::FilterParams"), params, true);
    SetTypedProperty(Key("EffectNode::RuntimeInstanceID"), inEffect->GetInstanceID(), false);
}

// Each layer node must already be sealed, since its GetNodeHash is read here. Layers become inputs
// in their given order, so that order enters the node hash both through the inputs and through
// this key.
void RenderableNodeEffectImpl::SetLayerInputs(const std::vector<EffectLayerInput>& inLayers)
{
    std::string hashes;
    for (const EffectLayerInput& layer : inLayers)
    {
        if (!layer.mNode)
            throw QRT::NullInterfaceException();
        AddInput(layer.mNode, layer.mOffset);
        hashes +=
            layer.mNode->GetNodeHash().ToString() + "@" + FormatPropertyValue(layer.mOffset) + "\n";
    }
    SetProperty(Key("EffectNode::LayerInputHashes"), hashes, true);
}

// Resets outOperator first, so opacity and motion leave it empty. Needs a sealed node for
// GetNodeHash. The operator gets copies of the node's state plus a share of its render lock.
void RenderableNodeEffectImpl::CreateOperator(
    QRT::InterfaceRef<IRenderableNodeOperator>& outOperator, const MF::FrameTime& inTime,
    const CutlistRenderParams& inParams) const
{
    outOperator.Reset();
    if (!mEffect)
        throw QRT::NullInterfaceException();
    const std::string_view match = mEffect->GetMatchName();
    if (match == kMatchnameOpacity.ToStringView() || match == kMatchnameMotion.ToStringView())
        return;
    OperatorSetup setup;
    setup.mEffect = mEffect;
    setup.mDuration = mDuration;
    setup.mFrameRate = mFrameRate;
    setup.mNodeHash = GetNodeHash();
    setup.mRenderFlags = GetRenderFlags();
    setup.mRenderLock = mRenderLock;
    FX::RenderContext& context = setup.mContext;
    // The frame rectangle spans the whole requested size from the origin.
    context.mFrameRect = QRT::ParamRect(0, 0, static_cast<std::int32_t>(inParams.mWidth),
                                        static_cast<std::int32_t>(inParams.mHeight));
    context.mFieldType = static_cast<mvxmediatypes::FieldType>(inParams.mFieldType);
    context.mQuality = inParams.mQuality;
    context.mPixelAspectRatio = inParams.mPixelAspectRatio;
    // Takes the smaller scale: 0.5 across and 0.25 down give 0.25.
    context.mScale =
        static_cast<float>(std::min(inParams.mHorizontalScale, inParams.mVerticalScale));
    context.mTime = inTime.GetTime();
    context.mStreamLabel = mStreamLabel;
    const QRT::InterfaceRef<EffectNodeOperator> made =
        QRT::Allocated<EffectNodeOperator>::CreateInstance();
    made->InitializeOperator(std::move(setup));
    outOperator = made->GetSelfReference();
}

// Throws without an effect.
const FX::IEffect& RenderableNodeEffectImpl::GetKeyframeStore() const
{
    if (!mEffect)
        throw QRT::NullInterfaceException();
    return *mEffect;
}

// The order matters: SetEffect and SetLayerInputs write keys and inputs while the node is mutable,
// then MakeImmutable hashes them and computes the flags. Each layer node must already be sealed.
QRT::InterfaceRef<MF::IRenderableNode> CreateEffectNode(const EffectNodeSetup& inSetup)
{
    const QRT::InterfaceRef<RenderableNodeEffectImpl> node =
        QRT::Allocated<RenderableNodeEffectImpl>::CreateInstance();
    node->SetEffect(inSetup.mEffect, inSetup.mFrameRate, inSetup.mStreamLabel);
    node->SetLayerInputs(inSetup.mLayerInputs);
    node->MakeImmutable();
    return node->GetSelfReference();
}

// Gives one entry per effect parameter, in index order, and throws without an effect through
// GetKeyframeStore.
RenderableKeyframeParams RenderableNodeEffectImpl::GetKeyframeParams() const
{
    RenderableKeyframeParams params;
    const FX::IEffect& effect = GetKeyframeStore();
    for (std::uint32_t i = 0; i < effect.GetParamCount(); ++i)
        params.push_back(RenderableKeyframeParam::FromCurve(effect.GetParam(i).mCurve));
    return params;
}

} // namespace ML
