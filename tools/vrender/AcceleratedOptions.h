#pragma once

// vrender's choice of accelerated renderer plug-in (vrender render):
//
//   --accelerated none  (the default) every frame is rendered by the module
//   --accelerated auto  the plug-ins of the search path are loaded and the
//                       first, by priority, that accelerates some of the
//                       sequence renders those segments
//   --accelerated ID    that plug-in (an error when it is not found or
//                       accelerates none of the sequence)
//   --verify-accelerated  every frame of the range is rendered both ways
//                       (with the chosen plug-in and by the module alone) and
//                       the pixels compared; nothing is written, and the
//                       first difference fails the run (without
//                       --accelerated, the plug-in auto chooses)

#include "QRT/Guid.h"

#include <string>
#include <string_view>

namespace vrender
{

struct RenderOptions;

struct AcceleratedOptions
{
    enum class Mode
    {
        kNone,
        kAuto,
        kID,
    };
    Mode mMode = Mode::kNone;
    QRT::Guid mRendererID;
    bool mVerify = false;
};

// True for the names this file parses; --verify-accelerated takes no value.
bool IsAcceleratedOption(std::string_view inName);
bool IsAcceleratedFlag(std::string_view inName);
// Stores one option (its value, if it takes one) in ioOptions; answers the
// problem with it, or "".
std::string ParseAcceleratedOption(std::string_view inName, std::string_view inValue,
                                   RenderOptions& ioOptions);

} // namespace vrender
