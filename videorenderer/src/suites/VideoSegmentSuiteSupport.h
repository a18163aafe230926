#pragma once

// What every entry of the video segment suite shares: the guard that turns
// exceptions into VR_SUITE_ERROR_UNEXPECTED, the resolution of timeline,
// segments and node IDs, handing out IDs, and the checks of counts and blocks.
// Plain functions, called from any plug-in thread; the ID map does the
// locking.

#include "MF/RenderableCutlist.h"
#include "MF/RenderableNode.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/Guid.h"
#include "QRT/InterfaceRef.h"
#include "VRSuites/VideoSegmentSuite.h"
#include "suites/SuiteGuard.h"

#include <cstddef>
#include <cstdint>

namespace ML::VideoSegmentSuiteSupport
{

using CutlistRef = QRT::InterfaceRef<MF::IRenderableCutlist>;
using NodeRef = QRT::InterfaceRef<MF::IRenderableNode>;

using ML::Guarded;

// VR_SUITE_ERROR_BAD_PARAMETER unless every pointer is set.
template <class... Pointers>
VRSuiteStatus RequirePointers(const Pointers*... inPointers)
{
    return ((inPointers != nullptr) && ...) ? VR_SUITE_OK : VR_SUITE_ERROR_BAD_PARAMETER;
}

// The timeline object named by a callback instance ID: 0x80000001 for 0 or
// an ID that names no timeline.
VRSuiteStatus ResolveTimeline(std::int32_t inTimelineID,
                              QRT::InterfaceRef<ITimelineSuiteObject>& outTimeline);

// The cutlist or node behind an ID of the suite's map: 0x80000001 for 0,
// 0x80000005 for an ID that names nothing, or something of another kind.
VRSuiteStatus ResolveSegments(std::int32_t inSegmentsID, CutlistRef& outCutlist);
VRSuiteStatus ResolveNode(std::int32_t inNodeID, NodeRef& outNode);

// A new ID for inObject in *outID (0 for an empty object). 0, or
// VR_SUITE_ERROR_FAILED while the module is down or when the map has no ID
// left (*outID untouched).
VRSuiteStatus HandOutID(const QRT::InterfaceRef<QRT::QRTUnknown>& inObject, std::int32_t* outID);

// Releases an ID whose object answers the interface inIID.
VRSuiteStatus ReleaseID(std::int32_t inID, const QRT::Guid& inIID);

// *outCount = inCount, or 0x80000002 above the signed 32-bit range.
VRSuiteStatus StoreCount(std::size_t inCount, std::int32_t* outCount);

// *outID = the identifier record of inGuid.
void StorePluginID(const QRT::Guid& inGuid, VRPluginID* outID);

// A new host memory block holding inSize bytes of inData (inData may be
// null for 0 bytes); 0x80000002 for a size above INT32_MAX,
// VR_SUITE_ERROR_FAILED when no memory is left.
VRSuiteStatus NewBlock(const void* inData, std::size_t inSize, void** outBlock);

} // namespace ML::VideoSegmentSuiteSupport
