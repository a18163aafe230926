// The parameter and time entries of the video segment suite: a node's
// keyframed parameters (their values at a time, converted to the SDK
// parameter record, and their keyframes) and its time transform.

#include "ML/IRenderableKeyframeOwner.h"
#include "ML/IRenderableTimeTransformOwner.h"
#include "PluginSupport/SDKConversions.h"
#include "suites/VideoSegmentSuiteEntries.h"
#include "suites/VideoSegmentSuiteSupport.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <variant>

namespace ML::VideoSegmentSuiteEntries
{
namespace
{

using namespace VideoSegmentSuiteSupport;
namespace mt = mvxmediatypes;

// These checks pin VRParam's layout at 20 bytes, with the value 4 bytes in. StoreScalar copies raw
// bytes into mValue and relies on this.
static_assert(sizeof(VRParam) == 20);
static_assert(offsetof(VRParam, mValue) == 4);

// The node's parameters; none for a node without a keyframe store.
RenderableKeyframeParams ParamsOf(const NodeRef& inNode)
{
    // Nodes without the keyframe owner interface give an empty list, so their count is 0 and every
    // index comes back as VR_SUITE_ERROR_INVALID_ID.
    const auto owner = QRT::QueryRef<IRenderableKeyframeOwner>(inNode);
    return owner ? owner->GetKeyframeParams() : RenderableKeyframeParams();
}

// The parameter inIndex of the node inNodeID in outParam.
VRSuiteStatus ResolveParam(std::int32_t inNodeID, std::int32_t inIndex,
                           RenderableKeyframeParam& outParam)
{
    // The checks run in this order: index sign, then node ID, then index bound. The parameter list
    // is fetched fresh on every call, and the chosen entry is moved out of that local copy.
    if (inIndex < 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    NodeRef node;
    if (VRSuiteStatus status = ResolveNode(inNodeID, node); status != VR_SUITE_OK)
        return status;
    RenderableKeyframeParams params = ParamsOf(node);
    if (static_cast<std::size_t>(inIndex) >= params.size())
        return VR_SUITE_ERROR_INVALID_ID;
    outParam = std::move(params[static_cast<std::size_t>(inIndex)]);
    return VR_SUITE_OK;
}

// Copies the value's bytes into the start of mValue; the rest of mValue is left as the caller set
// it.
template <class T>
void StoreScalar(std::int32_t inType, T inValue, VRParam& ioParam)
{
    ioParam.mType = inType;
    std::memcpy(&ioParam.mValue, &inValue, sizeof(inValue));
}

// ioParam filled from inValue by the value's kind.
VRSuiteStatus ConvertValue(const MF::KeyframeValue& inValue, VRParam& ioParam)
{
    // Picks the SDK type by the kind the variant holds. An empty variant fails with
    // VR_SUITE_ERROR_FAILED. A bool is stored as one byte, 1 or 0. Points and GUIDs are written
    // into their own fields. Text and byte values are copied into a new memory block that the
    // caller owns.
    return std::visit(
        [&](const auto& inHeld) -> VRSuiteStatus
        {
            using Held = std::decay_t<decltype(inHeld)>;
            if constexpr (std::is_same_v<Held, std::monostate>)
                return VR_SUITE_ERROR_FAILED;
            else if constexpr (std::is_same_v<Held, bool>)
                StoreScalar<std::uint8_t>(VR_PARAM_BOOL, inHeld ? 1 : 0, ioParam);
            else if constexpr (std::is_integral_v<Held>)
            {
                // The SDK type is chosen by width alone, so signed and unsigned integers of one
                // size share a type. For example, a 2-byte integer gives VR_PARAM_INT16, and any
                // width other than 1, 2 or 4 gives VR_PARAM_INT64.
                constexpr std::int32_t kType = sizeof(Held) == 1   ? VR_PARAM_INT8
                                               : sizeof(Held) == 2 ? VR_PARAM_INT16
                                               : sizeof(Held) == 4 ? VR_PARAM_INT32
                                                                   : VR_PARAM_INT64;
                StoreScalar(kType, inHeld, ioParam);
            }
            else if constexpr (std::is_same_v<Held, float>)
                StoreScalar(VR_PARAM_FLOAT32, inHeld, ioParam);
            else if constexpr (std::is_same_v<Held, double>)
                StoreScalar(VR_PARAM_FLOAT64, inHeld, ioParam);
            else if constexpr (std::is_same_v<Held, MF::KeyframePoint>)
            {
                ioParam.mType = VR_PARAM_POINT;
                ioParam.mValue.mPoint.mX = inHeld.mX;
                ioParam.mValue.mPoint.mY = inHeld.mY;
            }
            else if constexpr (std::is_same_v<Held, QRT::Guid>)
            {
                ioParam.mType = VR_PARAM_GUID;
                VRPluginID id;
                StorePluginID(inHeld, &id);
                ioParam.mValue.mGuid = id;
            }
            else
            {
                // Text (UTF-16 units and a 0 unit) or a copy of the bytes.
                const void* data = nullptr;
                std::size_t size = 0;
                if constexpr (std::is_same_v<Held, std::u16string>)
                {
                    // This check keeps (size + 1) * 2 from overflowing. For example, u"ab" is 2
                    // units and becomes 6 bytes with the 0 unit.
                    if (inHeld.size() >= std::numeric_limits<std::size_t>::max() / 2)
                        return VR_SUITE_ERROR_DOES_NOT_FIT;
                    data = inHeld.c_str();
                    size = (inHeld.size() + 1) * sizeof(char16_t);
                }
                else
                {
                    data = inHeld.GetData();
                    size = inHeld.GetSize();
                }
                void* block = nullptr;
                if (VRSuiteStatus status = NewBlock(data, size, &block); status != VR_SUITE_OK)
                    return status;
                // The type and block are set only after the allocation succeeded, so a failed
                // NewBlock leaves ioParam as it was.
                ioParam.mType = VR_PARAM_MEMORY;
                ioParam.mValue.mMemory = block;
            }
            return VR_SUITE_OK;
        },
        inValue);
}

} // namespace

VRSuiteStatus GetParamCount(std::int32_t inNodeID, std::int32_t* outCount)
{
    return Guarded(
        [&]
        {
            if (outCount == nullptr)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            NodeRef node;
            if (VRSuiteStatus status = ResolveNode(inNodeID, node); status != VR_SUITE_OK)
                return status;
            // A node with no keyframe store answers 0, not an error.
            return StoreCount(ParamsOf(node).size(), outCount);
        });
}

VRSuiteStatus GetParam(std::int32_t inNodeID, std::int32_t inIndex, VRTicks inTime,
                       VRParam* outParam)
{
    return Guarded(
        [&]
        {
            if (outParam == nullptr)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            RenderableKeyframeParam param;
            if (VRSuiteStatus status = ResolveParam(inNodeID, inIndex, param);
                status != VR_SUITE_OK)
                return status;
            VRParam record;
            // The record is zeroed first, so the unused bytes of mValue come out as 0; for
            // example, an INT8 value leaves 7 of its 8 bytes zero. The record reaches outParam
            // only when the conversion succeeded.
            std::memset(&record, 0, sizeof(record));
            const VRSuiteStatus status =
                ConvertValue(param.ValueAt(SDKTicksToTickTime(inTime)).GetValue(), record);
            if (status == VR_SUITE_OK)
                std::memcpy(outParam, &record, sizeof(record));
            return status;
        });
}

// Which keyframe is found for inTime is decided by the parameter's FindKeyframe. When it finds
// none, the entry returns VR_VIDEO_SEGMENT_ERROR_NO_KEYFRAME and leaves both outputs unchanged.
VRSuiteStatus FindKeyframe(std::int32_t inNodeID, std::int32_t inIndex, VRTicks inTime,
                           VRTicks* outKeyframeTime, std::int32_t* outInterpolation)
{
    return Guarded(
        [&]
        {
            if (VRSuiteStatus status = RequirePointers(outKeyframeTime, outInterpolation);
                status != VR_SUITE_OK)
                return status;
            RenderableKeyframeParam param;
            if (VRSuiteStatus status = ResolveParam(inNodeID, inIndex, param);
                status != VR_SUITE_OK)
                return status;
            MF::Keyframe key;
            if (!param.FindKeyframe(SDKTicksToTickTime(inTime), key))
                return VR_VIDEO_SEGMENT_ERROR_NO_KEYFRAME;
            *outKeyframeTime = TickTimeToSDKTicks(key.GetTime());
            *outInterpolation = key.GetInterpolation();
            return VR_SUITE_OK;
        });
}

// A node without a time transform owner, or whose owner has no transform, maps a time to itself
// with negatives clamped: -5 becomes 0, and 100 stays 100.
VRSuiteStatus TransformTime(std::int32_t inNodeID, VRTicks inTime, VRTicks* outTime)
{
    return Guarded(
        [&]
        {
            if (outTime == nullptr)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            NodeRef node;
            if (VRSuiteStatus status = ResolveNode(inNodeID, node); status != VR_SUITE_OK)
                return status;
            const auto owner = QRT::QueryRef<IRenderableTimeTransformOwner>(node);
            const QRT::InterfaceRef<MF::ITimeTransform> transform =
                owner ? owner->GetTimeTransform() : QRT::InterfaceRef<MF::ITimeTransform>();
            if (transform)
                *outTime = TickTimeToSDKTicks(transform->Transform(SDKTicksToTickTime(inTime)));
            else
                *outTime = inTime < 0 ? 0 : inTime;
            return VR_SUITE_OK;
        });
}

} // namespace ML::VideoSegmentSuiteEntries
