// The common part of every renderable node kind (see ML/RenderableNodeCommonImpl.h).

#include "ML/RenderableNodeCommonImpl.h"

#include "mvxcore/debug/Contract.h"

#include <string_view>

namespace ML
{
namespace
{

// Tags mixed in ahead of each part of a node hash, so a property name, its value, an input and the
// kind stay apart when their bytes run together; changing any of these texts changes every node
// hash.
constexpr std::string_view kHashSeedText = "ML::RenderableNodeCommonImpl";
constexpr std::string_view kPropertyNameText = "PropertyName::";
constexpr std::string_view kPropertyValueText = "PropertyValue::";
constexpr std::string_view kInputText = "Input::";
constexpr std::string_view kNodeTypeText = "NodeType::";
constexpr std::string_view kOperatorText = "Operator::";

} // namespace

// Valid only after MakeImmutable, which computes it once from the hashed properties, the inputs,
// the kind and the operators.
QRT::Guid RenderableNodeCommonImpl::GetNodeHash() const
{
    MVX_INPUT_CONTRACT(!mMutable);
    return mNodeHash;
}

// The hash state just before the operators were mixed in, covering only the hashed properties,
// inputs and kind, so nodes that differ only in operators share it.
QRT::Guid RenderableNodeCommonImpl::GetInputSideHash() const
{
    MVX_INPUT_CONTRACT(!mMutable);
    return mInputSideHash;
}

std::uint32_t RenderableNodeCommonImpl::GetRenderFlags() const
{
    MVX_INPUT_CONTRACT(!mMutable);
    return mRenderFlags;
}

// Carries no mutability contract, so it works both before and after sealing. The merged copy is
// built apart and then swapped in, so whatever outProperties held before is dropped.
void RenderableNodeCommonImpl::GetProperties(MF::RenderablePropertyMap& outProperties) const
{
    MF::RenderablePropertyMap properties = mHashedProperties;
    // insert keeps an existing entry: a key in both maps keeps its hashed value.
    properties.insert(mUnhashedProperties.begin(), mUnhashedProperties.end());
    outProperties.swap(properties);
}

// Looks in the hashed map first, so a key present in both maps yields its hashed value, the same
// precedence GetProperties keeps. On kResult_NotFound, outValue is left untouched.
QRT::Result RenderableNodeCommonImpl::GetProperty(const QRT::ImmutableString& inKey,
                                                  MF::RenderablePropertyValue& outValue) const
{
    auto found = mHashedProperties.find(inKey);
    if (found == mHashedProperties.end())
    {
        found = mUnhashedProperties.find(inKey);
        if (found == mUnhashedProperties.end())
            return QRT::kResult_NotFound;
    }
    outValue = found->second;
    return QRT::kResult_Success;
}

// Reads hashed keys only. The pointer points into mHashedProperties and is null when the key is
// absent.
const MF::RenderablePropertyValue*
RenderableNodeCommonImpl::FindHashedProperty(const QRT::ImmutableString& inKey) const
{
    const auto found = mHashedProperties.find(inKey);
    return found == mHashedProperties.end() ? nullptr : &found->second;
}

std::uint32_t RenderableNodeCommonImpl::GetInputCount() const
{
    return static_cast<std::uint32_t>(mInputs.size());
}

// An index past the end gives kResult_NotFound and leaves both outputs untouched. The node handed
// back may be empty, since AddInput accepts an empty slot.
QRT::Result
RenderableNodeCommonImpl::GetInput(std::uint32_t inIndex, mvxmediatypes::TickTime& outOffset,
                                   QRT::InterfaceRef<MF::IRenderableNode>& outNode) const
{
    MVX_INPUT_CONTRACT(!mMutable);
    if (inIndex >= mInputs.size())
        return QRT::kResult_NotFound;
    outOffset = mInputs[inIndex].second;
    outNode = mInputs[inIndex].first;
    return QRT::kResult_Success;
}

std::uint32_t RenderableNodeCommonImpl::GetOperatorCount() const
{
    return static_cast<std::uint32_t>(mOperators.size());
}

// Same out-of-range rule as GetInput; operators come back in the order AddOperator added them.
QRT::Result
RenderableNodeCommonImpl::GetOperator(std::uint32_t inIndex,
                                      QRT::InterfaceRef<MF::IRenderableNode>& outNode) const
{
    MVX_INPUT_CONTRACT(!mMutable);
    if (inIndex >= mOperators.size())
        return QRT::kResult_NotFound;
    outNode = mOperators[inIndex];
    return QRT::kResult_Success;
}

// Mixes the kind's type name behind its tag, so two kinds with the same properties and inputs
// still hash apart.
void RenderableNodeCommonImpl::MixKindIntoHash(QRT::HashValue& ioHash) const
{
    QRT::MixHash::MixInString(ioHash, kNodeTypeText);
    QRT::MixHash::MixInString(ioHash, GetNodeType());
}

// Default for kinds without flags. It is called once, from MakeImmutable, and its result is
// stored.
std::uint32_t RenderableNodeCommonImpl::ComputeRenderFlags() const
{
    return 0;
}

void RenderableNodeCommonImpl::PrefetchSelf(const MF::TickTimeRange& /*inRange*/,
                                            const CutlistRenderParams& /*inParams*/,
                                            RenderableNodePrefetchList& /*ioPrefetches*/) const
{
}

// No transform by default, so Prefetch passes shifted input ranges on unchanged.
QRT::InterfaceRef<MF::ITimeTransform> RenderableNodeCommonImpl::GetTimeTransform() const
{
    return {};
}

// Seals the node; a second call breaks the input contract. Each input and operator must already be
// sealed, since their GetNodeHash carries the same contract. Unhashed properties never reach
// either hash.
void RenderableNodeCommonImpl::MakeImmutable()
{
    MVX_INPUT_CONTRACT(mMutable);

    QRT::HashValue hash;
    QRT::MixHash::MixInString(hash, kHashSeedText);
    // Hashed properties go in the map's iteration order, each as name tag, name, value tag and
    // value.
    for (const auto& [key, value] : mHashedProperties)
    {
        QRT::MixHash::MixInString(hash, kPropertyNameText);
        QRT::MixHash::MixInString(hash, key);
        QRT::MixHash::MixInString(hash, kPropertyValueText);
        QRT::MixHash::MixInString(hash, value);
    }
    // Inputs go in the order AddInput added them. Offsets count, so the same node at another
    // offset hashes differently.
    for (const auto& [node, offset] : mInputs)
    {
        QRT::MixHash::MixInString(hash, kInputText);
        QRT::MixHash::MixInValue(hash, offset.GetTicks());
        // An empty slot still counts (its offset is mixed) so that input
        // positions stay distinguishable.
        if (node)
            QRT::MixHash::MixInGuid(hash, node->GetNodeHash());
    }
    MixKindIntoHash(hash);
    // The state keeps going after this snapshot, so the node hash extends the input-side hash with
    // the operators.
    const QRT::Guid inputSideHash = QRT::HashValueToGuid(hash);

    for (const auto& oper : mOperators)
    {
        QRT::MixHash::MixInString(hash, kOperatorText);
        QRT::MixHash::MixInGuid(hash, oper->GetNodeHash());
    }

    // Everything that can throw (operators, the kind's flag rule) runs before
    // any field changes, so a failed seal leaves the node as it was.
    const std::uint32_t renderFlags = ComputeRenderFlags();

    mInputSideHash = inputSideHash;
    mNodeHash = QRT::HashValueToGuid(hash);
    mRenderFlags = renderFlags;
    mMutable = false;
}

// Each input that offers prefetching gets this node's range moved into its own time: a request for
// 100 to 200 ticks on an input at offset 40 becomes 60 to 160, then passes through the kind's time
// transform if there is one. Inputs without a provider are skipped, and this node's own prefetches
// come last with the unshifted range.
void RenderableNodeCommonImpl::Prefetch(const MF::TickTimeRange& inRange,
                                        const CutlistRenderParams& inParams,
                                        RenderableNodePrefetchList& ioPrefetches) const
{
    MVX_INPUT_CONTRACT(!mMutable);
    const QRT::InterfaceRef<MF::ITimeTransform> transform = GetTimeTransform();
    for (const auto& [node, offset] : mInputs)
    {
        const QRT::InterfaceRef<IRenderableNodePrefetchProvider> provider =
            QRT::QueryRef<IRenderableNodePrefetchProvider>(node);
        if (!provider)
            continue;
        MF::TickTimeRange inputRange(inRange.first - offset, inRange.second - offset);
        if (transform)
        {
            inputRange.first = transform->Transform(inputRange.first);
            inputRange.second = transform->Transform(inputRange.second);
        }
        // GetInputPrefetchParams lets a kind change the render parameters for each input.
        provider->Prefetch(inputRange, GetInputPrefetchParams(node, inputRange, inParams),
                           ioPrefetches);
    }
    PrefetchSelf(inRange, inParams, ioPrefetches);
}

CutlistRenderParams RenderableNodeCommonImpl::GetInputPrefetchParams(
    const QRT::InterfaceRef<MF::IRenderableNode>& /*inNode*/,
    const MF::TickTimeRange& /*inInputRange*/, const CutlistRenderParams& inParams) const
{
    return inParams;
}

// An empty value erases the key from the chosen map only, so an entry under the same key in the
// other map survives and is still read.
void RenderableNodeCommonImpl::SetProperty(const QRT::ImmutableString& inKey,
                                           std::string_view inValue, bool inHashed)
{
    MVX_INPUT_CONTRACT(mMutable);
    MF::RenderablePropertyMap& properties = inHashed ? mHashedProperties : mUnhashedProperties;
    if (inValue.empty())
    {
        properties.erase(inKey);
        return;
    }
    properties.insert_or_assign(inKey, MF::RenderablePropertyValue(inValue));
}

// The order of calls fixes input indices and the node hash. An empty node is accepted here and is
// hashed by its offset alone.
void RenderableNodeCommonImpl::AddInput(const QRT::InterfaceRef<MF::IRenderableNode>& inNode,
                                        mvxmediatypes::TickTime inOffset)
{
    MVX_INPUT_CONTRACT(mMutable);
    mInputs.emplace_back(inNode, inOffset);
}

// The order of calls fixes operator indices and the node hash.
void RenderableNodeCommonImpl::AddOperator(const QRT::InterfaceRef<MF::IRenderableNode>& inNode)
{
    MVX_INPUT_CONTRACT(mMutable);
    mOperators.push_back(inNode);
}

} // namespace ML
