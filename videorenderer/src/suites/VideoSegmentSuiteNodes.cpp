// The node entries of the video segment suite: a node's type, hash and
// flags, its inputs and operators (each opened as a new node ID), and its
// properties.

#include "PluginSupport/SDKConversions.h"
#include "QRT/ImmutableString.h"
#include "suites/VideoSegmentSuiteEntries.h"
#include "suites/VideoSegmentSuiteSupport.h"

#include <cstring>
#include <string>
#include <string_view>

namespace ML::VideoSegmentSuiteEntries
{
namespace
{

using namespace VideoSegmentSuiteSupport;
namespace mt = mvxmediatypes;

// Runs inBody with the node of inNodeID once every pointer is set.
template <class Body, class... Pointers>
VRSuiteStatus WithNode(std::int32_t inNodeID, Body&& inBody, const Pointers*... inPointers)
{
    // Works like WithCutlist in the cutlist entries but resolves a node ID: every pointer is
    // checked first, then inBody runs on the node.
    return Guarded(
        [&]
        {
            if (VRSuiteStatus status = RequirePointers(inPointers...); status != VR_SUITE_OK)
                return status;
            NodeRef node;
            if (VRSuiteStatus status = ResolveNode(inNodeID, node); status != VR_SUITE_OK)
                return status;
            return inBody(*node);
        });
}

} // namespace

VRSuiteStatus ReleaseNodeID(std::int32_t inNodeID)
{
    // ReleaseID checks for the node interface, so a segments ID passed here is refused with
    // VR_SUITE_ERROR_INVALID_ID.
    return Guarded([&] { return ReleaseID(inNodeID, MF::IRenderableNode::kIID); });
}

// outType receives at most VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE bytes including the terminator. For
// example, with a size of 32, a 31-character type fits and a 32-character one gives
// VR_SUITE_ERROR_DOES_NOT_FIT.
VRSuiteStatus GetNodeInfo(std::int32_t inNodeID, char* outType, VRPluginID* outHash,
                          std::int32_t* outFlags)
{
    return WithNode(
        inNodeID,
        [&](const MF::IRenderableNode& inNode)
        {
            // The view lives as long as the name it looks into.
            const QRT::ImmutableString name = inNode.GetNodeType();
            const std::string_view type = name.ToStringView();
            // Every value is read before any output is written, so on DOES_NOT_FIT all three
            // outputs stay unchanged.
            if (type.size() >= VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE)
                return VR_SUITE_ERROR_DOES_NOT_FIT;
            const QRT::Guid hash = inNode.GetNodeHash();
            const std::uint32_t flags = inNode.GetRenderFlags();
            std::memcpy(outType, type.data(), type.size());
            outType[type.size()] = '\0';
            StorePluginID(hash, outHash);
            *outFlags = static_cast<std::int32_t>(flags);
            return VR_SUITE_OK;
        },
        outType, outHash, outFlags);
}

VRSuiteStatus GetInputCount(std::int32_t inNodeID, std::int32_t* outCount)
{
    return WithNode(
        inNodeID,
        [&](const MF::IRenderableNode& inNode)
        { return StoreCount(inNode.GetInputCount(), outCount); },
        outCount);
}

VRSuiteStatus AcquireInputNodeID(std::int32_t inNodeID, std::int32_t inIndex, VRTicks* outOffset,
                                 std::int32_t* outInputNodeID)
{
    // Only outInputNodeID goes to the pointer check. outOffset may be null, and then the offset is
    // skipped.
    return WithNode(
        inNodeID,
        [&](const MF::IRenderableNode& inNode)
        {
            // A negative index is rejected before the cast to uint32_t, where -1 would become the
            // largest index.
            if (inIndex < 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            mt::TickTime offset;
            NodeRef input;
            if (QRT::Failed(inNode.GetInput(static_cast<std::uint32_t>(inIndex), offset, input)))
                return VR_SUITE_ERROR_INVALID_ID;
            // An empty input slot answers ID 0.
            const VRSuiteStatus status =
                HandOutID(QRT::InterfaceRef<QRT::QRTUnknown>(input), outInputNodeID);
            if (status == VR_SUITE_OK && outOffset != nullptr)
                *outOffset = TickTimeToSDKTicks(offset);
            return status;
        },
        outInputNodeID);
}

VRSuiteStatus GetOperatorCount(std::int32_t inNodeID, std::int32_t* outCount)
{
    return WithNode(
        inNodeID,
        [&](const MF::IRenderableNode& inNode)
        { return StoreCount(inNode.GetOperatorCount(), outCount); },
        outCount);
}

// Like AcquireInputNodeID but without an offset; an index past the end is reported through
// GetOperator's failure as VR_SUITE_ERROR_INVALID_ID.
VRSuiteStatus AcquireOperatorNodeID(std::int32_t inNodeID, std::int32_t inIndex,
                                    std::int32_t* outOperatorNodeID)
{
    return WithNode(
        inNodeID,
        [&](const MF::IRenderableNode& inNode)
        {
            if (inIndex < 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            NodeRef op;
            if (QRT::Failed(inNode.GetOperator(static_cast<std::uint32_t>(inIndex), op)))
                return VR_SUITE_ERROR_INVALID_ID;
            return HandOutID(QRT::InterfaceRef<QRT::QRTUnknown>(op), outOperatorNodeID);
        },
        outOperatorNodeID);
}

// Does not use WithNode because the callback is a function pointer with no output to check; only a
// null callback is refused. The properties are copied into a local map before any callback runs.
VRSuiteStatus IterateProperties(std::int32_t inNodeID, VRNodePropertyCallback inCallback,
                                std::int32_t inContext)
{
    return Guarded(
        [&]
        {
            if (inCallback == nullptr)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            NodeRef node;
            if (VRSuiteStatus status = ResolveNode(inNodeID, node); status != VR_SUITE_OK)
                return status;
            MF::RenderablePropertyMap properties;
            node->GetProperties(properties);
            for (const auto& [key, value] : properties)
            {
                // Keys are not stored with a terminator.
                const std::string keyText(key.ToStringView());
                // The key copy and the value's text stay valid only until the callback returns. A
                // nonzero return stops the walk, and the entry still reports VR_SUITE_OK.
                if (inCallback(inContext, keyText.c_str(), value.c_str()) != 0)
                    break;
            }
            return VR_SUITE_OK;
        });
}

VRSuiteStatus GetProperty(std::int32_t inNodeID, const char* inKey, char** outValue)
{
    return WithNode(
        inNodeID,
        [&](const MF::IRenderableNode& inNode)
        {
            MF::RenderablePropertyValue value;
            // An empty value counts as a missing property, the same as a failed lookup.
            if (QRT::Failed(inNode.GetProperty(
                    QRT::ImmutableString::CreateDynamic(std::string_view(inKey)), value)) ||
                value.empty())
                return VR_SUITE_ERROR_INVALID_ID;
            void* block = nullptr;
            // The terminator is copied with the value.
            const VRSuiteStatus status = NewBlock(value.c_str(), value.size() + 1, &block);
            if (status == VR_SUITE_OK)
                *outValue = static_cast<char*>(block);
            return status;
        },
        inKey, outValue);
}

} // namespace ML::VideoSegmentSuiteEntries
