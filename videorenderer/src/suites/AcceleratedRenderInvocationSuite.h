#pragma once

// "Strata Accelerated Render Invocation Suite": plug-ins open accelerated
// sequence renderers on timelines (held by the suite's ID map), ask for their
// segments and have frames rendered by them (VRSuites/
// AcceleratedRenderInvocationSuite.h). Every entry may be called from any
// thread and answers a status, never an exception.

#include "VRSuites/AcceleratedRenderInvocationSuite.h"

namespace ML
{

const VRAcceleratedRenderInvocationSuite& GetAcceleratedRenderInvocationSuite();

// Creates the suite's ID map and registers versions 1 and 2. Start-up, under
// the module lock.
void RegisterAcceleratedRenderInvocationSuite();

} // namespace ML
