// `vrender convert` and the timeline times of `vrender info` (Convert.h).

#include "Convert.h"

#include "BE/OtioFile.h"
#include "CutlistInfo.h"
#include "FX/EffectCatalogue.h"
#include "TX/TransitionCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vrender
{
namespace
{

namespace fs = std::filesystem;
namespace mt = mvxmediatypes;

// Lower-cased so that .OTIO and .Json are accepted like .otio and .json.
std::string LowerExtension(const std::string& inPath)
{
    std::string extension = fs::path(inPath).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char inC) { return static_cast<char>(std::tolower(inC)); });
    return extension;
}

// "19", or "18.500" for a time off the frame grid.
std::string FrameCount(mt::TickTime inTime, mt::FrameRate inRate)
{
    // Example with 1000 ticks per frame: 19000 ticks prints "19", and 18500 prints "18.500".
    const std::int64_t perFrame = inRate.GetTicksPerFrame();
    char text[64];
    if (inTime.GetTicks() % perFrame == 0)
        std::snprintf(text, sizeof(text), "%" PRId64, inTime.GetTicks() / perFrame);
    else
        std::snprintf(text, sizeof(text), "%.3f",
                      static_cast<double>(inTime.GetTicks()) / static_cast<double>(perFrame));
    return text;
}

} // namespace

std::string DescribeTimelineTimes(const BE::TimelineLoadResult& inLoaded)
{
    // Empty when the load gave no duration or no main sequence, so the caller can append it
    // unconditionally.
    if (!inLoaded.mTimelineDuration || !inLoaded.mMain)
        return {};
    const mt::FrameRate rate =
        QRT::InterfaceRef<BE::ISequenceSettings>(inLoaded.mMain)->GetSequenceSettings().mFrameRate;
    return "Timeline: starts at " + FormatTime(inLoaded.mStartTime) + " (frame " +
           FrameCount(inLoaded.mStartTime, rate) + "), lasts " +
           FormatTime(*inLoaded.mTimelineDuration) + " (" +
           FrameCount(*inLoaded.mTimelineDuration, rate) + " frames)\n";
}

int RunConvert(const std::string& inInput, const std::string& inOutput)
{
    const std::string kind = LowerExtension(inOutput);
    // The output's extension picks the writer, and it is checked before any loading work.
    if (kind != ".json" && kind != ".otio")
    {
        std::fprintf(stderr, "vrender: convert: %s: the output must end in .json or .otio\n",
                     inOutput.c_str());
        // Exit code 2 covers bad arguments and load failures; 1 covers write failures.
        return 2;
    }
    const BE::TimelineLoadResult loaded =
        BE::LoadTimelineFile(inInput, FX::CheckEffect, TX::CheckTransition);
    if (!loaded.Succeeded())
    {
        std::fprintf(stderr, "vrender: %s\n", loaded.mError.c_str());
        return 2;
    }
    std::vector<std::string> warnings = loaded.mWarnings;
    // A missing media file is only a warning; the conversion goes on using the name as given.
    for (const std::string& missing : loaded.mMissingFiles)
        warnings.push_back(missing + ": media file not found; it is written as it is named");
    std::string text;
    if (kind == ".otio")
    {
        BE::OtioWriteResult written = BE::WriteOtio(loaded.mMain, loaded.mStartTime);
        text = std::move(written.mText);
        for (std::string& warning : written.mWarnings)
            warnings.push_back(inOutput + ": " + warning);
    }
    else
    {
        text = BE::WriteTimeline(loaded.mMain);
        // The JSON writer keeps no start time, so a nonzero one is reported as dropped.
        if (loaded.mStartTime != mt::kTime_Zero)
            warnings.push_back(inOutput + ": the timeline's start time is not written");
    }
    // Relative media paths are written as they stand, so they are taken
    // from the output's folder when it is read.
    std::error_code error;
    // Both paths share one error code that is never checked. weakly_canonical accepts an output
    // folder that does not exist yet, so only a real change of folder triggers the warning.
    const fs::path from = fs::weakly_canonical(fs::absolute(inInput).parent_path(), error);
    const fs::path to = fs::weakly_canonical(fs::absolute(inOutput).parent_path(), error);
    if (from != to)
        warnings.push_back(inOutput +
                           ": relative media paths are written as they stand and are taken "
                           "from this file's folder");
    // All warnings are printed before the file is written, so they appear even when the write then
    // fails.
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "vrender: warning: %s\n", warning.c_str());
    std::ofstream out(inOutput, std::ios::binary | std::ios::trunc);
    out << text;
    // Checked after close, so a failure while flushing also counts as a write failure.
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "vrender: convert: %s: cannot write the file\n", inOutput.c_str());
        return 1;
    }
    std::fprintf(stderr, "vrender: wrote %s\n", inOutput.c_str());
    return 0;
}

} // namespace vrender
