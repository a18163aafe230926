// Texts: pattern descriptions, vrender's command line, and the two timeline
// formats. A refusal must say what and where; an accepted OpenTimelineIO
// timeline must also survive our writer and reader unchanged in length.

#include "BE/OtioFile.h"
#include "BE/PatternSettings.h"
#include "BE/Sequence.h"
#include "BE/TimelineFile.h"
#include "Harnesses.h"
#include "Options.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vrfuzz
{

namespace
{

// Views the fuzz input's bytes as characters without copying, so the view is valid only while
// inData's storage is.
std::string_view Text(Input inData)
{
    return {reinterpret_cast<const char*>(inData.data()), inData.size()};
}

// Relative media paths of the timelines resolve here, where nothing is.
constexpr const char* kNoFolder = "/nonexistent-vr-fuzz";

void CheckLoad(std::string_view inHarness, const BE::TimelineLoadResult& inLoaded,
               const std::string& inFile)
{
    // A success must carry a main sequence, and a failure's error must begin with the file's name
    // (rfind at 0 is a prefix test). For example, "fuzz.json: bad token" passes, while "bad token
    // in fuzz.json" aborts.
    if (inLoaded.Succeeded() ? !inLoaded.mMain : inLoaded.mError.rfind(inFile, 0) != 0)
        Violated(inHarness, inLoaded.Succeeded()
                                ? "success without a sequence"
                                : "error without the file's name: " + inLoaded.mError);
}

} // namespace

// The "%.*s" precision prints each string_view by its length, because a view need not end in NUL.
// Aborting ends the run with a crash on this input.
[[noreturn]] void Violated(std::string_view inHarness, std::string_view inWhat)
{
    std::fprintf(stderr, "fuzz %.*s: %.*s\n", static_cast<int>(inHarness.size()), inHarness.data(),
                 static_cast<int>(inWhat.size()), inWhat.data());
    std::abort();
}

bool FuzzPattern(Input inData)
{
    const BE::PatternParseResult parsed = BE::ParsePatternSettings(Text(inData));
    // A refusal passes only if its message starts with "pattern '".
    if (!parsed.Succeeded() && parsed.mMessage.rfind("pattern '", 0) != 0)
        Violated("pattern", "refusal without the text: " + parsed.mMessage);
    return parsed.Succeeded();
}

// The arguments are the input's NUL-separated pieces.
bool FuzzOptions(Input inData)
{
    std::vector<std::string_view> arguments;
    std::string_view rest = Text(inData);
    while (!rest.empty())
    {
        // When no NUL is left, find gives npos and min clamps it to the rest. So "a\0\0b" splits
        // into "a", "" and "b", and a trailing NUL adds no empty argument.
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        arguments.push_back(rest.substr(0, end));
        // The min stops the last piece's removal from running past the end, since no NUL follows
        // it.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const vrender::ParsedCommandLine parsed = vrender::ParseCommandLine(arguments);
    return parsed.Succeeded();
}

bool FuzzTimeline(Input inData)
{
    const std::string file = "fuzz.json";
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(Text(inData), file, kNoFolder);
    CheckLoad("timeline", loaded, file);
    return loaded.Succeeded();
}

bool FuzzOtio(Input inData)
{
    const std::string file = "fuzz.otio";
    const BE::TimelineLoadResult loaded = BE::ParseOtio(Text(inData), file, kNoFolder);
    CheckLoad("otio", loaded, file);
    if (!loaded.Succeeded())
        return false;
    // Writes the accepted timeline back out and parses that text again. The result must be
    // accepted and must end at the same time as the first load.
    const BE::OtioWriteResult written = BE::WriteOtio(loaded.mMain, loaded.mStartTime);
    const BE::TimelineLoadResult again = BE::ParseOtio(written.mText, "again.otio", kNoFolder);
    if (!again.Succeeded())
        Violated("otio", "our own text of an accepted timeline is refused: " + again.mError);
    if (again.mMain->GetEnd() != loaded.mMain->GetEnd())
        Violated("otio", "the written timeline ends elsewhere");
    return true;
}

} // namespace vrfuzz
