#include "MF/TimeTransform.h"
#include "RenderJob.h"
#include "mvxcore/threads/ExecutorFactories.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;

// Without --memory the frames in flight may take this share of the
// physical memory.
constexpr std::uint64_t kDefaultMemoryDivisor = 2;
// Bytes per output pixel of the encoders' staging and output buffers (8-bit
// 4:4:4 staging and the packed planes or the PNG rows).
constexpr std::uint64_t kEncoderBytesPerPixel = 8;
// The least bytes per pixel of a source frame (8-bit BGRA).
constexpr std::uint64_t kSourceBytesPerPixel = 4;

std::string FormatSpeed(double inSpeed)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", inSpeed);
    return text;
}

// "1.5 GiB", "512.0 MiB".
std::string FormatBytes(std::uint64_t inBytes)
{
    const bool gibibytes = inBytes >= (std::uint64_t{1} << 30);
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %s",
                  static_cast<double>(inBytes) / (gibibytes ? 1073741824.0 : 1048576.0),
                  gibibytes ? "GiB" : "MiB");
    return text;
}

// The memory one frame in flight takes at most, roughly: the source's frame
// (two when filters read neighbouring frames), the frame in the render
// format, and the encoder's buffers.
std::uint64_t EstimateFrameBytes(const SourceFacts& inSource, const RenderPlan& inPlan,
                                 bool inFiltered)
{
    const std::uint64_t bytesPerPixel =
        std::max<std::uint64_t>(inPlan.mPixelFormat.GetBytesPerPixel(), kSourceBytesPerPixel);
    const std::uint64_t sourcePixels = std::uint64_t{inSource.mWidth} * inSource.mHeight;
    const std::uint64_t outputPixels =
        std::uint64_t{inPlan.mStream.mWidth} * inPlan.mStream.mHeight;
    return sourcePixels * bytesPerPixel * (inFiltered ? 2 : 1) +
           outputPixels * (bytesPerPixel + kEncoderBytesPerPixel);
}

// The number of output frames, at inSpeed (not zero) on a grid of
// inTicksPerFrame, whose media times fall inside [0, inDuration).
std::int64_t CountRetimedFrames(mt::TickTime inDuration, std::int64_t inTicksPerFrame,
                                double inSpeed)
{
    const auto forward = MF::CreateTimeTransform(std::fabs(inSpeed));
    const auto mediaTime = [&](std::int64_t inFrame)
    { return forward->Transform(mt::TickTime::TicksToTime(inFrame * inTicksPerFrame)); };
    auto count = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(inDuration.GetTicks()) /
                  (std::fabs(inSpeed) * static_cast<double>(inTicksPerFrame))));
    while (count > 0 && mediaTime(count - 1) >= inDuration)
        --count;
    while (mediaTime(count) < inDuration)
        ++count;
    return count;
}

} // namespace

HostFacts DescribeHost()
{
    HostFacts host;
    host.mCoreCount = mvxcore::threads::GetCPUCoreCount();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        host.mPhysicalMemory =
            static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return host;
}

