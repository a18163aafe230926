// `vrender source -`: see StdinRender.h.

#include "StdinRender.h"

#include "BE/MediaStatus.h"
#include "BE/Y4MStream.h"
#include "ML/PushPullMedia.h"
#include "ML/RenderRequestException.h"
#include "ML/RenderableSourceFilters.h"
#include "ML/RenderableVideoSources.h"
#include "Progress.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;
using SourceRef = QRT::InterfaceRef<ML::IRenderableSource>;

// The name handed to the reader's Open along with the input stream.
constexpr const char* kStdinName = "standard input";
// Frames decoded ahead of the render: enough to keep both threads busy.
constexpr std::uint32_t kQueuedFrames = 4;

// What the reader thread leaves behind; read by the render loop after the
// stream has ended, which the push-pull medium's lock orders after the
// writes.
struct ReaderState
{
    // Opened on the calling thread; its getters are read there only before the reader thread
    // starts, and afterwards it is used by the reader thread.
    std::unique_ptr<BE::Y4MStreamReader> mReader;
    // Set before the reader thread starts, which pushes every frame through it.
    QRT::InterfaceRef<ML::IPushPullMedia> mPush;
    // Chosen before the reader thread starts; every frame is read in this format.
    mt::PixelFormat mFormat;
    // Written only when a read fails; the render loop reads it only after joining the reader
    // thread.
    std::string mFailure;
};

// Reads every frame and pushes it, waiting for room when the queue is full;
// ends the stream at the end of the input, on damage, or when the render
// ended it first.
void ReadAndPush(const std::shared_ptr<ReaderState>& inState)
{
    // kResult_FrameOutOfRange from ReadFrame is the end of the input and ends the stream normally;
    // any other failure keeps the reader's message and also ends the stream.
    for (;;)
    {
        FrameRef frame;
        const QRT::Result read = inState->mReader->ReadFrame(inState->mFormat, frame);
        if (read == BE::kResult_FrameOutOfRange)
            break;
        if (QRT::Failed(read))
        {
            inState->mFailure = inState->mReader->GetLastFailure();
            break;
        }
        QRT::Result pushed = inState->mPush->PushVideoFrame(frame);
        // While the queue is full, waits for room and pushes again; when WaitForVideoRoom returns
        // false, the last result stays Full and the check below returns.
        while (pushed == ML::kPushPullResult_Full && inState->mPush->WaitForVideoRoom())
            pushed = inState->mPush->PushVideoFrame(frame);
        // Any non-zero result returns at once, without calling EndOfStream.
        if (pushed != 0)
            return;
    }
    inState->mPush->EndOfStream();
}

// Only filters that take one source frame per output frame: the stream's
// frames come one after the other and are gone once taken.
std::string CheckStreamOptions(const RenderOptions& inOptions, mt::FrameRate inRate)
{
    // Returns the first refused option's message, or an empty string when all fit. --rate is
    // refused only when it differs from the stream's own rate.
    const FilterOptions& filters = inOptions.mFilters;
    if (filters.mSpeed)
        return "--speed does not apply to a stream on standard input";
    if (filters.mRemovePulldown != mt::kPulldownCadence_None || filters.mInterlaceConsecutive)
        return std::string(filters.mInterlaceConsecutive ? "--interlace-consecutive"
                                                         : "--remove-pulldown") +
               " reads neighbouring frames, which a stream on standard input cannot give";
    if (inOptions.mFrameRate && *inOptions.mFrameRate != inRate)
        return "--rate: a stream on standard input is rendered at its own rate";
    return {};
}

// The filters wrap one another in a fixed order: field dominance, field reversal, deinterlace,
// flicker removal, then scaling, so the scaler sees deinterlaced frames.
SourceRef StackStreamFilters(SourceRef inSource, const FilterOptions& inFilters)
{
    if (inFilters.mReverseFieldDominance)
        inSource = ML::ReverseFieldDominanceOfSource(inSource);
    if (inFilters.mFieldReverse)
        inSource = ML::FieldReverseSource(inSource);
    if (inFilters.mDeinterlace)
        inSource = ML::DeinterlaceSource(inSource);
    if (inFilters.mRemoveFlicker)
        inSource = ML::RemoveFlickerFromSource(inSource);
    if (inFilters.mScale)
        inSource = ML::ScaleAndPARCorrectSource(inSource);
    return inSource;
}

