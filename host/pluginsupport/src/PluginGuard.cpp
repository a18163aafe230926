/*
 * Reports a plug-in crash by writing its category, the plug-in's name converted to UTF-8, and the
 * description to standard error, and counts the reports in an atomic that
 * GetPluginCrashReportCount reads.
 */
#include "PluginSupport/PluginGuard.h"

#include "mvxcore/utility/Strings.h"

#include <atomic>
#include <cstdio>

namespace ML
{
namespace
{
std::atomic<std::uint32_t> sCrashReports{0};
}

void ShowPluginCrashReportDialog(std::string_view inCategory, std::u16string_view inPluginName,
                                 std::string_view inWhat)
{
    const std::string name = mvxcore::utility::UTF16to8(inPluginName);
    std::fprintf(stderr, "plug-in crash: %.*s: %s: %.*s\n", static_cast<int>(inCategory.size()),
                 inCategory.data(), name.c_str(), static_cast<int>(inWhat.size()), inWhat.data());
    sCrashReports.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t GetPluginCrashReportCount()
{
    return sCrashReports.load(std::memory_order_relaxed);
}

} // namespace ML