bool PlanRender(const RenderOptions& inOptions, const SourceFacts& inSource,
                const HostFacts& inHost, RenderPlan& outPlan, std::string& outError)
{
    RenderPlan plan;
    StreamInfo& stream = plan.mStream;
    stream.mWidth = inOptions.mWidth != 0 ? inOptions.mWidth : inSource.mWidth;
    stream.mHeight = inOptions.mHeight != 0 ? inOptions.mHeight : inSource.mHeight;
    stream.mPixelAspectRatio = inOptions.mPixelAspectRatio.value_or(inSource.mPixelAspectRatio);
    stream.mFieldType = inOptions.mFieldType.value_or(
        mt::IsInterlaced(inSource.mFieldType) ? inSource.mFieldType : mt::kFieldType_Progressive);
    stream.mQuality = static_cast<mt::RenderQuality>(inOptions.mQuality);
    // Still images carry no rate of their own; a still pattern has the one it is given.
    const bool stillRate =
        inSource.mFrameRate.IsZero() || inSource.mFrameRate >= mt::kFrameRate_Video1000;
    stream.mFrameRate =
        inOptions.mFrameRate.value_or(stillRate ? kDefaultStillFrameRate : inSource.mFrameRate);
    if (mt::IsInterlaced(stream.mFieldType) && stream.mFrameRate.GetTicksPerFrame() < 2)
    {
        outError = "--field: the frame rate is too high for interlaced frames";
        return false;
    }
    // A Y4M stream of the source's own size without filters asks for its
    // own sampling (planar 4:2:0, or 4:4:4 Y'CbCr): a source that has it
    // hands its samples over unconverted. Composited frames (a sequence)
    // and filters work in BGRA, as raw output does, except that re-timing and scaling of
    // progressive frames also work on 4:2:0 planes (and answer BGRA for what
    // they cannot do so).
    const bool sameSize = stream.mWidth == inSource.mWidth && stream.mHeight == inSource.mHeight;
    FilterOptions others = inOptions.mFilters;
    others.mSpeed.reset();
    others.mScale = false;
    const bool planarFilters =
        inOptions.mFilters.Any() && !others.Any() && inOptions.mChroma == Y4MChroma::k420 &&
        !mt::IsInterlaced(inSource.mFieldType) && !mt::IsInterlaced(stream.mFieldType);
    const bool asStored =
        inOptions.mOutputKind != OutputKind::kPngSequence &&
        inOptions.mOutputKind != OutputKind::kRawStream && !inSource.mComposited &&
        (!inOptions.mFilters.Any() ? sameSize
                                   : planarFilters && (sameSize || inOptions.mFilters.mScale));
    plan.mPixelFormat = inOptions.mPixelFormat.value_or(!asStored ? mt::kPixelFormat_BGRA_4444_8u
                                                        : inOptions.mChroma == Y4MChroma::k420
                                                            ? mt::kPixelFormat_YUV_420_8u_Planar
                                                            : mt::kPixelFormat_VUYA_4444_8u);

    // The media's length in frames of the output grid, when it has one; a
    // speed plays it in fewer or more frames.
    const bool retimed = !inSource.mIsStill && inOptions.mFilters.mSpeed.has_value();
    const double speed = inOptions.mFilters.mSpeed.value_or(1.0);
    const std::int64_t ticks = stream.mFrameRate.GetTicksPerFrame();
    std::optional<std::int64_t> length;
    if (!inSource.mIsStill && inSource.mDuration != mt::kTime_Max &&
        inSource.mDuration >= mt::kTime_Zero)
        length = retimed ? CountRetimedFrames(inSource.mDuration, ticks, speed)
                         : (inSource.mDuration.GetTicks() + ticks - 1) / ticks;
    plan.mFirst = inOptions.mStart.value_or(0);
    if (inOptions.mCount)
        plan.mCount = *inOptions.mCount;
    else if (length)
        plan.mCount = *length - plan.mFirst;
    else
        plan.mCount = inSource.mIsStill ? 1 : kDefaultEndlessFrameCount;
    if (length)
    {
        const std::string range = *length == 0   ? std::string("no frames")
                                  : *length == 1 ? std::string("1 frame (0)")
                                                 : std::to_string(*length) + " frames (0 to " +
                                                       std::to_string(*length - 1) + ")";
        if (plan.mFirst >= *length || plan.mCount < 1 || plan.mFirst + plan.mCount > *length)
        {
            const std::string asked = inOptions.mCount
                                          ? "frames " + std::to_string(plan.mFirst) + " to " +
                                                std::to_string(plan.mFirst + plan.mCount - 1)
                                          : "--start " + std::to_string(plan.mFirst);
            outError = asked + ": the media has " + range +
                       (retimed ? " at speed " + FormatSpeed(speed) : std::string());
            return false;
        }
    }
    stream.mFirstFrame = plan.mFirst;
    stream.mFrameCount = plan.mCount;
    if (retimed && speed < 0)
    {
        // Backwards from the last media frame, or from where the forward
        // frames would end when that is later (slow motion), so that the
        // last output frame shows the media's first.
        const std::int64_t last = length ? *length - 1 : plan.mFirst + plan.mCount - 1;
        const mt::TickTime lastTime = mt::TickTime::TicksToTime(last * ticks);
        mt::TickTime start = MF::CreateTimeTransform(-speed)->Transform(lastTime);
        if (length)
        {
            const std::int64_t mediaTicks =
                inSource.mFrameRate.IsZero() ? ticks : inSource.mFrameRate.GetTicksPerFrame();
            start = std::max(start, mt::TickTime::TicksToTime(std::max<std::int64_t>(
                                        inSource.mDuration.GetTicks() - mediaTicks, 0)));
        }
        // The backward product may round a tick below zero.
        const mt::TickTime end =
            MF::CreateTimeTransform(speed, mt::kTime_Zero, start)->Transform(lastTime);
        if (end < mt::kTime_Zero)
            start = mt::TickTime::TicksToTime(start.GetTicks() - end.GetTicks());
        plan.mMediaStart = start;
    }

    const unsigned cores = std::max(inHost.mCoreCount, 1u);
    // A frame per core (at least two, so that reading overlaps rendering)
    // keeps the cores busy while the loop writes the finished frames; more
    // render no faster and only hold memory.
    plan.mJobs = inOptions.mJobs != 0 ? inOptions.mJobs : std::min(std::max(cores, 2u), kMaxJobs);
    plan.mFrameBytes = EstimateFrameBytes(inSource, plan, inOptions.mFilters.Any());
    const std::uint64_t budget =
        inOptions.mMemoryBudget.value_or(inHost.mPhysicalMemory / kDefaultMemoryDivisor);
    if (budget != 0)
    {
        const std::uint64_t fit = budget / std::max<std::uint64_t>(plan.mFrameBytes, 1);
        if (fit == 0)
        {
            const bool sourceLarger = std::uint64_t{inSource.mWidth} * inSource.mHeight >
                                      std::uint64_t{stream.mWidth} * stream.mHeight;
            outError = "a " + std::to_string(sourceLarger ? inSource.mWidth : stream.mWidth) + "x" +
                       std::to_string(sourceLarger ? inSource.mHeight : stream.mHeight) +
                       " frame needs about " + FormatBytes(plan.mFrameBytes) +
                       " in flight, more than the memory budget of " + FormatBytes(budget) +
                       (inOptions.mMemoryBudget ? std::string(" (--memory)")
                                                : " (half the physical memory; --memory sets it)");
            return false;
        }
        plan.mJobs = static_cast<std::uint32_t>(std::min<std::uint64_t>(plan.mJobs, fit));
    }
    outPlan = plan;
    return true;
}

} // namespace vrender
