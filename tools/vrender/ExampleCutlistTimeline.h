#pragma once

// The built-in example cutlist (CutlistInfo.h: red, a disabled green, blue;
// two seconds each) as a timeline vrender renders and plays: named
// "example:cutlist" where a timeline file goes, a 320 x 180 picture at
// 25 fps, six seconds. Its segments are solid-colour nodes, which the sample
// accelerated renderer plug-in renders itself.

#include "RenderJob.h"

#include <string_view>

namespace vrender
{

inline constexpr std::string_view kExampleCutlistTimeline = "example:cutlist";

// The example cutlist with its provider and facts. The module must be up.
OpenedTimeline OpenExampleCutlistTimeline();

} // namespace vrender
