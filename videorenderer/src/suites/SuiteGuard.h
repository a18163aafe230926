#pragma once

// The guard around every suite entry: no exception reaches a plug-in.

#include "VRSuites/SuiteCommon.h"

namespace ML
{

// Runs inBody, answering its status, or VR_SUITE_ERROR_UNEXPECTED for any
// exception it throws.
template <class Body>
VRSuiteStatus Guarded(Body&& inBody) noexcept
{
    try
    {
        return inBody();
    }
    catch (...)
    {
        return VR_SUITE_ERROR_UNEXPECTED;
    }
}

} // namespace ML
