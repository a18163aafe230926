#pragma once

// The pulldown prefetcher: one prefetch handle over the two reads a film
// frame needs when a 2:3 cadence split it over two video frames. It starts,
// polls and cancels both; its frame is the film frame rebuilt from them (the
// later frame with the field it lacks taken from the earlier one), and its
// key mixes the text "PulldownPrefetcher" and both handles' keys.
//
// Threads: as the handles it pairs; the rebuilt frame is made once, under
// the handle's own lock.

#include "ML/IRenderableNodePrefetch.h"
#include "QRT/InterfaceRef.h"

#include <cstdint>

namespace ML
{

// A handle over inCurrent (the video frame that holds the film frame's later
// field) and inPrevious (the one before it); the merge runs at inQuality.
// Input contract: both handles given.
QRT::InterfaceRef<IRenderableNodePrefetch>
CreatePulldownPrefetcher(const QRT::InterfaceRef<IRenderableNodePrefetch>& inCurrent,
                         const QRT::InterfaceRef<IRenderableNodePrefetch>& inPrevious,
                         std::uint32_t inQuality);

} // namespace ML
