/*
 * Wraps one sequence opened in an accelerated renderer plug-in. Create fills a sequence record
 * from the provider's properties and registers IDs. BuildSegmentTable then opens the sequence and
 * walks it segment by segment, asking for the pixel formats of each; with no usable segment the
 * renderer is abandoned. InitiateRender picks a format from the segment at the requested time,
 * records a pending request under mLock and sends the render. The plug-in reports back through
 * OnCompletion, which maps its context to the renderer, and Complete hands the frame or error to
 * the client. Each plug-in call gets a copy of mSequenceRecord.
 */
#include "accelerated/AcceleratedSequenceRenderer.h"

#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "QRT/Allocated.h"
#include "QRT/Exception.h"
#include "VF/OvPix.h"
#include "accelerated/PluginThreads.h"

#include <utility>

namespace ML
{
namespace
{

// A plug-in that keeps answering "more formats" is not asked beyond this.
constexpr std::int32_t kMaxSegmentFormats = 64;

// Passes a record's address in the entry's integer parameter slots.
std::intptr_t AsParam(void* inRecord)
{
    return reinterpret_cast<std::intptr_t>(inRecord);
}

} // namespace

AcceleratedSequenceRenderer::AcceleratedSequenceRenderer(
    QRT::InterfaceRef<AcceleratedRendererModule> inModule)
    : mModule(std::move(inModule))
{
}

QRT::InterfaceRef<IAcceleratedSequenceRenderer> AcceleratedSequenceRenderer::Create(
    const QRT::InterfaceRef<AcceleratedRendererModule>& inModule, std::uint32_t inMode,
    const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
    const QRT::ImmutableString& inName)
{
    const auto properties = QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(inProvider);
    if (!properties)
        throw QRT::NullInterfaceException();
    const QRT::InterfaceRef<AcceleratedSequenceRenderer> renderer =
        QRT::Allocated<AcceleratedSequenceRenderer>::CreateInstance(inModule);
    renderer->mTimeline = CreateTimelineSuiteObject();
    renderer->mTimeline->SetCutlistProvider(inProvider, properties->GetFrameRate());
    renderer->mTimeline->SetCutlistName(inName);
    renderer->mName = inName;

    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    properties->GetBounds(left, top, right, bottom);
    const mvxmediatypes::PixelAspectRatio ratio = properties->GetPixelAspectRatio();
    AcceleratedSequenceRecord& record = renderer->mSequenceRecord;
    record.mTimelineID =
        CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(renderer->mTimeline));
    record.mMode = static_cast<std::int32_t>(inMode);
    record.mTicksPerFrame = properties->GetFrameRate().GetTicksPerFrame();
    // Example: bounds 0, 0, 1920, 1080 give 1920 by 1080.
    record.mWidth = right - left;
    record.mHeight = bottom - top;
    record.mPixelAspectNumerator = static_cast<std::int32_t>(ratio.GetNumerator());
    record.mPixelAspectDenominator = static_cast<std::int32_t>(ratio.GetDenominator());
    record.mFieldType = BEToSDKFieldType(properties->GetFieldType());
    record.mPrivateData = 0;
    // Points into the renderer's own mName, which lives as long as the record does.
    record.mName = renderer->mName.c_str();
    // This ID, not a pointer, becomes each render's completion context.
    renderer->mInstanceID = CreateUniqueCallbackInstanceID(QRT::InterfaceRef<QRT::QRTUnknown>(
        static_cast<IAcceleratedSequenceRenderer*>(renderer.Get())));

    renderer->BuildSegmentTable();
    if (renderer->mSegments.empty())
    {
        // The plug-in has closed (or never opened) the sequence: the
        // renderer goes without calling it again.
        renderer->mModule.Reset();
        return {};
    }
    return QRT::QueryRef<IAcceleratedSequenceRenderer>(renderer);
}