// Turns a frame index into a request at the stream's rate. The field duration is half a frame in
// ticks, at least one: 1001 ticks per frame gives 500, and a one-tick frame gives 1 instead of 0.
// The output and full-frame sizes are equal, so the request covers the whole picture.
ML::CutlistRenderParams ParamsFor(const RenderPlan& inPlan, std::int64_t inIndex)
{
    const StreamInfo& stream = inPlan.mStream;
    const mt::TickTime time = mt::TickTime::FromFrame(inIndex, stream.mFrameRate);
    const mt::TickTime fieldDuration = mt::TickTime::TicksToTime(
        std::max<std::int64_t>(stream.mFrameRate.GetTicksPerFrame() / 2, 1));
    ML::CutlistRenderParams params;
    params.SetFrameTime(MF::FrameTime::Make(time, stream.mFieldType, fieldDuration));
    params.mWidth = params.mFullFrameWidth = stream.mWidth;
    params.mHeight = params.mFullFrameHeight = stream.mHeight;
    params.mPixelAspectRatio = params.mFullFramePixelAspectRatio = stream.mPixelAspectRatio;
    params.mPixelFormat = inPlan.mPixelFormat;
    params.mQuality = params.mSecondaryQuality = stream.mQuality;
    params.mFrameRate = stream.mFrameRate;
    params.mFieldType = static_cast<std::uint32_t>(stream.mFieldType);
    return params;
}

// The frame in the stream's size and a format the writer takes.
FrameRef ConformFrame(const FrameRef& inFrame, const RenderPlan& inPlan,
                      const FrameWriter& inWriter)
{
    const StreamInfo& stream = inPlan.mStream;
    const QRT::ParamRect bounds = inFrame->GetBounds();
    // A frame the writer accepts, at the stream's size, passes through untouched; anything else is
    // copied into a new frame of the plan's format and size.
    if (inWriter.Accepts(inFrame->GetPixelFormat()) &&
        static_cast<std::uint32_t>(bounds.Width()) == stream.mWidth &&
        static_cast<std::uint32_t>(bounds.Height()) == stream.mHeight)
        return inFrame;
    FrameRef converted;
    if (QRT::Failed(VF::CreateVideoFrame(inPlan.mPixelFormat, stream.mWidth, stream.mHeight,
                                         stream.mPixelAspectRatio, false, false, converted)) ||
        QRT::Failed(VF::VideoFrameManipulators::CopyFrame(inFrame, converted, stream.mQuality)))
        return {};
    // The copy keeps the rendered frame's field type.
    converted->SetFieldType(inFrame->GetFieldType());
    return converted;
}

// Ends the medium's stream when the cancel flag is raised, checked every
// kCancelPollInterval on a thread of its own, until destroyed.
class CancelWatch
{
public:
    // With no cancel flag, no thread is started. Otherwise the thread waits under mMutex with a
    // timeout, rechecks both flags at each wake, and ends the stream only if the watch was not
    // destroyed first.
    CancelWatch(const std::atomic<bool>* inCancel,
                const QRT::InterfaceRef<BE::Deprecated::IMediaInfo>& inMedia)
    {
        if (inCancel)
            mThread = std::thread(
                [this, inCancel, push = QRT::InterfaceRef<ML::IPushPullMedia>(inMedia)]
                {
                    std::unique_lock lock(mMutex);
                    while (!mDone && !inCancel->load())
                        mCondition.wait_for(lock, kCancelPollInterval);
                    if (!mDone)
                        push->EndOfStream();
                });
    }

