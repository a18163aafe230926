/*
 * Checks an accelerated renderer by rendering each planned frame twice, once through render-frame
 * settings that carry the renderer and once through a copy with it removed. Each request is turned
 * into a blocking call by waiting on a promise that its callback fulfils. The pixel rows are
 * compared after matching format and size. The loop stops at cancellation, at a failed render or
 * at the first difference, and otherwise reports progress and finally how many frames fell in
 * plug-in segments.
 */
#include "AcceleratedVerify.h"

#include "ML/AcceleratedRenderer.h"

#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// The frame at inTime, waited for; empty when it failed.
FrameRef RenderAndWait(SequenceFrames& inFrames, mt::TickTime inTime)
{
    // Shared into the callback, so the promise stays alive however long the request keeps the
    // callback.
    auto promise = std::make_shared<std::promise<FrameRef>>();
    std::future<FrameRef> result = promise->get_future();
    inFrames.Request(inTime, [promise](FrameRef inFrame, bool inCancelled, int inStatus)
                     { promise->set_value(inCancelled || inStatus < 0 ? FrameRef() : inFrame); });
    // Blocks the caller's thread until the callback runs.
    return result.get();
}

// The pixel rows (without padding); the frames compared have one format.
std::vector<std::uint8_t> Pixels(const FrameRef& inFrame)
{
    std::vector<std::uint8_t> pixels;
    const QRT::ParamRect bounds = inFrame->GetBounds();
    // Copies only width times bytes per pixel from each row and skips any stride padding; for
    // example, width 3 at 4 bytes copies 12 bytes even when GetRowBytes is 16.
    const std::size_t rowBytes =
        static_cast<std::size_t>(bounds.Width()) * inFrame->GetPixelFormat().GetBytesPerPixel();
    const auto* base = static_cast<const std::uint8_t*>(inFrame->GetBaseAddress());
    for (int y = 0; y < bounds.Height(); ++y)
    {
        const std::uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * inFrame->GetRowBytes();
        pixels.insert(pixels.end(), row, row + rowBytes);
    }
    return pixels;
}

} // namespace

RenderOutcome VerifyAcceleratedFrames(const SequenceFrameSettings& inFrames,
                                      const RenderPlan& inPlan,
                                      const RenderEnvironment& inEnvironment)
{
    RenderOutcome outcome;
    // Starts at 1, so each early return reports failure unless the loop completes.
    outcome.mExitCode = 1;
    const auto started = std::chrono::steady_clock::now();
    SequenceFrames accelerated(inFrames, nullptr);
    SequenceFrameSettings ownSettings = inFrames;
    // The second render object gets the same settings without the renderer, so it renders with the
    // module alone.
    ownSettings.mAcceleratedRenderer.Reset();
    SequenceFrames own(ownSettings, nullptr);
    std::int64_t byPlugin = 0;
    for (std::int64_t n = inPlan.mFirst; n < inPlan.mFirst + inPlan.mCount; ++n)
    {
        if (inEnvironment.mCancel && inEnvironment.mCancel->load())
        {
            // Exit code 130 marks a cancelled run.
            outcome.mExitCode = 130;
            return outcome;
        }
        const mt::TickTime time = mt::TickTime::FromFrame(n, inFrames.mFrameRate);
        const FrameRef first = RenderAndWait(accelerated, time);
        const FrameRef second = RenderAndWait(own, time);
        // The message names whichever render came back empty; when both failed, it names the
        // accelerated one.
        if (!first || !second)
        {
            outcome.mError = "frame " + std::to_string(n) + ": the " +
                             (first ? "module's own" : "accelerated") + " render failed";
            return outcome;
        }
        // Format and size are compared first, so Pixels only compares buffers of the same layout.
        if (first->GetPixelFormat() != second->GetPixelFormat() ||
            first->GetBounds().Width() != second->GetBounds().Width() ||
            first->GetBounds().Height() != second->GetBounds().Height() ||
            Pixels(first) != Pixels(second))
        {
            outcome.mError = "frame " + std::to_string(n) +
                             ": the accelerated frame differs from the module's own";
            return outcome;
        }
        if (inFrames.mAcceleratedRenderer)
        {
            mt::TickTime end;
            ML::AcceleratedRendererSegmentStatus status = 0;
            std::vector<mt::PixelFormat> formats;
            // The status is asked for the segment at this time; any nonzero status counts the
            // frame as done by the plug-in in the summary.
            ML::QueryAcceleratedSequenceRendererSegmentProperties(inFrames.mAcceleratedRenderer,
                                                                  time, end, status, formats);
            byPlugin += status != 0 ? 1 : 0;
        }
        if (inEnvironment.mFramesWritten)
            inEnvironment.mFramesWritten->store(n - inPlan.mFirst + 1);
    }
    outcome.mExitCode = 0;
    outcome.mFramesWritten = inPlan.mCount;
    outcome.mSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    outcome.mWhere = "verification: identical to the module's own frames (" +
                     std::to_string(byPlugin) + " in segments of the plug-in)";
    return outcome;
}

} // namespace vrender
