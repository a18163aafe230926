#pragma once

// `vrender play TIMELINE`: plays a timeline against a playback clock the way
// a host's player does, and reports how well the renderer kept up.
//
// Frame i is due on the screen at start + i / rate (std::chrono::steady_clock).
// The player keeps a few frames in flight (--jobs, asked for that many frame
// periods ahead of their display time) and reads further frames ahead with
// segment prefetches; a frame that has not arrived by its display time is
// dropped (its request is cancelled, the previous picture stays). With
// --scrub N it seeks N times to random frames (--seed fixes the sequence)
// instead, each time waiting for the frame before the next seek. Nothing is
// written unless -o or --y4m asks for the picture on the screen at every
// display time. The loop runs on the caller's thread; frames arrive on the
// render queue's threads. The module must be up for the whole call.

#include "Options.h"
#include "RenderJob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vrender
{

struct LatencySummary
{
    std::size_t mCount = 0;
    double mMedianMilliseconds = 0.0;
    double mP95Milliseconds = 0.0;
    double mMaxMilliseconds = 0.0;
};

// The median (the lower middle of an even count), the 95th percentile (the
// nearest-rank value) and the largest of inMilliseconds; zeros when empty.
LatencySummary SummariseLatencies(std::vector<double> inMilliseconds);

struct PlayOutcome
{
    // 0 success, 1 failure, 130 cancelled.
    int mExitCode = 0;
    std::string mError;
    bool mScrub = false;
    // Playback: frames shown in time and frames dropped (late past their
    // display time); scrubbing: seeks made.
    std::int64_t mShown = 0;
    std::int64_t mDropped = 0;
    // Request to frame: of every frame that arrived (playback), of the first
    // frame after each seek (scrubbing).
    LatencySummary mLatency;
    std::int64_t mFramesWritten = 0;
    std::string mWhere;
};

PlayOutcome RunPlay(const RenderOptions& inOptions, const RenderEnvironment& inEnvironment);

// The report's lines: "shown 500, dropped 0 ..." and the latency line.
std::string FormatPlayReport(const PlayOutcome& inOutcome);

} // namespace vrender