    // mDone is set under the lock so the thread cannot miss it between its check and its wait; the
    // thread is then woken and joined.
    ~CancelWatch()
    {
        {
            std::lock_guard lock(mMutex);
            mDone = true;
        }
        mCondition.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

private:
    // The cancel flag is an atomic that nothing notifies, so it is seen only by polling, up to
    // this interval late.
    static constexpr std::chrono::milliseconds kCancelPollInterval{100};

    // Guards mDone.
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mDone = false;
    std::thread mThread;
};

} // namespace

RenderOutcome RunStdinRender(const RenderOptions& inOptions, const RenderEnvironment& inEnvironment,
                             std::FILE* inInput)
{
    RenderOutcome outcome;
    // Stays 1 on every early return; only the end of the function sets 0.
    outcome.mExitCode = 1;
    auto state = std::make_shared<ReaderState>();
    const BE::OpenStatus opened = BE::Y4MStreamReader::Open(inInput, kStdinName, state->mReader);
    if (!opened.Succeeded())
    {
        outcome.mError = opened.mMessage;
        return outcome;
    }
    const BE::Y4MStreamReader& reader = *state->mReader;
    SourceFacts facts;
    facts.mWidth = reader.GetWidth();
    facts.mHeight = reader.GetHeight();
    facts.mFrameRate = reader.GetFrameRate();
    facts.mFieldType = reader.GetFieldType();
    facts.mPixelAspectRatio = reader.GetPixelAspectRatio();
    // The stream check runs first; PlanRender runs only if it passed.
    outcome.mError = CheckStreamOptions(inOptions, facts.mFrameRate);
    RenderPlan plan;
    if (!outcome.mError.empty() ||
        !PlanRender(inOptions, facts, DescribeHost(), plan, outcome.mError))
        return outcome;

    // Frames are decoded in the format a Y4M file's source would deliver
    // for the render's requests, so that they pass through as a file's
    // frames do.
    const std::vector<mt::PixelFormat> formats = reader.GetPixelFormats();
    const mt::PixelFormat nearest = mt::SelectNearestPixelFormat(
        plan.mPixelFormat, formats, static_cast<mt::RenderQuality>(plan.mStream.mQuality));
    // With no near format, the reader's first format is used.
    state->mFormat = nearest.IsValid() ? nearest : formats.front();
    // The medium is built at the stream's size, field type, pixel aspect and rate, in the reader's
    // format, with a queue of kQueuedFrames.
    const auto media = ML::CreatePushPullMedia(
        true, static_cast<std::int32_t>(facts.mWidth), static_cast<std::int32_t>(facts.mHeight),
        state->mFormat, facts.mFieldType, facts.mPixelAspectRatio, mt::kAlphaChannel_None,
        facts.mFrameRate, kQueuedFrames, false, mt::kFrameRate_Zero, MF::kAudioChannelType_Mono,
        MF::kAudioSampleType_Int32, 0, u"-");
    // Must be set before the reader thread starts.
    state->mPush = media;
    BE::ColorProfile profile;
    profile.mName = reader.GetColorProfileName();
    SourceRef source = ML::CreateRenderableSource(
        media->GetVideoSource(MF::kMediaType_Video, 0), MF::BinaryData(), mt::kAlphaChannel_None,
        QRT::ParamColor(), false, false, facts.mFrameRate, facts.mFieldType,
        facts.mPixelAspectRatio, profile);
    source = StackStreamFilters(source, inOptions.mFilters);

    // The writer begins before any thread starts, so a Begin failure returns with nothing to stop.
    std::unique_ptr<FrameWriter> writer = CreateWriter(inOptions, inEnvironment);
    if (!writer->Begin(plan.mStream, outcome.mError))
        return outcome;
    // The thread holds its own shared_ptr, so the state lives on if the thread is detached below.
    std::thread readerThread(ReadAndPush, state);
    // A cancel (Ctrl-C) also ends a pull that waits for input.
    CancelWatch watch(inEnvironment.mCancel, media);

    const std::int64_t first = plan.mFirst;
    // Without --frames there is no end: the loop runs until the stream ends or a frame fails. With
    // --frames 10:5, end is 15, and indices 10 to 14 are written.
    const std::int64_t end = inOptions.mCount ? first + plan.mCount : INT64_MAX;
    // The length of the input is not known: a bar only for a given count.
    ProgressDisplay progress(inEnvironment.mProgress,
                             inEnvironment.mShowProgress && inOptions.mCount.has_value(),
                             plan.mCount);
    bool cancelled = false;
    // Indices start at 0 even when --frames skips some, because the stream gives frames only in
    // order.
    for (std::int64_t index = 0; index < end && outcome.mError.empty(); ++index)
    {
        if (inEnvironment.mCancel && inEnvironment.mCancel->load())
        {
            cancelled = true;
            break;
        }
        ML::CutlistRenderParams params = ParamsFor(plan, index);
        MF::FrameTime conformed;
        source->ConformFrameTime(params.GetFrameTime(), params, conformed);
        params.SetFrameTime(conformed);
        FrameRef frame;
        try
        {
            source->RenderFrame(conformed, params, frame);
        }
        catch (const ML::RenderRequestException& inException)
        {
            // Out of range here means the stream has ended, which is a normal stop.
            if (inException.GetStatus() == BE::kResult_FrameOutOfRange)
                break;
            outcome.mError = "frame " + std::to_string(index) + ": the render failed (status " +
                             std::to_string(inException.GetStatus()) + ")";
            break;
        }
        catch (const std::exception& inException)
        {
            outcome.mError = "frame " + std::to_string(index) + ": " + inException.what();
            break;
        }
        // Frames before the first one wanted are rendered only to take them off the stream.
        if (index < first)
            continue;
        const FrameRef conformedFrame = frame ? ConformFrame(frame, plan, *writer) : FrameRef();
        if (!conformedFrame)
        {
            outcome.mError = "frame " + std::to_string(index) + ": no picture to write";
            break;
        }
        EncodedFrame encoded = writer->Encode(index, conformedFrame);
        // Commit runs only when Encode reported no error; on either failure the frame is
        // discarded. Encode's message is used only when Commit left none.
        if (!encoded.mError.empty() || !writer->Commit(encoded, outcome.mError))
        {
            if (outcome.mError.empty())
                outcome.mError = "frame " + std::to_string(index) + ": " + encoded.mError;
            writer->Discard(encoded);
            break;
        }
        ++outcome.mFramesWritten;
        if (inEnvironment.mFramesWritten)
            inEnvironment.mFramesWritten->store(outcome.mFramesWritten);
        progress.Update(outcome.mFramesWritten);
    }
    progress.Clear();
    // A cancel raised after the loop's last check still counts.
    cancelled = cancelled || (inEnvironment.mCancel && inEnvironment.mCancel->load());
    outcome.mSeconds = progress.GetElapsedSeconds();
    outcome.mWhere = writer->Describe();

    // Ends the stream for a render that stopped first, so that the reader
    // stops pushing; it may still be blocked reading input that never comes,
    // so it is only waited for when the input has ended.
    const bool inputEnded = outcome.mError.empty() && !cancelled && !inOptions.mCount;
    // Ends the stream in every case, so a reader waiting for room stops pushing.
    QRT::InterfaceRef<ML::IPushPullMedia>(media)->EndOfStream();
    if (inputEnded)
        readerThread.join();
    else
        readerThread.detach();
    // mFailure is read only after the join; a detached reader may still write it.
    if (inputEnded && !state->mFailure.empty())
        outcome.mError = state->mFailure;

    if (cancelled)
    {
        std::string error;
        if (!writer->FinishCancelled(error))
            std::fprintf(inEnvironment.mProgress, "vrender: %s\n", error.c_str());
        // 130 is the usual exit code for an interrupt (128 plus SIGINT's 2).
        outcome.mExitCode = 130;
        return outcome;
    }
    // Finish runs only after a clean render; a Finish failure without a message gets a generic
    // one.
    if (outcome.mError.empty() && !writer->Finish(outcome.mError) && outcome.mError.empty())
        outcome.mError = "cannot finish the output";
    outcome.mExitCode = outcome.mError.empty() ? 0 : 1;
    return outcome;
}

} // namespace vrender
