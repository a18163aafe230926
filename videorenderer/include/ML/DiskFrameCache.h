#pragma once

// The host's switch for the disk tier of the shared frame cache
// (VF/DiskFrameStore.h), and the counts of where the render queue's frames
// came from. With the tier on, every frame the queue renders, except those
// cheaper to render than to read (ML/IRenderableNodeFrameCost.h), is written
// to the folder under its request key, and a later request of that key, in
// this process or another, reads it instead of rendering it.
//
// Any thread; the functions serialise among themselves.

#include <cstdint>
#include <string>

namespace ML
{

// Frames answered by render requests, by where they came from. A request
// that waited for an identical one being rendered counts as from memory.
struct FrameOriginCounts
{
    std::uint64_t mRendered = 0;
    std::uint64_t mFromMemory = 0;
    std::uint64_t mFromDisk = 0;
};

// Opens (or creates) inFolder as the disk tier, held to inByteBudget bytes,
// replacing a tier attached before. False, with the reason in outError, when
// the folder cannot be used; the previous tier then stays.
bool EnableDiskFrameCache(const std::string& inFolder, std::uint64_t inByteBudget,
                          std::string& outError);
// Detaches the disk tier after its queued frames have been written.
void DisableDiskFrameCache();

// The counts since the process started.
FrameOriginCounts GetFrameOriginCounts();

} // namespace ML
