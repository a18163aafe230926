#include "Play.h"

#include "SequenceFrames.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;
using Clock = std::chrono::steady_clock;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// How long a seek waits for its frame before the scrub gives up.
constexpr std::chrono::seconds kSeekLimit(60);

double Milliseconds(Clock::duration inDuration)
{
    return std::chrono::duration<double, std::milli>(inDuration).count();
}

// The frames asked for, by index, as they come back. Filled on the render
// queue's threads, read by the playback loop.
class Arrivals
{
public:
    struct Slot
    {
        Clock::time_point mAsked;
        std::optional<Clock::time_point> mArrived;
        // The loop has looked at the slot: a frame arriving later is late.
        bool mTaken = false;
        FrameRef mFrame;
        int mStatus = 0;
        bool mCancelled = false;
    };

    void Asked(std::int64_t inIndex, Clock::time_point inWhen)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSlots[inIndex].mAsked = inWhen;
    }

    SequenceFrameDone DoneFor(std::int64_t inIndex, std::shared_ptr<Arrivals> inSelf)
    {
        return [self = std::move(inSelf), inIndex](FrameRef inFrame, bool inCancelled, int inStatus)
        {
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(self->mMutex);
            Slot& slot = self->mSlots[inIndex];
            if (inFrame)
                self->mLatencies.push_back(Milliseconds(now - slot.mAsked));
            slot.mArrived = now;
            slot.mCancelled = inCancelled;
            slot.mStatus = inStatus;
            // A late frame is not kept: nobody will show it.
            if (!slot.mTaken)
                slot.mFrame = std::move(inFrame);
            self->mCondition.notify_all();
        };
    }

    // The slot of inIndex as it is at inDeadline, or when its frame arrived
    // before; the slot keeps no frame afterwards.
    Slot Take(std::int64_t inIndex, Clock::time_point inDeadline)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait_until(lock, inDeadline,
                              [&] { return mSlots[inIndex].mArrived.has_value(); });
        Slot& kept = mSlots[inIndex];
        Slot slot = kept;
        kept.mTaken = true;
        kept.mFrame.Reset();
        return slot;
    }

    std::vector<double> Latencies()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLatencies;
    }

private:
    // Guards mSlots and mLatencies.
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::map<std::int64_t, Slot> mSlots;
    std::vector<double> mLatencies;
};

// What is on the screen: the frame shown last, else black.
class Screen
{
public:
    Screen(const RenderOptions& inOptions, const RenderEnvironment& inEnvironment,
           const StreamInfo& inStream)
        : mStream(inStream)
    {
        if (inOptions.mPlay.mWriteOutput)
            mWriter = CreateWriter(inOptions, inEnvironment);
    }

    bool Begin(std::string& outError) { return !mWriter || mWriter->Begin(mStream, outError); }

    // Writes the picture of display time inIndex (the new frame, or the
    // previous picture when inFrame is empty).
    bool Show(std::int64_t inIndex, const FrameRef& inFrame, std::string& outError)
    {
        if (inFrame)
            mPicture = inFrame;
        if (!mWriter)
            return true;
        if (!mPicture)
        {
            mPicture =
                VF::CreateVideoFrame(mt::kPixelFormat_BGRA_4444_8u, mStream.mWidth, mStream.mHeight,
                                     mStream.mPixelAspectRatio, false, false);
            if (!mPicture ||
                QRT::Failed(VF::VideoFrameManipulators::FillWithColor(mPicture, 0xFF000000u)))
            {
                outError = "cannot make a black frame";
                return false;
            }
        }
        EncodedFrame encoded = mWriter->Encode(inIndex, mPicture);
        if (!encoded.mError.empty())
        {
            outError = encoded.mError;
            return false;
        }
        if (!mWriter->Commit(encoded, outError))
            return false;
        ++mWritten;
        return true;
    }

    bool Finish(std::string& outError) { return !mWriter || mWriter->Finish(outError); }
    std::int64_t GetWritten() const { return mWritten; }
    std::string Describe() const { return mWriter ? mWriter->Describe() : std::string(); }

private:
    const StreamInfo mStream;
    std::unique_ptr<FrameWriter> mWriter;
    FrameRef mPicture;
    std::int64_t mWritten = 0;
};

bool Cancelled(const RenderEnvironment& inEnvironment)
{
    return inEnvironment.mCancel && inEnvironment.mCancel->load();
}

