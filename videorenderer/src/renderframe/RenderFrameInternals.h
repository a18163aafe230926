#pragma once

// Helpers shared by the render-frame object's source files.

#include "ML/RenderFrame.h"
#include "QRT/Param.h"
#include "mvxmediatypes/PixelAspectRatio.h"

namespace ML::RenderFrameInternals
{

// Raises the input-contract error with inExpression's text unless inHolds.
void RequireInput(bool inHolds, const char* inExpression, int inLine);

// The provider's frame rectangle and pixel aspect ratio. A provider without
// a description (or none) throws QRT::NullInterfaceException.
void GetProviderFullFrame(const CutlistProviderRef& inProvider, QRT::ParamRect& outRect,
                          mvxmediatypes::PixelAspectRatio& outRatio);

} // namespace ML::RenderFrameInternals
