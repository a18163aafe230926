/*
 * Shared helpers for the video segment suite entries: they turn IDs into objects, hand out and
 * release IDs in the suite's ID map, and write counts, plug-in IDs and memory blocks to SDK
 * outputs. Timeline IDs are resolved through callback instance IDs. Segments and node IDs are
 * resolved through the StrongPluginIDMap for the video segment kind, and a missing map makes these
 * calls fail. Lookups and releases refuse ID 0.
 */
#include "suites/VideoSegmentSuiteSupport.h"

#include "BrambleSupport/OvMemory.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "suites/StrongPluginIDMap.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace ML::VideoSegmentSuiteSupport
{
namespace
{

// These checks make VRPluginID and SDKPluginID the same size with matching field offsets, which
// the memcpy in StorePluginID relies on.
static_assert(sizeof(VRPluginID) == sizeof(SDKPluginID));
static_assert(offsetof(VRPluginID, mData2) == offsetof(SDKPluginID, mData2));
static_assert(offsetof(VRPluginID, mData3) == offsetof(SDKPluginID, mData3));
static_assert(offsetof(VRPluginID, mData4) == offsetof(SDKPluginID, mData4));

StrongPluginIDMap* Map()
{
    return GetSuiteIDMap(SuiteIDMapKind::kVideoSegment);
}

template <class T>
VRSuiteStatus Resolve(std::int32_t inID, QRT::InterfaceRef<T>& outObject)
{
    if (inID == 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    StrongPluginIDMap* map = Map();
    if (map == nullptr)
        return VR_SUITE_ERROR_INVALID_ID;
    // The stored object is queried for T, so an ID of the wrong kind, such as a node ID used as a
    // segments ID, fails with VR_SUITE_ERROR_INVALID_ID.
    outObject = QRT::QueryRef<T>(map->FindReference(inID));
    return outObject ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
}

} // namespace

VRSuiteStatus ResolveTimeline(std::int32_t inTimelineID,
                              QRT::InterfaceRef<ITimelineSuiteObject>& outTimeline)
{
    if (inTimelineID == 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    outTimeline = QRT::QueryRef<ITimelineSuiteObject>(GetRefFromCallbackInstanceID(inTimelineID));
    // An unknown timeline ID gives VR_SUITE_ERROR_BAD_PARAMETER, unlike segments and node IDs,
    // which give VR_SUITE_ERROR_INVALID_ID.
    return outTimeline ? VR_SUITE_OK : VR_SUITE_ERROR_BAD_PARAMETER;
}

VRSuiteStatus ResolveSegments(std::int32_t inSegmentsID, CutlistRef& outCutlist)
{
    return Resolve(inSegmentsID, outCutlist);
}

VRSuiteStatus ResolveNode(std::int32_t inNodeID, NodeRef& outNode)
{
    return Resolve(inNodeID, outNode);
}

VRSuiteStatus HandOutID(const QRT::InterfaceRef<QRT::QRTUnknown>& inObject, std::int32_t* outID)
{
    StrongPluginIDMap* map = Map();
    if (map == nullptr)
        return VR_SUITE_ERROR_FAILED;
    const std::int32_t id = map->AddReference(inObject);
    // Only an exhausted map refuses an object.
    if (id == 0 && inObject)
        return VR_SUITE_ERROR_FAILED;
    *outID = id;
    return VR_SUITE_OK;
}

VRSuiteStatus ReleaseID(std::int32_t inID, const QRT::Guid& inIID)
{
    if (inID == 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    StrongPluginIDMap* map = Map();
    if (map == nullptr)
        return VR_SUITE_ERROR_INVALID_ID;
    // The object must answer inIID before anything is released, which keeps the two release
    // entries to their own kind of ID.
    const QRT::InterfaceRef<QRT::QRTUnknown> object = map->FindReference(inID);
    void* found = nullptr;
    if (!object || QRT::Failed(object->QueryInterface(inIID, &found)) || found == nullptr)
        return VR_SUITE_ERROR_INVALID_ID;
    static_cast<QRT::QRTUnknown*>(found)->Release();
    // A second release of the same ID from another thread may get here
    // too: only one of them finds it still in the map.
    return map->ReleaseReference(inID) ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
}

VRSuiteStatus StoreCount(std::size_t inCount, std::int32_t* outCount)
{
    // For example, a count of 2147483648 gives VR_SUITE_ERROR_DOES_NOT_FIT, and *outCount stays
    // unchanged.
    if (inCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return VR_SUITE_ERROR_DOES_NOT_FIT;
    *outCount = static_cast<std::int32_t>(inCount);
    return VR_SUITE_OK;
}

void StorePluginID(const QRT::Guid& inGuid, VRPluginID* outID)
{
    SDKPluginID id;
    GuidToPluginID(inGuid, id);
    std::memcpy(outID, &id, sizeof(id));
}

VRSuiteStatus NewBlock(const void* inData, std::size_t inSize, void** outBlock)
{
    // Sizes are capped at the int32 range. A size of 0 still allocates a block and copies nothing,
    // and the caller owns the returned block.
    if (inSize > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return VR_SUITE_ERROR_DOES_NOT_FIT;
    OvPtr block = OvNewPtr(static_cast<std::int64_t>(inSize));
    if (block == nullptr)
        return VR_SUITE_ERROR_FAILED;
    if (inSize > 0)
        std::memcpy(block, inData, inSize);
    *outBlock = block;
    return VR_SUITE_OK;
}

} // namespace ML::VideoSegmentSuiteSupport