// Plays inTotal display frames; see the header.
void Playback(SequenceFrames& ioFrames, const std::shared_ptr<Arrivals>& inArrivals,
              Screen& ioScreen, const RenderPlan& inPlan, std::int64_t inTotal,
              std::int64_t inLength, const RenderEnvironment& inEnvironment, PlayOutcome& ioOutcome)
{
    const mt::FrameRate rate = inPlan.mStream.mFrameRate;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / rate.GetValue()));
    const std::int64_t jobs = std::max<std::int64_t>(inPlan.mJobs, 1);
    const std::int64_t depth = 2 * jobs;
    const auto timeOf = [&](std::int64_t inFrame)
    { return mt::TickTime::FromFrame(inFrame % inLength, rate); };
    // Frame i is shown at start + i periods, asked for jobs periods and
    // prefetched jobs + depth periods before that; the first ones at once.
    const Clock::time_point start = Clock::now() + jobs * period;
    const auto askAt = [&](std::int64_t inFrame) { return start + (inFrame - jobs) * period; };
    const auto prefetchAt = [&](std::int64_t inFrame)
    { return start + (inFrame - jobs - depth) * period; };

    std::map<std::int64_t, unsigned int> requests;
    std::map<std::int64_t, unsigned int> prefetches;
    std::int64_t nextAsk = 0;
    std::int64_t nextPrefetch = jobs;
    for (std::int64_t shown = 0; shown < inTotal && !Cancelled(inEnvironment); ++shown)
    {
        const Clock::time_point display = start + shown * period;
        for (;;)
        {
            const Clock::time_point now = Clock::now();
            while (nextAsk < inTotal && askAt(nextAsk) <= now)
            {
                inArrivals->Asked(nextAsk, Clock::now());
                requests[nextAsk] =
                    ioFrames.Request(timeOf(nextAsk), inArrivals->DoneFor(nextAsk, inArrivals));
                ++nextAsk;
            }
            while (nextPrefetch < inTotal && prefetchAt(nextPrefetch) <= now)
            {
                prefetches[nextPrefetch] = ioFrames.Prefetch(timeOf(nextPrefetch));
                ++nextPrefetch;
            }
            Clock::time_point next = display;
            if (nextAsk < inTotal)
                next = std::min(next, askAt(nextAsk));
            if (nextPrefetch < inTotal)
                next = std::min(next, prefetchAt(nextPrefetch));
            if (next >= display && now >= display)
                break;
            std::this_thread::sleep_until(next);
        }
        // The frame is shown when it arrived by its display time.
        Arrivals::Slot slot = inArrivals->Take(shown, display);
        const bool inTime = slot.mFrame && slot.mArrived && *slot.mArrived <= display;
        if (inTime)
            ++ioOutcome.mShown;
        else
        {
            ++ioOutcome.mDropped;
            if (!slot.mArrived && requests[shown] != 0)
                ioFrames.Cancel(requests[shown]);
        }
        // A frame past its display time is not wanted any more: neither its
        // request nor its prefetch keeps the renderer from the next ones.
        if (const auto prefetch = prefetches.find(shown); prefetch != prefetches.end())
        {
            if (!inTime)
                ioFrames.Cancel(prefetch->second);
            prefetches.erase(prefetch);
        }
        requests.erase(shown);
        if (!ioScreen.Show(shown, inTime ? slot.mFrame : FrameRef(), ioOutcome.mError))
            return;
    }
}

// Seeks inSeeks times to random frames; see the header.
void Scrub(SequenceFrames& ioFrames, const std::shared_ptr<Arrivals>& inArrivals, Screen& ioScreen,
           const RenderPlan& inPlan, std::int64_t inLength, const RenderOptions& inOptions,
           const RenderEnvironment& inEnvironment, PlayOutcome& ioOutcome)
{
    const mt::FrameRate rate = inPlan.mStream.mFrameRate;
    std::mt19937_64 random(inOptions.mPlay.mSeed);
    std::uniform_int_distribution<std::int64_t> pick(0, inLength - 1);
    for (std::int64_t seek = 0; seek < inOptions.mPlay.mScrubSeeks; ++seek)
    {
        if (Cancelled(inEnvironment))
            return;
        const std::int64_t frame = pick(random);
        // What was read ahead for the last position is no longer wanted.
        ioFrames.CancelAll();
        inArrivals->Asked(seek, Clock::now());
        ioFrames.Request(mt::TickTime::FromFrame(frame, rate),
                         inArrivals->DoneFor(seek, inArrivals));
        // Playback would go on from here.
        for (std::int64_t ahead = 1; ahead <= inPlan.mJobs && frame + ahead < inLength; ++ahead)
            ioFrames.Prefetch(mt::TickTime::FromFrame(frame + ahead, rate));
        const Arrivals::Slot slot = inArrivals->Take(seek, Clock::now() + kSeekLimit);
        if (!slot.mFrame)
        {
            ioOutcome.mError =
                "seek " + std::to_string(seek) + " to frame " + std::to_string(frame) +
                (slot.mArrived
                     ? ": the frame failed to render"
                     : ": no frame arrived within " + std::to_string(kSeekLimit.count()) + " s");
            return;
        }
        ++ioOutcome.mShown;
        if (!ioScreen.Show(seek, slot.mFrame, ioOutcome.mError))
            return;
    }
}

} // namespace

