#pragma once

// `vrender convert IN OUT`: a timeline file rewritten in the format OUT's
// extension names (.json, our own, or .otio, OpenTimelineIO), and the lines
// `vrender info` adds for a file that says when its timeline starts and how
// long it lasts. Called from the main thread.

#include "BE/TimelineFile.h"

#include <string>

namespace vrender
{

// Reads inInput (by its extension) and writes its main sequence to inOutput.
// Prints the reader's and the writer's warnings and one line naming what was
// written to standard error. Answers the exit status: 0 written, 1 the output
// cannot be written, 2 the input cannot be read or OUT's extension is neither.
int RunConvert(const std::string& inInput, const std::string& inOutput);

// "Timeline: starts at 3600.000 s (frame 86400), lasts 0.792 s (19
// frames)\n" for a file that gives its timeline's length; empty otherwise.
std::string DescribeTimelineTimes(const BE::TimelineLoadResult& inLoaded);

} // namespace vrender
