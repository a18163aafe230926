#pragma once

// "Strata Video Segment Render Suite" and "Strata Smart Rendering Suite"
// (VRSuites/SegmentRenderSuite.h, VRSuites/SmartRenderingSuite.h): renders,
// frame hashes and smart-render stretches of the cutlists and node trees
// behind IDs of the video segment suite's map, and read-aheads of clips'
// streams. They keep no IDs of their own. Every entry may be called from any
// thread and answers a status, never an exception.

#include "VRSuites/SegmentRenderSuite.h"
#include "VRSuites/SmartRenderingSuite.h"

#include <cstdint>

namespace ML
{

const VRSegmentRenderSuite& GetSegmentRenderSuite();
const VRSmartRenderingSuite& GetSmartRenderingSuite();

// Whether the module runs (its render queue exists).
bool IsRenderQueueRunning();

// Entries 6 to 8 of the segment render suite, over clips' streams
// (SegmentRenderStreams.cpp).
VRSuiteStatus SegmentRenderGetDeliveredFrame(std::int32_t inClipID, VRTicks inTime,
                                             const VRFrameRequestRecord* inRequest,
                                             VRFrameRequestRecord* outDelivered);
VRSuiteStatus SegmentRenderPrefetchStreamFrame(std::int32_t inStreamID,
                                               const VRFrameRequestRecord* inRequest,
                                               VRTicks inTime, VRStreamFrameCompletion inCompletion,
                                               void* inContext, std::uint32_t* outRequestID);
VRSuiteStatus SegmentRenderGetStreamFrameKey(std::int32_t inStreamID,
                                             const VRFrameRequestRecord* inRequest, VRTicks inTime,
                                             VRPluginID* outKey);

} // namespace ML
