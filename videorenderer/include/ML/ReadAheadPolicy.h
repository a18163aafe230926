#pragma once

// How the frames that renders read ahead from their sources are cached.
//
// A frame read ahead goes into the shared frame cache at the cache priority of
// the render that asked for it (CutlistRenderParams::mCachePriority): the
// high priority for playback, scrubbing and the other renders of the normal
// class, so that a later render of the same source time finds it.
//
// A render that goes over its material once, front to back (an export),
// comes back to none of the moving frames it reads. At the high priority
// they would fill the cache's budget and keep their buffers from the frame
// pool until evicted, so that every read and every conversion works in
// memory that has long left the processor's caches. While one-pass read-ahead
// is on, frames read ahead from media that are not stills go in at
// VF::kCachePriority_Low instead: pinned until their render takes them, then
// held to the cache's low-priority allowance. Stills keep the render's
// priority, since every frame that shows one asks for it again, and so do
// finished frames (the render queue caches them by the request's priority).
//
// The switch is read when a read-ahead handle is made. Any thread.

namespace ML
{

void SetOnePassReadAhead(bool inOnePass);
bool IsOnePassReadAhead();

} // namespace ML
