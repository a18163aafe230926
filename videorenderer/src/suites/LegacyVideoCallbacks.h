#pragma once

// The four video callbacks the module puts into the video-callbacks block of
// the host's legacy suite table (PluginSupport/PluginSuites.h), through
// which older plug-ins have frames rendered into host images. Each call makes
// its own render-frame object through the class factory and renders
// synchronously at priority 910; no exception leaves a callback (it answers
// PLUGIN_VIDEO_FAILED instead), and a failed render leaves the caller's
// handle untouched.
//
// Stream IDs name stream suite objects (PluginSupport/ClipSuiteObjects.h);
// a stream renders when it also serves as a cutlist provider, whose
// properties give its frame rate.

#include "PluginSupport/PluginSuites.h"
#include "mvxmediatypes/FrameRate.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>

namespace ML
{

// The priority of the callbacks' renders (the render queue's normal class).
inline constexpr std::uint32_t kLegacyRenderPriority = 910;

// A frame rate in the legacy time base: a frame lasts mSampleSize units of
// 1/mRate seconds (30000 and 1001 for 29.97 frames per second). Both are 0
// for a zero, negative or unrepresentable rate.
struct TimeBaseRecord
{
    std::int32_t mRate = 0;
    std::int32_t mSampleSize = 0;
};

TimeBaseRecord ConvertFrameRateToTDB(const mvxmediatypes::FrameRate& inRate);

// The time of the frame that inTime (legacy time base of inRate) falls in:
// frame inTime / sample size at inRate; kTime_Zero when the rate has no time
// base.
mvxmediatypes::TickTime LegacyTimeToTickTime(std::int32_t inTime,
                                             const mvxmediatypes::FrameRate& inRate);

// A block holding the module's four callbacks and nothing else.
PluginVideoCallbacks GetLegacyVideoCallbacks();

// Writes the four callbacks into inTable's video-callbacks block and keeps
// the entries they replace; nothing when inTable or its block is null, or
// while they are installed already. Serialised by the caller (the module
// lock).
void InstallLegacyVideoCallbacks(const PluginSuites* inTable);

// Puts back the entries the last install replaced; nothing when none is
// installed.
void RemoveLegacyVideoCallbacks();

} // namespace ML
