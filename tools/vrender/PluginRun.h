#pragma once

// `vrender plugin-run PLUGIN TIMELINE [-o OUT]`: runs a sample plug-in
// (plugins/include/SamplePluginEntry.h) against a timeline. The timeline is
// opened as `vrender render` opens it; its sequence is handed to the plug-in
// as a timeline object (its cutlist provider, frame rate and cutlist name)
// named by a callback instance ID, together with the process's basic suite
// and the output path ("-" for standard output). The module must be up for
// the whole call; runs on the caller's thread.

#include "RenderJob.h"

#include <string>
#include <vector>

namespace vrender
{

// The library file of PLUGIN: the argument itself when it names a path
// (holds a '/'), else the first "NAME" or "NAME.so" found in inSearchPath;
// empty when there is none.
std::string FindPluginLibrary(const std::string& inPlugin,
                              const std::vector<std::string>& inSearchPath);

struct PluginRunOutcome
{
    // 0 success, 1 failure (the timeline, the library, its entry point or
    // its answer), with mError naming the timeline or the plug-in.
    int mExitCode = 0;
    std::string mError;
};

// inOptions.mPlugin against the timeline inOptions.mMedia, writing to
// inOptions.mOutputPath.
PluginRunOutcome RunPluginRun(const RenderOptions& inOptions,
                              const RenderEnvironment& inEnvironment);

} // namespace vrender