LatencySummary SummariseLatencies(std::vector<double> inMilliseconds)
{
    LatencySummary summary;
    summary.mCount = inMilliseconds.size();
    if (inMilliseconds.empty())
        return summary;
    std::sort(inMilliseconds.begin(), inMilliseconds.end());
    const std::size_t count = inMilliseconds.size();
    summary.mMedianMilliseconds = inMilliseconds[(count - 1) / 2];
    const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(count)));
    summary.mP95Milliseconds = inMilliseconds[std::max<std::size_t>(rank, 1) - 1];
    summary.mMaxMilliseconds = inMilliseconds.back();
    return summary;
}

PlayOutcome RunPlay(const RenderOptions& inOptions, const RenderEnvironment& inEnvironment)
{
    PlayOutcome outcome;
    outcome.mExitCode = 1;
    outcome.mScrub = inOptions.mPlay.mScrubSeeks > 0;
    OpenedTimeline timeline;
    if (!OpenTimeline(inOptions, inEnvironment, timeline, outcome.mError))
        return outcome;
    // The frame grid is the playback clock's.
    RenderOptions options = inOptions;
    options.mFrameRate = inOptions.mPlay.mFrameRate.value_or(timeline.mFacts.mFrameRate);
    options.mStart.reset();
    options.mCount.reset();
    const HostFacts host = DescribeHost();
    // Playback keeps twice the cores ahead of the clock, to ride out frames
    // that take longer than one tick.
    if (options.mJobs == 0)
        options.mJobs = std::min(2 * std::max(host.mCoreCount, 1u), kMaxJobs);
    RenderPlan plan;
    if (!PlanRender(options, timeline.mFacts, host, plan, outcome.mError))
    {
        outcome.mError = timeline.mWhere + ": " + outcome.mError;
        return outcome;
    }
    const StreamInfo& stream = plan.mStream;
    const std::int64_t length = plan.mCount;
    const std::int64_t total =
        outcome.mScrub ? inOptions.mPlay.mScrubSeeks
                       : std::max<std::int64_t>(1, std::llround(inOptions.mPlay.mSeconds *
                                                                stream.mFrameRate.GetValue()));
    StreamInfo written = stream;
    written.mFirstFrame = 0;
    written.mFrameCount = total;
    Screen screen(options, inEnvironment, written);
    if (!screen.Begin(outcome.mError))
        return outcome;

    // Played frames come back again (a loop, a scrub): they are cached.
    SequenceFrameSettings settings;
    settings.mProvider = timeline.mProvider;
    settings.mCutlistName = timeline.mName;
    settings.mWidth = stream.mWidth;
    settings.mHeight = stream.mHeight;
    settings.mPixelAspectRatio = stream.mPixelAspectRatio;
    settings.mFieldType = stream.mFieldType;
    settings.mFrameRate = stream.mFrameRate;
    settings.mQuality = static_cast<std::uint32_t>(stream.mQuality);
    settings.mPixelFormat = plan.mPixelFormat;
    auto arrivals = std::make_shared<Arrivals>();
    // Playback walks on through the material: a cache the size of the
    // frames ahead and a short history keeps the memory warm.
    const ScopedFrameCacheBudget budget(inOptions.mPlay.mCacheBytes);
    {
        SequenceFrames frames(settings, nullptr);
        if (outcome.mScrub)
            Scrub(frames, arrivals, screen, plan, length, options, inEnvironment, outcome);
        else
            Playback(frames, arrivals, screen, plan, total, length, inEnvironment, outcome);
    }
    // Only asked-for frames have latencies: in a scrub, each seek's frame.
    outcome.mLatency = SummariseLatencies(arrivals->Latencies());
    if (outcome.mError.empty() && !Cancelled(inEnvironment))
        screen.Finish(outcome.mError);
    outcome.mFramesWritten = screen.GetWritten();
    outcome.mWhere = screen.Describe();
    outcome.mExitCode = Cancelled(inEnvironment) ? 130 : outcome.mError.empty() ? 0 : 1;
    return outcome;
}

std::string FormatPlayReport(const PlayOutcome& inOutcome)
{
    const LatencySummary& latency = inOutcome.mLatency;
    char line[256];
    std::string report;
    if (inOutcome.mScrub)
        std::snprintf(line, sizeof(line), "vrender: %lld seeks; first frame after a seek:",
                      static_cast<long long>(inOutcome.mShown));
    else
        std::snprintf(line, sizeof(line),
                      "vrender: frames shown %lld, dropped %lld; request to frame (%zu frames):",
                      static_cast<long long>(inOutcome.mShown),
                      static_cast<long long>(inOutcome.mDropped), latency.mCount);
    report += line;
    std::snprintf(line, sizeof(line), " median %.1f ms, p95 %.1f ms, max %.1f ms\n",
                  latency.mMedianMilliseconds, latency.mP95Milliseconds, latency.mMaxMilliseconds);
    report += line;
    if (!inOutcome.mWhere.empty())
        report += "vrender: " + std::to_string(inOutcome.mFramesWritten) + " frames written to " +
                  inOutcome.mWhere + "\n";
    return report;
}

} // namespace vrender
