#pragma once

// The "Strata Sequence Render Suite" (VRSuites/SequenceRenderSuite.h): video
// renderers of a sequence for plug-ins, named by callback instance IDs.
//
// Renderers made by entries 10, 11 and 14 are held by the suite until entry
// 12 releases their ID; those made by entry 0 are held by their timeline
// object until entry 1 releases them. Every function checks its IDs and
// pointers, answers a status and never lets an exception out. Any thread.

#include "VRSuites/SequenceRenderSuite.h"

#include <cstddef>

namespace ML
{

// The suite's one table, registered under versions 2, 3 and 4.
const VRSequenceRenderSuite& GetSequenceRenderSuite();

// The number of renderers the suite holds for plug-ins (diagnostics, tests).
std::size_t GetSequenceRenderSuiteRendererCount();

} // namespace ML
