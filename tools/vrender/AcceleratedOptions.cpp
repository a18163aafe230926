/*
 * Recognizes vrender's accelerated-renderer options and stores them in the mAccelerated part of
 * RenderOptions. The flag only turns verification on, and a value of none or auto picks that mode.
 * Any other value must parse as a non-nil GUID, which selects that renderer. Each problem comes
 * back as a message, and success as an empty string.
 */
#include "AcceleratedOptions.h"

#include "Options.h"

namespace vrender
{

bool IsAcceleratedOption(std::string_view inName)
{
    return inName == "--accelerated" || IsAcceleratedFlag(inName);
}

bool IsAcceleratedFlag(std::string_view inName)
{
    return inName == "--verify-accelerated";
}

std::string ParseAcceleratedOption(std::string_view inName, std::string_view inValue,
                                   RenderOptions& ioOptions)
{
    AcceleratedOptions& options = ioOptions.mAccelerated;
    // The flag is checked first, so the value passed with it is never looked at.
    if (IsAcceleratedFlag(inName))
    {
        options.mVerify = true;
        return {};
    }
    if (inValue == "none" || inValue == "auto")
    {
        options.mMode =
            inValue == "none" ? AcceleratedOptions::Mode::kNone : AcceleratedOptions::Mode::kAuto;
        return {};
    }
    const auto id = QRT::Guid::Parse(inValue);
    // A nil GUID is refused just like text that does not parse, so kID always carries a real ID.
    if (!id || id->IsNil())
        return std::string(inName) + ": '" + std::string(inValue) +
               "' is not auto, none or a renderer ID (vrender plugins lists them)";
    options.mMode = AcceleratedOptions::Mode::kID;
    options.mRendererID = *id;
    return {};
}

} // namespace vrender
