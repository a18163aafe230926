#pragma once

// ML::GetPluginSuitePtr: the host's suite table (piSuites) that plug-ins are
// handed a pointer to (PluginSupport/PluginSuites.h for its layout). The
// table is built once and lives as long as the process.

#include "PluginSupport/PluginSuites.h"

namespace ML
{

const PluginSuites* GetPluginSuitePtr() noexcept;

} // namespace ML
