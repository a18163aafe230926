/*
 * Lists the accelerated renderer plug-ins and picks the one a render uses. LoadPlugins loads the
 * libraries of the search path once per process, so ListPlugins and OpenAcceleratedRenderer both
 * call it before they read IAcceleratedRendererModule::GetModules. OpenAcceleratedRenderer walks
 * the modules in that list's order and keeps the first that creates a renderer for the sequence,
 * or, with a renderer ID, stops at the module with that ID. DescribeSegments walks the chosen
 * renderer's segment table to build the progress note.
 */
#include "Plugins.h"

#include "ML/AcceleratedRenderer.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/PluginModules.h"
#include "mvxcore/utility/Strings.h"

#include <mutex>
#include <vector>

namespace vrender
{
namespace
{

// The plug-ins of the search path, loaded on the first call.
const std::vector<ML::PluginLoadResult>& LoadPlugins()
{
    static std::once_flag sOnce;
    static std::vector<ML::PluginLoadResult> sResults;
    // Concurrent first callers wait for the one load; every later call returns the same stored
    // results without loading again.
    std::call_once(sOnce,
                   []
                   {
                       ML::VideoRenderer::EnableAcceleratedRendering();
                       sResults = ML::LoadPluginModules(ML::GetPluginSearchPath());
                   });
    return sResults;
}

std::string NameOf(const ML::IAcceleratedRendererModule& inModule)
{
    return mvxcore::utility::UTF16to8(inModule.GetDisplayName());
}

// "2 of 3 segments": the segments of the renderer's table that its plug-in
// renders, of all up to the end of the last.
std::string DescribeSegments(const QRT::InterfaceRef<ML::IAcceleratedSequenceRenderer>& inRenderer)
{
    std::size_t accelerated = 0;
    std::size_t total = 0;
    mvxmediatypes::TickTime time = mvxmediatypes::kTime_Zero;
    // Each query answers the end of the segment holding time, and the walk goes on from that end,
    // so the table is covered from zero until a segment ends at kTime_Max.
    while (time != mvxmediatypes::kTime_Max)
    {
        mvxmediatypes::TickTime end;
        ML::AcceleratedRendererSegmentStatus status = 0;
        std::vector<mvxmediatypes::PixelFormat> formats;
        ML::QueryAcceleratedSequenceRendererSegmentProperties(inRenderer, time, end, status,
                                                              formats);
        // An end that does not move forward would repeat the same query forever, so the walk stops
        // there.
        if (end <= time)
            break;
        // The open-ended last segment is left out: segments [0,10), [10,20) and [20,Max) count as
        // 2, not 3.
        if (end != mvxmediatypes::kTime_Max)
        {
            ++total;
            accelerated += status != 0 ? 1 : 0;
        }
        time = end;
    }
    return std::to_string(accelerated) + " of " + std::to_string(total) + " segments";
}

} // namespace

int ListPlugins(std::FILE* inOutput)
{
    const std::vector<ML::PluginLoadResult>& results = LoadPlugins();
    std::fprintf(inOutput, "Search path:\n");
    for (const std::string& folder : ML::GetPluginSearchPath())
        std::fprintf(inOutput, "  %s\n", folder.c_str());
    const auto& modules = ML::IAcceleratedRendererModule::GetModules();
    std::fprintf(inOutput, "Accelerated renderers (%zu), highest priority first:\n",
                 modules.size());
    for (const auto& module : modules)
        std::fprintf(inOutput, "  %s  priority %d  %s\n",
                     module->GetRendererID().ToString().c_str(), module->GetPriority(),
                     NameOf(*module).c_str());
    // Only the refused libraries are counted, so the heading's number matches the lines printed
    // after it.
    std::size_t refused = 0;
    for (const ML::PluginLoadResult& result : results)
        refused += result.mLoaded ? 0 : 1;
    std::fprintf(inOutput, "Refused libraries (%zu):\n", refused);
    for (const ML::PluginLoadResult& result : results)
        if (!result.mLoaded)
            std::fprintf(inOutput, "  %s: %s\n", result.mPath.c_str(), result.mReason.c_str());
    return 0;
}

bool OpenAcceleratedRenderer(const AcceleratedOptions& inOptions,
                             const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                             const QRT::ImmutableString& inName, std::FILE* inProgress,
                             QRT::InterfaceRef<ML::IAcceleratedSequenceRenderer>& outRenderer,
                             std::string& outError)
{
    // Reset first, so every return, including kNone and the auto case with no taker, leaves no
    // renderer from an earlier call.
    outRenderer.Reset();
    if (inOptions.mMode == AcceleratedOptions::Mode::kNone)
        return true;
    // The results are not needed here; the call only makes sure the modules are registered before
    // GetModules is read.
    LoadPlugins();
    for (const auto& module : ML::IAcceleratedRendererModule::GetModules())
    {
        const QRT::Guid id = module->GetRendererID();
        if (inOptions.mMode == AcceleratedOptions::Mode::kID && id != inOptions.mRendererID)
            continue;
        outRenderer = ML::CreateAcceleratedRenderer(id, inProvider, false, inName);
        if (outRenderer)
        {
            // The renderer that took the sequence is recorded as the current one before the
            // progress note is printed.
            ML::SetCurrentAcceleratedSequenceRendererID(id);
            if (inProgress)
                std::fprintf(inProgress, "vrender: accelerated by %s (%s): %s\n",
                             NameOf(*module).c_str(), id.ToString().c_str(),
                             DescribeSegments(outRenderer).c_str());
            return true;
        }
        // With an ID only one module gets this far; when it creates no renderer the search ends
        // with an error instead of trying the rest.
        if (inOptions.mMode == AcceleratedOptions::Mode::kID)
        {
            outError = "--accelerated: " + NameOf(*module) + " accelerates none of the sequence";
            return false;
        }
    }
    // Reached in kID mode only when no module had the requested ID.
    if (inOptions.mMode == AcceleratedOptions::Mode::kID)
    {
        outError = "--accelerated: no accelerated renderer " + inOptions.mRendererID.ToString() +
                   " (see vrender plugins)";
        return false;
    }
    // Auto mode with no taker still succeeds, with an empty renderer.
    if (inProgress)
        std::fprintf(inProgress, "vrender: no accelerated renderer takes this sequence; the "
                                 "module renders it\n");
    return true;
}

} // namespace vrender
