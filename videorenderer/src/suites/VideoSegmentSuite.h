#pragma once

// The "Strata Video Segment Suite" (VRSuites/VideoSegmentSuite.h): the
// table plug-ins call, and its start-up step.

#include "VRSuites/VideoSegmentSuite.h"

namespace ML
{

// The suite's one table (all versions share it).
const VRVideoSegmentSuite& GetVideoSegmentSuite();

// Start-up step: creates the suite's ID map, then registers the table as
// versions 2, 3, 4 and 5 (output contract: the last registration
// succeeds). Called under the module lock.
void RegisterVideoSegmentSuite();

} // namespace ML
