#pragma once

// OpenTimelineIO files (.otio, JSON): read into the back end's sequences and
// written from them (docs/otio.md says what is read, what it becomes and
// what is warned of). LoadTimelineFile (BE/TimelineFile.h) reads a path
// ending in ".otio" through LoadOtioFile.
//
// Loading answers a TimelineLoadResult as timeline files do: one error naming
// the file, the line (when known), the JSON place and the problem; or the
// main sequence, the media files that do not exist, and warnings, each as
// "file:line: place: where: what", for what the file holds that is not
// rendered (audio tracks aside): unknown schemas, effects, markers,
// transitions other than dissolves, media of kinds we do not read.
//
// Every function may be called from any thread.

#include "BE/TimelineFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace BE
{

// Reads and loads inPath; relative media paths are taken from its folder.
TimelineLoadResult LoadOtioFile(const std::string& inPath,
                                const TransitionCheck& inTransitionCheck = {});

// Loads inText; inFileName names it in messages and, without its folder
// and extension, names the sequence when the timeline has no name.
TimelineLoadResult ParseOtio(std::string_view inText, const std::string& inFileName,
                             const std::string& inBaseFolder,
                             const TransitionCheck& inTransitionCheck = {});

struct OtioWriteResult
{
    std::string mText;
    // What the format cannot hold and was left out or changed, each naming
    // the sequence, track and item ("Edit: track 1, item 0: motion is not
    // written").
    std::vector<std::string> mWarnings;
};

// The .otio text of inMain, nested sequences as nested stacks. Loading it
// again gives a sequence for which SameSequence holds, when the sequence uses
// no more than the format holds: tracks (muted ones disabled), items with
// file, still, offline, pattern and solid media, gaps, cross dissolves, speed
// and frame holds at the item's in point. A reversed item comes back with a
// negative speed instead; the rest is left out with a warning each.
// inStartTime is written as the timeline's global start time. Input
// contract: inMain is not empty.
OtioWriteResult WriteOtio(const SequenceRef& inMain,
                          mvxmediatypes::TickTime inStartTime = mvxmediatypes::kTime_Zero);

} // namespace BE
