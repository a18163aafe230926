/*
 * Finds a plug-in's shared library, loads it and hands it the opened timeline through one of three
 * exported entry points. RunPluginRun resolves the path with FindPluginLibrary and looks up all
 * three entry symbols before it opens the timeline, so a missing or unusable plug-in fails first.
 * It then publishes the frame suite and wraps the timeline's provider, frame rate and name in a
 * timeline suite object. That object is registered under a callback instance ID, which is the
 * plug-in's only handle on the timeline; the ID is removed once the entry returns.
 */
#include "PluginRun.h"

#include "BrambleSupport/BrambleSuites.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/ClipSuiteObjects.h"
#include "PluginSupport/PluginLibrary.h"
#include "PluginSupport/PluginModules.h"
#include "PluginSupport/PluginSuitePtr.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "SamplePluginEntry.h"

#include <filesystem>
#include <vector>

namespace vrender
{

// A name containing '/' is returned as a path, unchecked. Otherwise each folder is tried in order,
// first with the bare name and then with ".so" appended, and the first regular file wins. For
// "blur" in folders A and B that is A/blur, A/blur.so, B/blur, B/blur.so. Empty when none matches.
std::string FindPluginLibrary(const std::string& inPlugin,
                              const std::vector<std::string>& inSearchPath)
{
    if (inPlugin.find('/') != std::string::npos)
        return inPlugin;
    for (const std::string& folder : inSearchPath)
        for (const std::string& name : {inPlugin, inPlugin + ".so"})
        {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            // The error_code overload keeps an unreadable folder from throwing; it only counts as
            // no match.
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error))
                return candidate.string();
        }
    return {};
}

PluginRunOutcome RunPluginRun(const RenderOptions& inOptions,
                              const RenderEnvironment& inEnvironment)
{
    PluginRunOutcome outcome;
    // The exit code stays 1 on every early return and becomes 0 only when the plug-in answers 0.
    outcome.mExitCode = 1;
    const std::string& plugin = inOptions.mPlugin;
    const std::string path = FindPluginLibrary(plugin, ML::GetPluginSearchPath());
    if (path.empty())
    {
        outcome.mError = plugin + ": no such plug-in in the plug-in search path (VR_PLUGIN_PATH)";
        return outcome;
    }
    std::string error;
    const auto library = ML::LoadPluginLibrary(path, error);
    if (!library)
    {
        outcome.mError = plugin + ": the plug-in cannot be loaded: " + error;
        return outcome;
    }
    const auto legacyEntry = reinterpret_cast<VRSampleLegacyPluginRunFunc>(
        library->GetEntryPoint(u"" VR_SAMPLE_LEGACY_PLUGIN_ENTRY_NAME));
    const auto clipEntry = reinterpret_cast<VRSampleClipPluginRunFunc>(
        library->GetEntryPoint(u"" VR_SAMPLE_CLIP_PLUGIN_ENTRY_NAME));
    const auto entry = reinterpret_cast<VRSamplePluginRunFunc>(
        library->GetEntryPoint(u"" VR_SAMPLE_PLUGIN_ENTRY_NAME));
    // Any one of the three entry points is enough.
    if (!entry && !clipEntry && !legacyEntry)
    {
        outcome.mError = plugin + ": the plug-in has no entry point " VR_SAMPLE_PLUGIN_ENTRY_NAME
                                  ", " VR_SAMPLE_CLIP_PLUGIN_ENTRY_NAME
                                  " or " VR_SAMPLE_LEGACY_PLUGIN_ENTRY_NAME;
        return outcome;
    }

    OpenedTimeline timeline;
    if (!OpenTimeline(inOptions, inEnvironment, timeline, outcome.mError))
        return outcome;
    const QRT::Result published = ML::PublishPluginFrameSuite();
    if (QRT::Failed(published))
    {
        outcome.mError = "the frame suite cannot be published for the plug-in";
        return outcome;
    }
    const auto object = ML::CreateTimelineSuiteObject();
    object->SetCutlistProvider(
        QRT::InterfaceRef<MF::IRenderableCutlistProvider>(timeline.mProvider),
        timeline.mFacts.mFrameRate);
    object->SetCutlistName(timeline.mName);
    const std::int32_t timelineID =
        ML::CreateUniqueCallbackInstanceID(QRT::InterfaceRef<QRT::QRTUnknown>(object));
    // An empty output path is passed as "-".
    const std::string output = inOptions.mOutputPath.empty() ? "-" : inOptions.mOutputPath;
    std::int32_t answer = 0;
    // When several entry points are exported, the legacy one is called before the clip one, and
    // the plain entry only when neither exists.
    if (clipEntry || legacyEntry)
    {
        const ML::SequenceClips clips(timeline.mSequence);
        std::vector<VRSampleClip> records;
        // Each record carries the clip and stream IDs, the track, and the start and end in ticks.
        for (const ML::SequenceClip& clip : clips.GetClips())
            records.push_back({clip.mClipID, clip.mStreamID, static_cast<std::int32_t>(clip.mTrack),
                               clip.mStart.GetTicks(), clip.mEnd.GetTicks()});
        const auto count = static_cast<std::int32_t>(records.size());
        answer = legacyEntry ? legacyEntry(&ML::GetPluginSuitePtr, timelineID, records.data(),
                                           count, output.c_str())
                             : clipEntry(BrambleSupport_GetBasicSuite(), timelineID, records.data(),
                                         count, output.c_str());
    }
    else
        answer = entry(BrambleSupport_GetBasicSuite(), timelineID, output.c_str());
    // The ID is removed whatever the plug-in answered, before the answer is checked.
    ML::RemoveIDFromInstanceIDMap(timelineID);
    // Any nonzero answer is a failure and is quoted in the error.
    if (answer != 0)
    {
        outcome.mError = plugin + ": the plug-in failed on " + timeline.mWhere + " (it answered " +
                         std::to_string(answer) + ")";
        return outcome;
    }
    outcome.mExitCode = 0;
    return outcome;
}

} // namespace vrender
