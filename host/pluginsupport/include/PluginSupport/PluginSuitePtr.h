#pragma once

// ML::GetPluginSuitePtr: the host's suite table (piSuites) that plug-ins are
// handed a pointer to (PluginSupport/PluginSuites.h for its layout). The
// table is built once and lives as long as the process.

#include "PluginSupport/PluginSuites.h"
#include "QRT/Result.h"

namespace ML
{

const PluginSuites* GetPluginSuitePtr() noexcept;

// Publishes the table's frame suite with the suite support library under
// PLUGIN_FRAME_SUITE_NAME, so that plug-ins given only the basic suite can
// dispose of the frame handles they receive. Answers 0 (also when it is
// published already) or the registration's failure. The suite support
// library must be initialised; its last Shutdown withdraws the suite.
QRT::Result PublishPluginFrameSuite();

} // namespace ML
