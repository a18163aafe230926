#pragma once

// The suites over the host's clip and stream objects
// (PluginSupport/ClipSuiteObjects.h): "Orvel Stock Image Suite", "Orvel Clip
// Render Suite" and "Orvel RollCrawl Suite". Every entry may be called from
// any thread and answers a status, never an exception.

#include "PluginSupport/ClipSuiteObjects.h"
#include "VRSuites/ClipRenderSuite.h"
#include "VRSuites/RollCrawlSuite.h"
#include "VRSuites/StockImageSuite.h"

#include <cstdint>

namespace ML
{

const VRStockImageSuite& GetStockImageSuite();
const VRClipRenderSuite& GetClipRenderSuite();
const VRRollCrawlSuite& GetRollCrawlSuite();

// The clip named by inClipID and its video stream: VR_SUITE_ERROR_BAD_PARAMETER
// for 0, VR_SUITE_ERROR_INVALID_ID when the clip, its media or its stream
// does not resolve.
VRSuiteStatus ResolveClip(std::int32_t inClipID, QRT::InterfaceRef<IClipSuiteObject>& outClip,
                          QRT::InterfaceRef<ISuiteVideoStream>& outStream);
// The same for a stream object ID.
VRSuiteStatus
ResolveStreamObject(std::int32_t inStreamID,
                    QRT::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>& outObject,
                    QRT::InterfaceRef<ISuiteVideoStream>& outStream);

} // namespace ML
