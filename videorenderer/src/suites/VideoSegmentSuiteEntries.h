/*
 * Declares every entry function of the video segment suite. Each entry takes int32 IDs plus output
 * pointers and returns a VRSuiteStatus. There are three kinds of ID: timeline IDs, which the host
 * supplies; segments IDs from the Acquire*SegmentsID entries; and node IDs from the
 * AcquireNodeID*, AcquireInputNodeID and AcquireOperatorNodeID entries. A plug-in opens a segments
 * ID, walks segments and nodes from it, reads properties and parameters from the nodes, and hands
 * each ID it acquired back to ReleaseSegmentsID or ReleaseNodeID.
 */
#pragma once

// The entries of the video segment suite, in table order (the table and
// the behaviour of each entry: VRSuites/VideoSegmentSuite.h). Cutlist
// entries live in VideoSegmentSuiteCutlists.cpp, node entries in
// VideoSegmentSuiteNodes.cpp, parameter and time entries in
// VideoSegmentSuiteParams.cpp. None lets an exception out.

#include "VRSuites/VideoSegmentSuite.h"

#include <cstdint>

namespace ML::VideoSegmentSuiteEntries
{

// The WithName variants at the end take the same arguments plus a cutlist name; passing them a
// null name gives the same result as these.
VRSuiteStatus AcquireMainSegmentsID(std::int32_t inTimelineID, std::int32_t* outSegmentsID);
VRSuiteStatus AcquireAlternateSegmentsID(std::int32_t inTimelineID, std::int32_t* outSegmentsID);
VRSuiteStatus AcquireThirdSegmentsID(std::int32_t inTimelineID, std::int32_t* outSegmentsID);
VRSuiteStatus ReleaseSegmentsID(std::int32_t inSegmentsID);
VRSuiteStatus GetCutlistIdentity(std::int32_t inSegmentsID, VRPluginID* outHash);
VRSuiteStatus GetSegmentCount(std::int32_t inSegmentsID, std::int32_t* outCount);
VRSuiteStatus GetSegmentInfo(std::int32_t inSegmentsID, std::int32_t inIndex, VRTicks* outStart,
                             VRTicks* outEnd, VRTicks* outOffset, VRPluginID* outHash);
VRSuiteStatus AcquireNodeIDByHash(std::int32_t inSegmentsID, const char* inHash,
                                  std::int32_t* outNodeID);
// Only node IDs are released here; a segments ID passed in fails.
VRSuiteStatus ReleaseNodeID(std::int32_t inNodeID);
VRSuiteStatus GetNodeInfo(std::int32_t inNodeID, char* outType, VRPluginID* outHash,
                          std::int32_t* outFlags);
VRSuiteStatus GetInputCount(std::int32_t inNodeID, std::int32_t* outCount);
VRSuiteStatus AcquireInputNodeID(std::int32_t inNodeID, std::int32_t inIndex, VRTicks* outOffset,
                                 std::int32_t* outInputNodeID);
VRSuiteStatus GetOperatorCount(std::int32_t inNodeID, std::int32_t* outCount);
VRSuiteStatus AcquireOperatorNodeID(std::int32_t inNodeID, std::int32_t inIndex,
                                    std::int32_t* outOperatorNodeID);
// inCallback receives inContext, a key and a value for each property in turn, and the walk ends
// early once it returns nonzero.
VRSuiteStatus IterateProperties(std::int32_t inNodeID, VRNodePropertyCallback inCallback,
                                std::int32_t inContext);
// On success *outValue points to a new block holding the value with its terminator.
VRSuiteStatus GetProperty(std::int32_t inNodeID, const char* inKey, char** outValue);
VRSuiteStatus GetParamCount(std::int32_t inNodeID, std::int32_t* outCount);
// The parameter's value at inTime; values held as text or bytes come back as a newly allocated
// memory block.
VRSuiteStatus GetParam(std::int32_t inNodeID, std::int32_t inIndex, VRTicks inTime,
                       VRParam* outParam);
VRSuiteStatus FindKeyframe(std::int32_t inNodeID, std::int32_t inIndex, VRTicks inTime,
                           VRTicks* outKeyframeTime, std::int32_t* outInterpolation);
// A node without a time transform answers inTime itself, clamped to zero.
VRSuiteStatus TransformTime(std::int32_t inNodeID, VRTicks inTime, VRTicks* outTime);
VRSuiteStatus GetSequenceInfo(std::int32_t inTimelineID, VRSequenceBounds* outBounds,
                              std::int32_t* outPixelAspectNumerator,
                              std::int32_t* outPixelAspectDenominator, VRTicks* outTicksPerFrame,
                              std::int32_t* outFieldType);
// Placed after GetSequenceInfo to follow the table order, not the grouping by file.
VRSuiteStatus AcquireNodeIDAtTime(std::int32_t inSegmentsID, VRTicks inTime,
                                  std::int32_t* outNodeID, VRTicks* outOffset);
VRSuiteStatus AcquireMainSegmentsIDWithName(std::int32_t inTimelineID, const char* inName,
                                            std::int32_t* outSegmentsID);
VRSuiteStatus AcquireAlternateSegmentsIDWithName(std::int32_t inTimelineID, const char* inName,
                                                 std::int32_t* outSegmentsID);
VRSuiteStatus AcquireThirdSegmentsIDWithName(std::int32_t inTimelineID, const char* inName,
                                             std::int32_t* outSegmentsID);

} // namespace ML::VideoSegmentSuiteEntries
