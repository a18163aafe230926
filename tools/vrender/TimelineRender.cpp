// `vrender render TIMELINE` and the demo: a timeline's main sequence through
// the published cutlist factory, rendered by the cutlist source the way a
// host's exporter renders a sequence.

#include "AcceleratedVerify.h"
#include "BE/CutlistProvider.h"
#include "BE/SequenceInterfaces.h"
#include "BE/TimelineFile.h"
#include "BE/VideoSources.h"
#include "DemoTimeline.h"
#include "DiskCacheOptions.h"
#include "ExampleCutlistTimeline.h"
#include "FX/EffectCatalogue.h"
#include "MF/RenderableCutlistFactory.h"
#include "ML/RenderFrameRequest.h"
#include "Plugins.h"
#include "RenderJob.h"
#include "TX/TransitionCatalogue.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;

// The frame cache of a timeline render, in frames in flight (plan.mFrameBytes:
// a frame's source, output and encoder bytes, some four output frames of 8-bit
// BGRA): room for the finished frame of a still stretch beside the still
// pictures it is made from, and for the last few source frames read.
constexpr std::uint64_t kRenderCacheFrames = 1;

// Why the frame at inTime has no picture: the decoders' reasons for the
// files in use there, else the names of those files, so that the message
// always points at the material.
std::string ExplainTimelineFailure(const BE::ISequence& inSequence, mt::TickTime inTime)
{
    std::string reasons;
    std::string files;
    std::set<std::string> seen;
    if (inSequence.GetTrackGroupCount() == 0)
        return "the timeline delivered no frame";
    const auto group = inSequence.GetTrackGroup(0);
    for (std::size_t track = 0; track < group->GetTrackCount(); ++track)
    {
        const auto item = group->GetTrack(track)->FindItemAt(inTime);
        const auto media = item ? item->GetMedia() : QRT::InterfaceRef<BE::ISequenceMedia>();
        if (!media)
            continue;
        const BE::MediaSettings& settings = media->GetMediaSettings();
        if (settings.mResolvedPath.empty() || !seen.insert(settings.mResolvedPath).second)
            continue;
        files += (files.empty() ? "" : ", ") + settings.mResolvedPath;
        for (std::size_t stream = 0; stream < media->GetVideoStreamCount(); ++stream)
        {
            const std::string reason =
                BE::GetLastReadFailure(media->GetVideoStream(stream)->GetVideoSource());
            if (!reason.empty())
                reasons += (reasons.empty() ? "" : "; ") + reason;
        }
    }
    if (!reasons.empty())
        return reasons;
    if (!files.empty())
        return "a clip could not be read (files in use at this frame: " + files + ")";
    return "the timeline delivered no frame";
}

} // namespace

QRT::InterfaceRef<MF::IRenderableCutlist> BuildTimelineCutlist(const BE::SequenceRef& inSequence,
                                                               std::string& outError)
{
    const auto factory = MF::GetCutlistFactory();
    QRT::InterfaceRef<MF::IRenderableCutlist> cutlist;
    try
    {
        if (factory &&
            QRT::Succeeded(factory->CreateSequenceCutlist(
                inSequence, QRT::ImmutableString::CreateDynamic(inSequence->GetName()), cutlist)) &&
            cutlist)
            return cutlist;
        outError = "the renderer could not build the sequence's cutlist";
    }
    catch (const std::exception& inException)
    {
        // What the timeline asks for and the renderer cannot build (a
        // transition that does not fit its items, say).
        outError = inException.what();
    }
    return {};
}

bool OpenTimeline(const RenderOptions& inOptions, const RenderEnvironment& inEnvironment,
                  OpenedTimeline& outTimeline, std::string& outError)
{
    if (!inOptions.mBuiltInTimeline && inOptions.mMedia == kExampleCutlistTimeline)
    {
        outTimeline = OpenExampleCutlistTimeline();
        return true;
    }
    const BE::TimelineLoadResult loaded =
        inOptions.mBuiltInTimeline
            ? BE::ParseTimeline(GetDemoTimelineText(), kDemoTimelineName, ".", FX::CheckEffect,
                                TX::CheckTransition)
            : BE::LoadTimelineFile(inOptions.mMedia, FX::CheckEffect, TX::CheckTransition);
    if (!loaded.Succeeded())
    {
        outError = loaded.mError;
        return false;
    }
    for (const std::string& warning : loaded.mWarnings)
        std::fprintf(inEnvironment.mProgress, "vrender: warning: %s\n", warning.c_str());
    // The demo's offline clip is offline on purpose.
    if (!inOptions.mBuiltInTimeline)
        for (const std::string& missing : loaded.mMissingFiles)
            std::fprintf(inEnvironment.mProgress,
                         "vrender: warning: %s: media file not found; it plays as offline\n",
                         missing.c_str());

    OpenedTimeline timeline;
    timeline.mSequence = loaded.mMain;
    timeline.mWhere = inOptions.mBuiltInTimeline ? kDemoTimelineName : inOptions.mMedia;
    timeline.mName = QRT::ImmutableString::CreateDynamic(timeline.mSequence->GetName());
    const auto cutlist = BuildTimelineCutlist(timeline.mSequence, outError);
    if (!cutlist)
    {
        outError = timeline.mWhere + ": " + outError;
        return false;
    }

    const BE::SequenceSettings& settings =
        QRT::QueryRef<BE::ISequenceSettings>(timeline.mSequence)->GetSequenceSettings();
    BE::CutlistProviderSettings picture;
    picture.mRight = settings.mWidth;
    picture.mBottom = settings.mHeight;
    picture.mPixelAspectRatio = settings.mPixelAspectRatio;
    picture.mFieldType = settings.mFieldType;
    picture.mFrameRate = settings.mFrameRate;
    timeline.mProvider = BE::CreateCutlistProvider(picture);
    timeline.mProvider->SetCutlists(timeline.mName, {cutlist, {}, {}});

    SourceFacts& facts = timeline.mFacts;
    facts.mWidth = static_cast<std::uint32_t>(settings.mWidth);
    facts.mHeight = static_cast<std::uint32_t>(settings.mHeight);
    facts.mFrameRate = settings.mFrameRate;
    facts.mFieldType = settings.mFieldType;
    facts.mPixelAspectRatio = settings.mPixelAspectRatio;
    // An OpenTimelineIO timeline lasts as long as its file says, trailing gaps
    // included; the frames after the last item are rendered as empty.
    facts.mDuration = std::max(timeline.mSequence->GetEnd(),
                               loaded.mTimelineDuration.value_or(mvxmediatypes::kTime_Zero));
    facts.mComposited = true;
    outTimeline = std::move(timeline);
    return true;
}

