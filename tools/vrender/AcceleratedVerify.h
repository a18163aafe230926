#pragma once

// --verify-accelerated: every frame of a render asked for twice, through a
// render-frame object with the accelerated renderer and through one
// without, and the pixels compared. Runs on the caller's thread; the module
// must be up.

#include "RenderJob.h"
#include "SequenceFrames.h"

namespace vrender
{

// inFrames carries the accelerated renderer (an empty one compares the
// module with itself). Exit code 0 when every frame of inPlan is identical,
// 1 at the first difference or failed frame (mError names the frame).
RenderOutcome VerifyAcceleratedFrames(const SequenceFrameSettings& inFrames,
                                      const RenderPlan& inPlan,
                                      const RenderEnvironment& inEnvironment);

} // namespace vrender
