/*
 * Builds the segment render suite's function table. Its entries render one frame of a cutlist or
 * node tree through the render queue, or only compute that frame's cache key, plus cancel and
 * still-range lookups. Each of the six render and hash entries packs its arguments into a
 * RenderCall and passes it to RenderOrHash. That function resolves the ID, fills any missing frame
 * size and ratio from the timeline, converts and checks the SDK parameters, and computes the
 * request key. A call with an out-hash stores the key and stops; any other call gets a fresh
 * request ID and is queued, with the plug-in told of its outcome.
 */
#include "MF/RenderableCutlistProvider.h"
#include "ML/IRenderableNodeProducerProvider.h"
#include "ML/RenderFrameQueue.h"
#include "ML/RenderFrameRequest.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/SDKConversions.h"
#include "VF/OvPix.h"
#include "module/ModuleInternals.h"
#include "suites/SegmentRenderSuites.h"
#include "suites/StrongPluginIDMap.h"
#include "suites/SuiteGuard.h"
#include "suites/VideoSegmentSuiteSupport.h"

#include <cstring>
#include <optional>

namespace ML
{

// True only while the module is initialized at least once and not shutting down. Every queuing
// entry checks this, as do cancel and the hash path in RenderOrHash.
bool IsRenderQueueRunning()
{
    return ModuleInternals::GetInitializationCount() > 0 && !IsRenderModuleShuttingDown();
}

namespace
{

namespace mt = mvxmediatypes;
using VideoSegmentSuiteSupport::CutlistRef;
using VideoSegmentSuiteSupport::NodeRef;

// These asserts pin the sizes and field offsets that plug-ins compile against. A layout change
// then stops the build instead of misreading caller memory.
static_assert(sizeof(VRSegmentFrameDescription) == 48);
static_assert(offsetof(VRSegmentFrameDescription, mValidStart) == 32);
static_assert(sizeof(VRSequenceRenderParams) == 48);
static_assert(offsetof(VRSequenceRenderParams, mQuality) == 28);
static_assert(offsetof(VRSequenceRenderParams, mFieldType) == 32);
static_assert(offsetof(VRSequenceRenderParams, mCompositeOnBlack) == 44);

// The suite's renders are cached (8), and so are clip frames over still
// inputs (2), at a priority of the normal class whose frames are kept high.
constexpr std::uint32_t kSuiteRenderFlags = 10;
constexpr std::uint32_t kSuiteRenderPriority = 1000;

// Everything the six render and hash entries are given.
struct RenderCall
{
    // The ID is looked up here only when the call leaves the frame size or ratio out.
    std::int32_t mTimelineID = 0;
    std::int32_t mID = 0;
    // The three tags are not interpreted here. They are carried on the queued request as
    // mCarriedValue, mCarriedWord1 and mCarriedWord2.
    std::int64_t mTag = 0;
    std::int32_t mTag1 = 0;
    std::int32_t mTag2 = 0;
    const void* mCaller = nullptr;
    VRTicks mTime = 0;
    // Sets the frame rate and the half-frame offset of the second field. It may be zero but not
    // negative.
    std::int64_t mTicksPerFrame = 0;
    // These four loose values are used only when mFrame is null.
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mRatioNumerator = 0;
    std::int32_t mRatioDenominator = 0;
    // Set only by the Described calls. When set, it replaces the four loose values and supplies
    // the valid range.
    const VRSegmentFrameDescription* mFrame = nullptr;
    const VRSequenceRenderParams* mParams = nullptr;
    // These three are used only in render mode.
    VRSegmentRenderCompletion mCompletion = nullptr;
    void* mContext = nullptr;
    std::uint32_t* mOutRequestID = nullptr;
    // Null selects render mode; non-null selects hash mode.
    VRPluginID* mOutHash = nullptr;
};

// A quality in SDK numbering, or inPreset (render numbering) when out of
// range.
std::uint32_t ConvertAndValidateForRenderSDKToBEQuality(std::int32_t inQuality,
                                                        std::uint32_t inPreset)
{
    // For example, an SDK quality of -5 yields inPreset unchanged.
    return inQuality >= VR_RENDER_QUALITY_DRAFT && inQuality <= VR_RENDER_QUALITY_MAX
               ? SDKToBEQuality(static_cast<std::uint32_t>(inQuality))
               : inPreset;
}

// The cutlist or node tree behind the ID.
VRSuiteStatus ResolveTarget(std::int32_t inID, CutlistRef& outCutlist, NodeRef& outNode)
{
    // A missing ID map behaves like an unknown ID and gives VR_SUITE_ERROR_INVALID_ID.
    StrongPluginIDMap* map = GetSuiteIDMap(SuiteIDMapKind::kVideoSegment);
    const auto object = map ? map->FindReference(inID) : nullptr;
    outCutlist = QRT::QueryRef<MF::IRenderableCutlist>(object);
    // A cutlist wins. The node query runs only when the object is not a cutlist, so at most one
    // output is non-null.
    outNode = outCutlist ? nullptr : QRT::QueryRef<MF::IRenderableNode>(object);
    return outCutlist || outNode ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
}

// The full frame and its ratio, the sequence's where the call leaves them
// out.
VRSuiteStatus FullFrame(const RenderCall& inCall, QRT::ParamRect& outRect,
                        mt::PixelAspectRatio& outRatio)
{
    // Values come from the frame description when given, otherwise from the loose arguments.
    std::int32_t width = inCall.mFrame ? inCall.mFrame->mWidth : inCall.mWidth;
    std::int32_t height = inCall.mFrame ? inCall.mFrame->mHeight : inCall.mHeight;
    std::int32_t numerator =
        inCall.mFrame ? inCall.mFrame->mPixelAspectNumerator : inCall.mRatioNumerator;
    std::int32_t denominator =
        inCall.mFrame ? inCall.mFrame->mPixelAspectDenominator : inCall.mRatioDenominator;
    // Only the missing parts are replaced. For example, width 0 with height 1080 and ratio 1/1
    // takes just the width from the bounds: bounds 0,0,1920,1080 give 1920.
    if (width < 1 || height < 1 || numerator < 1 || denominator < 1)
    {
        QRT::InterfaceRef<ITimelineSuiteObject> timeline;
        // A timeline that cannot be resolved is reported as a bad parameter, not an invalid ID.
        if (VideoSegmentSuiteSupport::ResolveTimeline(inCall.mTimelineID, timeline) != VR_SUITE_OK)
            return VR_SUITE_ERROR_BAD_PARAMETER;
        const auto properties =
            QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(timeline->GetCutlistProvider());
        if (!properties)
            return VR_SUITE_ERROR_BAD_PARAMETER;
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        properties->GetBounds(left, top, right, bottom);
        const mt::PixelAspectRatio sequenceRatio = properties->GetPixelAspectRatio();
        if (width < 1)
            width = right - left;
        if (height < 1)
            height = bottom - top;
        // The ratio is replaced as a pair, so one bad part discards the other too.
        if (numerator < 1 || denominator < 1)
        {
            numerator = static_cast<std::int32_t>(sequenceRatio.GetNumerator());
            denominator = static_cast<std::int32_t>(sequenceRatio.GetDenominator());
        }
    }
    outRect = QRT::ParamRect(0, 0, width, height);
    // A non-empty full-frame rect in the description overrides the 0,0,width,height rect. An
    // all-zero rect counts as empty and is ignored.
    if (inCall.mFrame && inCall.mFrame->mFullFrameRight > inCall.mFrame->mFullFrameLeft &&
        inCall.mFrame->mFullFrameBottom > inCall.mFrame->mFullFrameTop)
        outRect = QRT::ParamRect(inCall.mFrame->mFullFrameLeft, inCall.mFrame->mFullFrameTop,
                                 inCall.mFrame->mFullFrameRight, inCall.mFrame->mFullFrameBottom);
    outRatio = mt::PixelAspectRatio(static_cast<std::uint32_t>(numerator),
                                    static_cast<std::uint32_t>(denominator));
    return VR_SUITE_OK;
}

// The plug-in's completion function, told of each outcome.
RenderCompletionFunction PluginCompletion(VRSegmentRenderCompletion inFunction, void* inContext,
                                          std::uint32_t inRequestID)
{
    // Each argument is captured by value because the closure outlives the call. The request ID is
    // passed back so the plug-in can match the outcome to its call.
    return [inFunction, inContext, inRequestID](QRT::InterfaceRef<MF::IVideoFrame> inFrame,
                                                bool inCancelled, int inStatus)
    {
        if (inCancelled)
            return inFunction(inContext, inRequestID, nullptr, VR_SEGMENT_RENDER_NOT_RUNNING);
        // A negative render status goes to the plug-in unchanged, with a null handle.
        if (inStatus < 0)
            return inFunction(inContext, inRequestID, nullptr, inStatus);
        // A handle that cannot be made from the frame is reported as DOES_NOT_FIT.
        auto* handle = reinterpret_cast<VROvPix>(VF::NewOvPixFromVideoFrame(inFrame));
        inFunction(inContext, inRequestID, handle,
                   handle ? VR_SUITE_OK : VR_SUITE_ERROR_DOES_NOT_FIT);
    };
}

// Resolves, converts and builds the request of a call; then renders it or
// answers its hash.
VRSuiteStatus RenderOrHash(const RenderCall& inCall)
{
    // One path serves both modes. Only a null out-hash turns on rendering and its extra required
    // arguments.
    const bool render = inCall.mOutHash == nullptr;
    if (inCall.mID == 0 || !inCall.mParams ||
        (render && (!inCall.mCompletion || !inCall.mOutRequestID)))
        return VR_SUITE_ERROR_BAD_PARAMETER;
    CutlistRef cutlist;
    NodeRef node;
    // Resolution and full-frame lookup come before the queue check. A bad ID or frame is therefore
    // reported even while the queue is stopped.
    if (const VRSuiteStatus status = ResolveTarget(inCall.mID, cutlist, node);
        status != VR_SUITE_OK)
        return status;
    QRT::ParamRect fullFrame;
    mt::PixelAspectRatio fullRatio;
    if (const VRSuiteStatus status = FullFrame(inCall, fullFrame, fullRatio); status != VR_SUITE_OK)
        return status;
    const VRSequenceRenderParams& params = *inCall.mParams;

    // This check applies to hash calls as well, since the key is built from the same request.
    if (!IsRenderQueueRunning())
        return VR_SEGMENT_RENDER_NOT_RUNNING;
    RenderFrameRequestSettings settings;
    // Both qualities fall back to high when out of SDK range.
    settings.mQuality =
        ConvertAndValidateForRenderSDKToBEQuality(params.mQuality, mt::kRenderQuality_High);
    settings.mSecondaryQuality =
        ConvertAndValidateForRenderSDKToBEQuality(params.mSecondQuality, mt::kRenderQuality_High);
    // Too many formats gets its own status and is checked before the other parameters.
    if (params.mPixelFormatCount > VR_SEGMENT_RENDER_MAX_FORMATS)
        return VR_SEGMENT_RENDER_ERROR_TOO_MANY_FORMATS;
    // A zero ticks-per-frame value is allowed; only a negative one is rejected.
    if (params.mPixelFormatCount < 1 || !params.mPixelFormats || params.mWidth < 1 ||
        params.mHeight < 1 || params.mPixelAspectNumerator < 1 ||
        params.mPixelAspectDenominator < 1 || inCall.mTicksPerFrame < 0)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    // Each format must convert, and one unknown format rejects the whole call. Order is kept, so
    // the queue sees the plug-in's order.
    for (std::int32_t i = 0; i < params.mPixelFormatCount; ++i)
    {
        const mt::PixelFormat format = VF::SDKToBEPixelFormat(params.mPixelFormats[i]);
        if (!format.IsValid())
            return VR_SUITE_ERROR_BAD_PARAMETER;
        settings.mRequestedFormats.push_back(format);
    }
    settings.mOutputPixelAspectRatio =
        mt::PixelAspectRatio(static_cast<std::uint32_t>(params.mPixelAspectNumerator),
                             static_cast<std::uint32_t>(params.mPixelAspectDenominator));
    const mt::FieldType fieldType = SDKToBEFieldType(params.mFieldType);
    const mt::TickTime time = SDKTicksToTickTime(inCall.mTime);
    settings.mFrameRate = mt::FrameRate::Create(inCall.mTicksPerFrame);
    // The second field starts half a frame later. For example, 1000 ticks per frame at time T
    // gives a second field at T plus 500 ticks. With zero ticks per frame, both fields fall at T.
    const mt::TickTime second = inCall.mTicksPerFrame != 0
                                    ? time + mt::TickTime::TicksToTime(inCall.mTicksPerFrame / 2)
                                    : time;
    // Upper-first puts T first and lower-first puts the later time first. Any other field type
    // uses T for both.
    settings.mTime = fieldType == mt::kFieldType_UpperFirst   ? MF::FrameTime(time, second)
                     : fieldType == mt::kFieldType_LowerFirst ? MF::FrameTime(second, time)
                                                              : MF::FrameTime(time, time);
    // Only the render path draws a request ID, so hash calls use none.
    if (render)
    {
        settings.mRequestID = GetNextRequestID();
        *inCall.mOutRequestID = settings.mRequestID;
        settings.mCompletion =
            PluginCompletion(inCall.mCompletion, inCall.mContext, settings.mRequestID);
    }
    settings.mFullFrameRect = fullFrame;
    settings.mFullFramePixelAspectRatio = fullRatio;
    // The output rect is the requested size at the origin. It is separate from the full-frame rect
    // above.
    settings.mOutputRect = QRT::ParamRect(0, 0, params.mWidth, params.mHeight);
    settings.mFieldType = static_cast<std::uint32_t>(fieldType);
    settings.mRenderSingleField = params.mRenderSingleField != 0;
    settings.mCompositeOnBlack = params.mCompositeOnBlack != 0;
    settings.mRenderFlags = kSuiteRenderFlags;
    settings.mPriority = kSuiteRenderPriority;
    settings.mCaller = inCall.mCaller;
    // Without a description, the valid range is left at the settings' defaults.
    if (inCall.mFrame)
    {
        settings.mValidStart = SDKTicksToTickTime(inCall.mFrame->mValidStart);
        settings.mValidEnd = SDKTicksToTickTime(inCall.mFrame->mValidEnd);
    }

    RenderFrameRequest request(settings, true, true);
    request.mCarriedValue = inCall.mTag;
    request.mCarriedWord1 = static_cast<std::uint32_t>(inCall.mTag1);
    request.mCarriedWord2 = static_cast<std::uint32_t>(inCall.mTag2);
    // A cutlist goes on the request directly. A node tree supplies a producer and node time only
    // if it has the provider interface. Otherwise neither is set, and the nil-key check below
    // decides.
    if (cutlist)
        request.mCutlist = cutlist;
    else if (const auto provider = QRT::QueryRef<IRenderableNodeProducerProvider>(node))
    {
        CutlistRenderParams renderParams;
        // The render params are built from the request before the provider is asked, because
        // GetProducer takes them as input.
        request.BuildRenderParams(true, renderParams);
        provider->GetProducer(request.mProducer, request.mNodeTime, renderParams);
    }
    // The key is computed in both modes. A hash call therefore answers the key that the matching
    // render call would queue under, given the same arguments and state.
    request.ComputeKey(true);
    // A nil key fails both modes before anything is stored or queued.
    if (request.mKey.IsNil())
        return VR_SUITE_ERROR_FAILED;
    if (!render)
    {
        VideoSegmentSuiteSupport::StorePluginID(request.mKey, inCall.mOutHash);
        return VR_SUITE_OK;
    }
    // VR_SUITE_OK means the request is queued. The plug-in learns its outcome through the
    // completion.
    RenderFrameQueue::Create()->AddRenderRequest(request);
    return VR_SUITE_OK;
}

// The request of entries 0 and 1: a node or cutlist at a time.
RenderCall NodeCall(std::int32_t inTimelineID, std::int32_t inID, std::int64_t inTag,
                    VRTicks inTime, std::int64_t inTicksPerFrame, std::int32_t inWidth,
                    std::int32_t inHeight, std::int32_t inRatioNumerator,
                    std::int32_t inRatioDenominator, const VRSequenceRenderParams* inParams)
{
    // The description and caller stay null, so FullFrame uses the loose size and ratio.
    RenderCall call;
    call.mTimelineID = inTimelineID;
    call.mID = inID;
    call.mTag = inTag;
    call.mTime = inTime;
    call.mTicksPerFrame = inTicksPerFrame;
    call.mWidth = inWidth;
    call.mHeight = inHeight;
    call.mRatioNumerator = inRatioNumerator;
    call.mRatioDenominator = inRatioDenominator;
    call.mParams = inParams;
    return call;
}

VRSuiteStatus RenderNode(std::int32_t inTimelineID, std::int32_t inID, std::int64_t inTag,
                         VRTicks inTime, std::int64_t inTicksPerFrame, std::int32_t inWidth,
                         std::int32_t inHeight, std::int32_t inRatioNumerator,
                         std::int32_t inRatioDenominator, const VRSequenceRenderParams* inParams,
                         VRSegmentRenderCompletion inCompletion, void* inContext,
                         std::uint32_t* outRequestID)
{
    return Guarded(
        [&]
        {
            RenderCall call = NodeCall(inTimelineID, inID, inTag, inTime, inTicksPerFrame, inWidth,
                                       inHeight, inRatioNumerator, inRatioDenominator, inParams);
            call.mCompletion = inCompletion;
            call.mContext = inContext;
            call.mOutRequestID = outRequestID;
            return RenderOrHash(call);
        });
}

VRSuiteStatus GetNodeFrameHash(std::int32_t inTimelineID, std::int32_t inID, std::int64_t inTag,
                               VRTicks inTime, std::int64_t inTicksPerFrame, std::int32_t inWidth,
                               std::int32_t inHeight, std::int32_t inRatioNumerator,
                               std::int32_t inRatioDenominator,
                               const VRSequenceRenderParams* inParams, VRPluginID* outHash)
{
    // This is checked before Guarded because a null out-hash would switch RenderOrHash to render
    // mode.
    if (!outHash)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return Guarded(
        [&]
        {
            RenderCall call = NodeCall(inTimelineID, inID, inTag, inTime, inTicksPerFrame, inWidth,
                                       inHeight, inRatioNumerator, inRatioDenominator, inParams);
            call.mOutHash = outHash;
            return RenderOrHash(call);
        });
}

// The request of entries 4 and 5: entries 0 and 1's with two tags and the
// caller.
RenderCall TaggedCall(std::int32_t inTimelineID, std::int32_t inID, std::int32_t inTag1,
                      std::int32_t inTag2, std::int64_t inTag, VRTicks inTime,
                      std::int64_t inTicksPerFrame, std::int32_t inWidth, std::int32_t inHeight,
                      std::int32_t inRatioNumerator, std::int32_t inRatioDenominator,
                      const void* inCaller, const VRSequenceRenderParams* inParams)
{
    RenderCall call = NodeCall(inTimelineID, inID, inTag, inTime, inTicksPerFrame, inWidth,
                               inHeight, inRatioNumerator, inRatioDenominator, inParams);
    // The two 32-bit tags are cast to unsigned words on the request, so negative tags keep their
    // bit patterns.
    call.mTag1 = inTag1;
    call.mTag2 = inTag2;
    call.mCaller = inCaller;
    return call;
}

VRSuiteStatus RenderNodeTagged(std::int32_t inTimelineID, std::int32_t inID, std::int32_t inTag1,
                               std::int32_t inTag2, std::int64_t inTag, VRTicks inTime,
                               std::int64_t inTicksPerFrame, std::int32_t inWidth,
                               std::int32_t inHeight, std::int32_t inRatioNumerator,
                               std::int32_t inRatioDenominator, const void* inCaller,
                               const VRSequenceRenderParams* inParams,
                               VRSegmentRenderCompletion inCompletion, void* inContext,
                               std::uint32_t* outRequestID)
{
    return Guarded(
        [&]
        {
            RenderCall call = TaggedCall(inTimelineID, inID, inTag1, inTag2, inTag, inTime,
                                         inTicksPerFrame, inWidth, inHeight, inRatioNumerator,
                                         inRatioDenominator, inCaller, inParams);
            call.mCompletion = inCompletion;
            call.mContext = inContext;
            call.mOutRequestID = outRequestID;
            return RenderOrHash(call);
        });
}

VRSuiteStatus GetNodeFrameHashTagged(std::int32_t inTimelineID, std::int32_t inID,
                                     std::int32_t inTag1, std::int32_t inTag2, std::int64_t inTag,
                                     VRTicks inTime, std::int64_t inTicksPerFrame,
                                     std::int32_t inWidth, std::int32_t inHeight,
                                     std::int32_t inRatioNumerator, std::int32_t inRatioDenominator,
                                     const void* inCaller, const VRSequenceRenderParams* inParams,
                                     VRPluginID* outHash)
{
    if (!outHash)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return Guarded(
        [&]
        {
            RenderCall call = TaggedCall(inTimelineID, inID, inTag1, inTag2, inTag, inTime,
                                         inTicksPerFrame, inWidth, inHeight, inRatioNumerator,
                                         inRatioDenominator, inCaller, inParams);
            call.mOutHash = outHash;
            return RenderOrHash(call);
        });
}

// Takes the size, ratio and valid range from the description; the loose size and ratio fields stay
// zero.
RenderCall DescribedCall(std::int32_t inTimelineID, std::int32_t inID, std::int64_t inTag,
                         VRTicks inTime, std::int64_t inTicksPerFrame,
                         const VRSegmentFrameDescription* inFrame, const void* inCaller,
                         const VRSequenceRenderParams* inParams)
{
    RenderCall call;
    call.mTimelineID = inTimelineID;
    call.mID = inID;
    call.mTag = inTag;
    call.mTime = inTime;
    call.mTicksPerFrame = inTicksPerFrame;
    call.mFrame = inFrame;
    call.mCaller = inCaller;
    call.mParams = inParams;
    return call;
}

VRSuiteStatus RenderNodeDescribed(std::int32_t inTimelineID, std::int32_t inID, std::int64_t inTag,
                                  VRTicks inTime, std::int64_t inTicksPerFrame,
                                  const VRSegmentFrameDescription* inFrame, const void* inCaller,
                                  const VRSequenceRenderParams* inParams,
                                  VRSegmentRenderCompletion inCompletion, void* inContext,
                                  std::uint32_t* outRequestID)
{
    // A description is required here. Without one, FullFrame would see only zeros and fall back to
    // the timeline for everything.
    if (!inFrame)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return Guarded(
        [&]
        {
            RenderCall call = DescribedCall(inTimelineID, inID, inTag, inTime, inTicksPerFrame,
                                            inFrame, inCaller, inParams);
            call.mCompletion = inCompletion;
            call.mContext = inContext;
            call.mOutRequestID = outRequestID;
            return RenderOrHash(call);
        });
}

VRSuiteStatus GetNodeFrameHashDescribed(std::int32_t inTimelineID, std::int32_t inID,
                                        std::int64_t inTag, VRTicks inTime,
                                        std::int64_t inTicksPerFrame,
                                        const VRSegmentFrameDescription* inFrame,
                                        const void* inCaller,
                                        const VRSequenceRenderParams* inParams, VRPluginID* outHash)
{
    // Both pointers are checked first. A null out-hash would otherwise select render mode.
    if (!inFrame || !outHash)
        return VR_SUITE_ERROR_BAD_PARAMETER;
    return Guarded(
        [&]
        {
            RenderCall call = DescribedCall(inTimelineID, inID, inTag, inTime, inTicksPerFrame,
                                            inFrame, inCaller, inParams);
            call.mOutHash = outHash;
            return RenderOrHash(call);
        });
}

// ID 0 is never a valid request ID here. OK is returned once the cancel is passed to the queue.
VRSuiteStatus CancelRender(std::uint32_t inRequestID)
{
    return Guarded(
        [&]
        {
            if (inRequestID == 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            if (!IsRenderQueueRunning())
                return VR_SEGMENT_RENDER_NOT_RUNNING;
            RenderFrameQueue::Create()->CancelOne(inRequestID);
            return VR_SUITE_OK;
        });
}

// The range is seeded as the single instant at inTime. It is widened only by a cutlist with
// extended still info whose lookup succeeds; anything else gives an invalid ID.
VRSuiteStatus GetStillRange(std::int32_t inSegmentsID, VRTicks inTime, VRTicks* outStart,
                            VRTicks* outEnd)
{
    return Guarded(
        [&]
        {
            if (!outStart || !outEnd)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            CutlistRef cutlist;
            if (const VRSuiteStatus status =
                    VideoSegmentSuiteSupport::ResolveSegments(inSegmentsID, cutlist);
                status != VR_SUITE_OK)
                return status;
            const auto still = QRT::QueryRef<MF::IRenderableExtendedStillInfo>(cutlist);
            MF::TickTimeRange range{SDKTicksToTickTime(inTime), SDKTicksToTickTime(inTime)};
            if (!still || QRT::Failed(still->GetStillRange(range.first, range)))
                return VR_SUITE_ERROR_INVALID_ID;
            *outStart = TickTimeToSDKTicks(range.first);
            *outEnd = TickTimeToSDKTicks(range.second);
            return VR_SUITE_OK;
        });
}

} // namespace

// The table order defines each entry's index. The function-local static is built once, and C++
// makes its first initialization thread-safe.
const VRSegmentRenderSuite& GetSegmentRenderSuite()
{
    static const VRSegmentRenderSuite sSuite = {
        &RenderNode,
        &GetNodeFrameHash,
        &RenderNodeTagged,
        &GetNodeFrameHashTagged,
        &RenderNodeDescribed,
        &GetNodeFrameHashDescribed,
        &SegmentRenderGetDeliveredFrame,
        &SegmentRenderPrefetchStreamFrame,
        &SegmentRenderGetStreamFrameKey,
        &CancelRender,
        &GetStillRange,
    };
    return sSuite;
}

} // namespace ML
