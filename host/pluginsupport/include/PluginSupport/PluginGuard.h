#pragma once

// Calls into plug-in code, guarded: an exception escaping a plug-in never
// reaches the host's caller. It becomes status -1 and a crash report, a line
// on the standard error naming the category and the plug-in
// ("plug-in crash: AcceleratedRenderer: Solid Colours: <what>").

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace ML
{

// The status of a call that ended in a crash.
inline constexpr std::int32_t kPluginCrashStatus = -1;

// Reports a crash of the plug-in inPluginName (UTF-16) in inCategory.
void ShowPluginCrashReportDialog(std::string_view inCategory, std::u16string_view inPluginName,
                                 std::string_view inWhat);

// The number of crash reports made in this process.
std::uint32_t GetPluginCrashReportCount();

// Calls inCall (which answers a 32-bit status); anything it throws is
// reported and answered as kPluginCrashStatus.
template <class Call>
std::int32_t CallPluginGuarded(std::string_view inCategory, std::u16string_view inPluginName,
                               Call&& inCall) noexcept
{
    try
    {
        return inCall();
    }
    catch (const std::exception& inError)
    {
        ShowPluginCrashReportDialog(inCategory, inPluginName, inError.what());
    }
    catch (...)
    {
        ShowPluginCrashReportDialog(inCategory, inPluginName, "unknown exception");
    }
    return kPluginCrashStatus;
}

} // namespace ML