RenderOutcome RunTimelineRender(const RenderOptions& inOptions,
                                const RenderEnvironment& inEnvironment)
{
    RenderOutcome outcome;
    outcome.mExitCode = 1;
    OpenedTimeline timeline;
    if (!OpenTimeline(inOptions, inEnvironment, timeline, outcome.mError))
        return outcome;
    RenderPlan plan;
    if (!PlanRender(inOptions, timeline.mFacts, DescribeHost(), plan, outcome.mError))
    {
        outcome.mError = timeline.mWhere + ": " + outcome.mError;
        return outcome;
    }

    // The frames are asked for as a host's exporter asks: through a
    // render-frame object, several in flight, each rendered by the render
    // queue. One pass over the sequence: the finished frames are cached only
    // where the sequence holds still (a stretch of identical frames renders
    // once).
    const StreamInfo& stream = plan.mStream;
    SequenceFrameSettings frames;
    frames.mProvider = timeline.mProvider;
    frames.mCutlistName = timeline.mName;
    frames.mWidth = stream.mWidth;
    frames.mHeight = stream.mHeight;
    frames.mPixelAspectRatio = stream.mPixelAspectRatio;
    frames.mFieldType = stream.mFieldType;
    frames.mFrameRate = stream.mFrameRate;
    frames.mQuality = static_cast<std::uint32_t>(stream.mQuality);
    frames.mPixelFormat = plan.mPixelFormat;
    frames.mRenderFlags = ML::kRenderFlag_CacheWhenRangeNotEmpty;
    // With the disk cache the finished frames are cached, and so written to
    // disk, and asked for before they are rendered.
    const ScopedDiskFrameCache disk(inOptions);
    if (!disk.GetError().empty())
    {
        outcome.mError = disk.GetError();
        return outcome;
    }
    if (disk.IsActive())
        frames.mRenderFlags = ML::kRenderFlag_AlwaysCache;

    AcceleratedOptions accelerated = inOptions.mAccelerated;
    if (accelerated.mVerify && accelerated.mMode == AcceleratedOptions::Mode::kNone)
        accelerated.mMode = AcceleratedOptions::Mode::kAuto;
    if (!OpenAcceleratedRenderer(accelerated, timeline.mProvider, timeline.mName,
                                 inOptions.mQuiet ? nullptr : inEnvironment.mProgress,
                                 frames.mAcceleratedRenderer, outcome.mError))
        return outcome;
    if (accelerated.mVerify)
        return VerifyAcceleratedFrames(frames, plan, inEnvironment);

    // One pass: the cache keeps the finished frame of a stretch where the
    // sequence holds still, and the stills it is made from. Frames read ahead
    // stay pinned in it while their renders wait, whatever its budget, and
    // the sources keep what their renders read; moving frames read ahead are
    // then held to the low-priority allowance, so that their buffers come
    // back to the pool while still in the processor's caches.
    const ScopedFrameCacheBudget budget(kRenderCacheFrames * plan.mFrameBytes);
    const ScopedOnePassReadAhead onePass;
    RenderInput input;
    input.mSequence = std::make_shared<SequenceFrames>(frames, nullptr);
    const BE::SequenceRef sequence = timeline.mSequence;
    const mt::FrameRate rate = stream.mFrameRate;
    input.mExplainFailure = [sequence, rate](std::int64_t inFrame) -> std::string
    {
        if (!sequence)
            return "the cutlist delivered no frame";
        return ExplainTimelineFailure(*sequence, mt::TickTime::FromFrame(inFrame, rate));
    };
    outcome = RunRenderLoop(std::move(input), plan, inOptions, inEnvironment);
    if (disk.IsActive() && outcome.mExitCode == 0)
        std::fprintf(stderr, "vrender: %s\n", disk.DescribeFrameOrigins().c_str());
    return outcome;
}

} // namespace vrender