// The open and segment calls work on a copy, so the plug-in's private data reaches mSequenceRecord
// only when segments were found.
void AcceleratedSequenceRenderer::BuildSegmentTable()
{
    AcceleratedSequenceRecord copy = mSequenceRecord;
    // A refused sequence is walked no further, and closed like one without
    // segments.
    const bool opened = mModule->CallAcceleratedRendererModule(kAcceleratedSelector_OpenSequence,
                                                               AsParam(&copy), 0) == 0;
    std::int64_t position = 0;
    while (opened)
    {
        // Start and end both begin at position; the plug-in must move mEnd forward.
        AcceleratedSegmentQuery query{position, position, 0};
        const std::int32_t answer = mModule->CallAcceleratedRendererModule(
            kAcceleratedSelector_NextSegment, AsParam(&copy), AsParam(&query));
        // Stops on an error or on an end that does not advance. Example: at position 0 an answer
        // with end 0 would otherwise loop forever.
        if (answer < 0 || query.mEnd <= position)
            break;
        // Segments with status 0 get no format queries and are not stored, but the walk still
        // moves past them.
        if (query.mStatus != 0)
        {
            std::vector<mvxmediatypes::PixelFormat> formats;
            for (std::int32_t index = 0; index < kMaxSegmentFormats; ++index)
            {
                // Each format query gets a fresh copy, so private data changes made by format
                // calls are dropped.
                AcceleratedSequenceRecord formatCopy = copy;
                AcceleratedFormatQuery format{query.mStart, query.mEnd, query.mStatus, index,
                                              VF::kOvPixelFormat_Unset};
                const std::int32_t formatAnswer = mModule->CallAcceleratedRendererModule(
                    kAcceleratedSelector_SegmentFormat, AsParam(&formatCopy), AsParam(&format));
                // A failed or unset format is skipped; only the MoreFormats answer asks for
                // another index.
                if (formatAnswer >= 0 && format.mPixelFormat != VF::kOvPixelFormat_Unset)
                    formats.push_back(VF::SDKToBEPixelFormat(format.mPixelFormat));
                if (formatAnswer != kAcceleratedResult_MoreFormats)
                    break;
            }
            // A segment with no usable format is not stored and so becomes a gap.
            if (!formats.empty())
            {
                // Keyed by the walk position, not by the plug-in's mStart.
                const mvxmediatypes::TickTime start = SDKTicksToTickTime(position);
                mSegments[start] = AcceleratedRendererSegment{start, SDKTicksToTickTime(query.mEnd),
                                                              query.mStatus, std::move(formats)};
            }
        }
        position = query.mEnd;
        if (answer != kAcceleratedResult_MoreSegments)
            break;
    }
    // With no segments the sequence is closed here, and Create then drops the module so the
    // destructor sends no second close.
    if (mSegments.empty())
        mModule->CallAcceleratedRendererModule(kAcceleratedSelector_CloseSequence, AsParam(&copy),
                                               0);
    else
        mSequenceRecord.mPrivateData = copy.mPrivateData;
}

AcceleratedSequenceRenderer::~AcceleratedSequenceRenderer()
{
    // Removed first, so a completion arriving later finds no renderer.
    if (mInstanceID != 0)
        RemoveIDFromInstanceIDMap(mInstanceID);
    // Closing the sequence and letting go of the module (maybe the plug-in's
    // shutdown and unloading) run on a host thread when the last reference
    // went on a plug-in's thread.
    auto close = [module = std::move(mModule), record = mSequenceRecord]() mutable
    {
        // Empty when Create dropped the module, so no close is sent.
        if (module)
        {
            AcceleratedSequenceRecord copy = record;
            module->CallAcceleratedRendererModule(kAcceleratedSelector_CloseSequence,
                                                  AsParam(&copy), 0);
        }
        if (record.mTimelineID != 0)
            RemoveIDFromInstanceIDMap(record.mTimelineID);
        // The last module reference goes inside the lambda, which runs on the host thread when
        // deferred.
        module.Reset();
    };
    if (IsInPluginCallback())
        RunOnHostThread(std::move(close));
    else
        close();
}

void* AcceleratedSequenceRenderer::QueryAdditionalInterface(const QRT::Guid& inIID) noexcept
{
    return inIID == kIID ? this : nullptr;
}

// Example: segments [0,100) and [200,300) with time 150: the segment before upper_bound ends at
// 100 ≤ 150, so null.
const AcceleratedRendererSegment*
AcceleratedSequenceRenderer::FindSegment(mvxmediatypes::TickTime inTime) const
{
    auto found = mSegments.upper_bound(inTime);
    if (found == mSegments.begin())
        return nullptr;
    --found;
    return found->second.mEnd > inTime ? &found->second : nullptr;
}

std::size_t AcceleratedSequenceRenderer::GetPendingCount() const
{
    QRT::CriticalSectionLock lock(mLock, "AcceleratedSequenceRenderer::GetPendingCount");
    return mPending.size();
}

