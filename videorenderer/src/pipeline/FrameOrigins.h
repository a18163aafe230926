#pragma once

// Records where a render request's frame came from (ML/DiskFrameCache.h).
// Any thread.

#include "VF/SharedVideoFrameCache.h"

namespace ML::detail
{

// kNone counts a rendered frame.
void RecordFrameOrigin(VF::FrameOrigin inOrigin);

} // namespace ML::detail
