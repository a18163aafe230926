#pragma once

// vrender::UnfinishedOutput: an output that is playable only once it is
// closed (an encoded file, whose index the muxer writes last).
//
// A cancel (Ctrl-C, SIGTERM) lets the render loop stop and close its
// writer, which flushes the encoder and writes the file's trailer. The
// signal watcher ends the process by force when the program has not ended
// by itself after a grace period; before it does, it waits
// (AwaitUnfinishedOutputs) until every unfinished output is closed, up to a
// bound, so that a cancel never cuts an encoded file short.
//
// A writer holds one UnfinishedOutput from the moment its file is open until
// it is closed. The count is process-wide, never destroyed (a forced exit
// may come while static objects are being torn down); any thread.

#include <chrono>

namespace vrender
{

class UnfinishedOutput
{
public:
    UnfinishedOutput();
    ~UnfinishedOutput();
    UnfinishedOutput(const UnfinishedOutput&) = delete;
    UnfinishedOutput& operator=(const UnfinishedOutput&) = delete;
};

// The number of UnfinishedOutput objects alive.
int CountUnfinishedOutputs();

// Waits until no UnfinishedOutput is alive, at most inTimeout; true when
// none is.
bool AwaitUnfinishedOutputs(std::chrono::milliseconds inTimeout);

} // namespace vrender