QRT::Result AcceleratedSequenceRenderer::InitiateRender(
    mvxmediatypes::TickTime inTime, std::uint32_t inWidth, std::uint32_t inHeight,
    mvxmediatypes::PixelAspectRatio inPixelAspectRatio,
    const std::vector<mvxmediatypes::PixelFormat>& inFormats, std::uint32_t inQuality,
    bool inPrefetchOnly, bool inCompositeOnBlack, bool inRenderBothFields,
    QRT::InterfaceRef<IRenderFrameClient> inClient, std::int64_t inClientContext,
    std::uint32_t inRequestID)
{
    AcceleratedRenderRecord record{};
    record.mTime = TickTimeToSDKTicks(inTime);
    record.mWidth = static_cast<std::int32_t>(inWidth);
    record.mHeight = static_cast<std::int32_t>(inHeight);
    record.mPixelAspectNumerator = static_cast<std::int32_t>(inPixelAspectRatio.GetNumerator());
    record.mPixelAspectDenominator = static_cast<std::int32_t>(inPixelAspectRatio.GetDenominator());
    record.mPixelFormat = VF::kOvPixelFormat_Unset;
    record.mQuality = BEToSDKQuality(inQuality);
    record.mPrefetchOnly = inPrefetchOnly ? 1 : 0;
    record.mCompositeOnBlack = inCompositeOnBlack ? 1 : 0;
    record.mRenderBothFields = inRenderBothFields ? 1 : 0;
    record.mCompletion = &OnCompletion;
    // Carries the instance ID, so a completion after destruction resolves to nothing rather than a
    // dangling pointer.
    record.mCompletionContext = reinterpret_cast<void*>(static_cast<std::intptr_t>(mInstanceID));
    record.mRequestID = inRequestID;
    if (!inClient || !mModule)
        return QRT::kResult_NotFound;
    {
        QRT::CriticalSectionLock lock(mLock, "AcceleratedSequenceRenderer::InitiateRender");
        // The pending entry is stored before the plug-in is called, so an early completion finds
        // it. It holds a reference to this renderer until completion or cancel. A reused request
        // ID overwrites the entry.
        if (const AcceleratedRendererSegment* segment = FindSegment(inTime))
        {
            const mvxmediatypes::PixelFormat format = mvxmediatypes::SelectNearestPixelFormat(
                inFormats, mvxmediatypes::kPixelFormat_Invalid, segment->mPixelFormats, inQuality,
                false);
            if (format != mvxmediatypes::kPixelFormat_Invalid)
            {
                record.mPixelFormat = VF::BEToSDKPixelFormat(format);
                mPending[inRequestID] =
                    PendingRender{inClient, inClientContext, inTime,
                                  QRT::InterfaceRef<IAcceleratedSequenceRenderer>(this)};
            }
        }
    }
    // No segment at this time, or no acceptable format, means the plug-in is never called.
    if (record.mPixelFormat == VF::kOvPixelFormat_Unset)
        return QRT::kResult_NotFound;
    AcceleratedSequenceRecord copy = mSequenceRecord;
    if (mModule->CallAcceleratedRendererModule(kAcceleratedSelector_RenderFrame, AsParam(&copy),
                                               AsParam(&record)) == 0)
        return QRT::kResult_Success;
    // A refused render is removed without notifying the client.
    PendingRender refused;
    TakePending(inRequestID, refused);
    return QRT::kResult_NotFound;
}

// Moves the entry out under the lock, so only one of Complete and CancelRender can claim a
// request.
bool AcceleratedSequenceRenderer::TakePending(std::uint32_t inRequestID, PendingRender& outPending)
{
    QRT::CriticalSectionLock lock(mLock, "AcceleratedSequenceRenderer::TakePending");
    const auto found = mPending.find(inRequestID);
    if (found == mPending.end())
        return false;
    outPending = std::move(found->second);
    mPending.erase(found);
    return true;
}

QRT::Result AcceleratedSequenceRenderer::CancelRender(std::uint32_t inRequestID)
{
    PendingRender pending;
    if (!TakePending(inRequestID, pending))
        return QRT::kResult_NotFound;
    // The client hears of the cancel before the plug-in; the plug-in's later completion then finds
    // nothing.
    pending.mClient->OnRenderFrameCancelled(static_cast<std::intptr_t>(pending.mContext),
                                            inRequestID, pending.mTime);
    AcceleratedSequenceRecord copy = mSequenceRecord;
    // Empty once Create has dropped the module.
    if (mModule)
        mModule->CallAcceleratedRendererModule(kAcceleratedSelector_CancelRender, AsParam(&copy),
                                               static_cast<std::intptr_t>(inRequestID));
    return QRT::kResult_Success;
}

void AcceleratedSequenceRenderer::OnCompletion(void* inContext, std::uint32_t inRequestID,
                                               PluginFrame inFrame, std::int32_t inStatus)
{
    // The catch keeps host exceptions from reaching the plug-in's thread.
    try
    {
        // The plug-in's thread: a renderer let go of here closes on a host
        // thread (see the destructor).
        const PluginCallbackScope scope;
        // Reverses the ID packing done in InitiateRender.
        const auto id = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(inContext));
        const auto renderer =
            QRT::QueryRef<AcceleratedSequenceRenderer>(GetRefFromCallbackInstanceID(id));
        if (renderer)
            renderer->Complete(inRequestID, inFrame, inStatus);
    }
    catch (...)
    {
        // The plug-in's thread never sees an exception of the host.
    }
}

// Converts the frame before claiming the request. Statuses other than done and failed drop the
// request without telling the client.
void AcceleratedSequenceRenderer::Complete(std::uint32_t inRequestID, PluginFrame inFrame,
                                           std::int32_t inStatus)
{
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    if (inStatus == kAcceleratedRender_Done && inFrame != nullptr)
        frame = VF::GetVideoFrameFromOvPix(reinterpret_cast<VF::OvPix>(inFrame));
    PendingRender pending;
    if (!TakePending(inRequestID, pending))
        return;
    const auto context = static_cast<std::intptr_t>(pending.mContext);
    if (inStatus == kAcceleratedRender_Done && frame)
        pending.mClient->OnRenderFrameComplete(context, inRequestID, pending.mTime, frame, 1);
    else if (inStatus == kAcceleratedRender_Done || inStatus == kAcceleratedRender_Failed)
        // Done without a frame is a failure too: the client is owed a result.
        pending.mClient->OnRenderFrameError(context, inRequestID, pending.mTime,
                                            QRT::kResult_NotFound);
}

} // namespace ML
