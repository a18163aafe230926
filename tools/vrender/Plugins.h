#pragma once

// vrender and accelerated renderer plug-ins: `vrender plugins` (the modules
// found on the search path and the libraries refused), and the renderer a
// render uses (--accelerated). Plug-ins are loaded once per process, on
// first use, after the module is up; they are unloaded when it goes down
// (ML::UnloadPluginModules).

#include "AcceleratedOptions.h"
#include "MF/RenderableCutlistProvider.h"
#include "ML/IAcceleratedSequenceRenderer.h"
#include "QRT/ImmutableString.h"
#include "QRT/InterfaceRef.h"

#include <cstdio>
#include <string>

namespace vrender
{

// Prints the search path, every module (ID, priority, name) in priority
// order and every refused library with the reason. Answers the exit code
// (0). The module must be up.
int ListPlugins(std::FILE* inOutput);

// The renderer inOptions chooses for the sequence of inProvider: empty for
// none, or for auto when no plug-in accelerates any of it (a note goes to
// inProgress unless it is null). False with outError when a named plug-in
// is not found or accelerates nothing. The module must be up.
bool OpenAcceleratedRenderer(const AcceleratedOptions& inOptions,
                             const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                             const QRT::ImmutableString& inName, std::FILE* inProgress,
                             QRT::InterfaceRef<ML::IAcceleratedSequenceRenderer>& outRenderer,
                             std::string& outError);

} // namespace vrender
