// The cutlist entries of the video segment suite: opening the cutlists of a
// timeline, their identity and segments, node trees by hash and by time,
// and the sequence's picture.

#include "MF/RenderableCutlistProvider.h"
#include "PluginSupport/SDKConversions.h"
#include "QRT/ImmutableString.h"
#include "suites/VideoSegmentSuiteEntries.h"
#include "suites/VideoSegmentSuiteSupport.h"

#include <string_view>

namespace ML::VideoSegmentSuiteEntries
{
namespace
{

using namespace VideoSegmentSuiteSupport;
namespace mt = mvxmediatypes;

// Picks which of the cutlist provider's three cutlists AcquireSegments asks for; each
// Acquire*SegmentsID entry passes one fixed value, with or without a name.
enum class CutlistChoice
{
    kMain,
    kAlternate,
    kThird,
};

// Checks the output pointer, resolves the timeline ID, gets the timeline's cutlist provider,
// requests the chosen cutlist by name and stores it under a new ID in the suite ID map. The
// plug-in hands that ID back through ReleaseSegmentsID. Each failure returns its status before
// HandOutID runs, so *outSegmentsID is written only on success.
VRSuiteStatus AcquireSegments(std::int32_t inTimelineID, const char* inName,
                              std::int32_t* outSegmentsID, CutlistChoice inChoice)
{
    return Guarded(
        [&]
        {
            // The pointer is checked before the timeline is looked up, so a null output with a bad
            // timeline ID reports the pointer error.
            if (VRSuiteStatus status = RequirePointers(outSegmentsID); status != VR_SUITE_OK)
                return status;
            QRT::InterfaceRef<ITimelineSuiteObject> timeline;
            if (VRSuiteStatus status = ResolveTimeline(inTimelineID, timeline);
                status != VR_SUITE_OK)
                return status;
            const QRT::InterfaceRef<MF::IRenderableCutlistProvider> provider =
                timeline->GetCutlistProvider();
            // A timeline with no cutlist provider counts as an unknown ID, as does a null cutlist
            // below, not as a bad parameter.
            if (!provider)
                return VR_SUITE_ERROR_INVALID_ID;
            // Without a name, the cutlists the timeline itself is asked by.
            const QRT::ImmutableString name =
                inName ? QRT::ImmutableString::CreateDynamic(std::string_view(inName))
                       : timeline->GetCutlistName();
            CutlistRef cutlist;
            // There is no default case; a value outside the three leaves cutlist empty, and the
            // check below then returns VR_SUITE_ERROR_INVALID_ID.
            switch (inChoice)
            {
            case CutlistChoice::kMain:
                cutlist = provider->GetMainCutlist(name, true);
                break;
            case CutlistChoice::kAlternate:
                cutlist = provider->GetAlternateCutlist(name, true);
                break;
            case CutlistChoice::kThird:
                cutlist = provider->GetThirdCutlist(name, true);
                break;
            }
            if (!cutlist)
                return VR_SUITE_ERROR_INVALID_ID;
            // The cutlist is passed as a plain QRTUnknown so the one map can hold cutlists and
            // nodes alike; lookups later query it back to the wanted interface.
            return HandOutID(QRT::InterfaceRef<QRT::QRTUnknown>(cutlist), outSegmentsID);
        });
}

// Runs inBody with the cutlist of inSegmentsID once every pointer is set.
template <class Body, class... Pointers>
VRSuiteStatus WithCutlist(std::int32_t inSegmentsID, Body&& inBody, const Pointers*... inPointers)
{
    // Every pointer is checked before the segments ID is resolved. For example, GetSegmentCount
    // with a null outCount and ID 0 reports the RequirePointers status, not the ID error.
    return Guarded(
        [&]
        {
            if (VRSuiteStatus status = RequirePointers(inPointers...); status != VR_SUITE_OK)
                return status;
            CutlistRef cutlist;
            if (VRSuiteStatus status = ResolveSegments(inSegmentsID, cutlist);
                status != VR_SUITE_OK)
                return status;
            // The cutlist reference held in this frame keeps the cutlist alive while inBody runs.
            return inBody(*cutlist);
        });
}

} // namespace

// Same as AcquireMainSegmentsIDWithName with a null name, so the timeline's own cutlist name is
// used; the two entries below follow the same pattern.
VRSuiteStatus AcquireMainSegmentsID(std::int32_t inTimelineID, std::int32_t* outSegmentsID)
{
    return AcquireSegments(inTimelineID, nullptr, outSegmentsID, CutlistChoice::kMain);
}

VRSuiteStatus AcquireAlternateSegmentsID(std::int32_t inTimelineID, std::int32_t* outSegmentsID)
{
    return AcquireSegments(inTimelineID, nullptr, outSegmentsID, CutlistChoice::kAlternate);
}

VRSuiteStatus AcquireThirdSegmentsID(std::int32_t inTimelineID, std::int32_t* outSegmentsID)
{
    return AcquireSegments(inTimelineID, nullptr, outSegmentsID, CutlistChoice::kThird);
}

VRSuiteStatus AcquireMainSegmentsIDWithName(std::int32_t inTimelineID, const char* inName,
                                            std::int32_t* outSegmentsID)
{
    return AcquireSegments(inTimelineID, inName, outSegmentsID, CutlistChoice::kMain);
}

VRSuiteStatus AcquireAlternateSegmentsIDWithName(std::int32_t inTimelineID, const char* inName,
                                                 std::int32_t* outSegmentsID)
{
    return AcquireSegments(inTimelineID, inName, outSegmentsID, CutlistChoice::kAlternate);
}

VRSuiteStatus AcquireThirdSegmentsIDWithName(std::int32_t inTimelineID, const char* inName,
                                             std::int32_t* outSegmentsID)
{
    return AcquireSegments(inTimelineID, inName, outSegmentsID, CutlistChoice::kThird);
}

// ReleaseID checks that the ID's object answers the cutlist interface, so a node ID passed here
// fails with VR_SUITE_ERROR_INVALID_ID and stays in the map.
VRSuiteStatus ReleaseSegmentsID(std::int32_t inSegmentsID)
{
    return Guarded([&] { return ReleaseID(inSegmentsID, MF::IRenderableCutlist::kIID); });
}

// The cutlist hash is written in the SDK plug-in ID layout through StorePluginID.
VRSuiteStatus GetCutlistIdentity(std::int32_t inSegmentsID, VRPluginID* outHash)
{
    return WithCutlist(
        inSegmentsID,
        [&](const MF::IRenderableCutlist& inCutlist)
        {
            StorePluginID(inCutlist.GetCutlistHash(), outHash);
            return VR_SUITE_OK;
        },
        outHash);
}

// Segment counts above the int32 range come back as VR_SUITE_ERROR_DOES_NOT_FIT, not truncated.
VRSuiteStatus GetSegmentCount(std::int32_t inSegmentsID, std::int32_t* outCount)
{
    return WithCutlist(
        inSegmentsID,
        [&](const MF::IRenderableCutlist& inCutlist)
        { return StoreCount(inCutlist.GetSegmentCount(), outCount); },
        outCount);
}

VRSuiteStatus GetSegmentInfo(std::int32_t inSegmentsID, std::int32_t inIndex, VRTicks* outStart,
                             VRTicks* outEnd, VRTicks* outOffset, VRPluginID* outHash)
{
    return WithCutlist(
        inSegmentsID,
        [&](const MF::IRenderableCutlist& inCutlist)
        {
            // A negative index is rejected before the cast to size_t, where -1 would turn into the
            // largest size_t. An index past the end is reported by GetSegment failing, as
            // VR_SUITE_ERROR_INVALID_ID.
            if (inIndex < 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            mt::TickTime start, end, offset;
            QRT::Guid hash;
            if (QRT::Failed(inCutlist.GetSegment(static_cast<std::size_t>(inIndex), start, end,
                                                 offset, hash)))
                return VR_SUITE_ERROR_INVALID_ID;
            *outStart = TickTimeToSDKTicks(start);
            *outEnd = TickTimeToSDKTicks(end);
            *outOffset = TickTimeToSDKTicks(offset);
            // All four outputs are written only after GetSegment succeeded, so a failed lookup
            // leaves them unchanged.
            StorePluginID(hash, outHash);
            return VR_SUITE_OK;
        },
        outStart, outEnd, outOffset, outHash);
}

VRSuiteStatus AcquireNodeIDByHash(std::int32_t inSegmentsID, const char* inHash,
                                  std::int32_t* outNodeID)
{
    return WithCutlist(
        inSegmentsID,
        [&](const MF::IRenderableCutlist& inCutlist)
        {
            // The hash arrives as text. Text that does not parse gives
            // VR_SUITE_ERROR_BAD_PARAMETER, while a parsed hash with no node gives
            // VR_SUITE_ERROR_INVALID_ID. inHash was already checked for null by WithCutlist.
            const std::optional<QRT::Guid> hash = QRT::Guid::Parse(inHash);
            if (!hash)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            NodeRef node;
            if (QRT::Failed(inCutlist.GetNodeByHash(*hash, node)) || !node)
                return VR_SUITE_ERROR_INVALID_ID;
            return HandOutID(QRT::InterfaceRef<QRT::QRTUnknown>(node), outNodeID);
        },
        inHash, outNodeID);
}

// Finds the segment covering inTime, then the node under that segment's hash, and hands out that
// node. The segment's index, start and end are read but not returned; only its offset is.
VRSuiteStatus AcquireNodeIDAtTime(std::int32_t inSegmentsID, VRTicks inTime,
                                  std::int32_t* outNodeID, VRTicks* outOffset)
{
    return WithCutlist(
        inSegmentsID,
        [&](const MF::IRenderableCutlist& inCutlist)
        {
            std::size_t index = 0;
            mt::TickTime start, end, offset;
            QRT::Guid hash;
            NodeRef node;
            // Any of the three failures (no segment at the time, no node for the hash, or a null
            // node) gives the same VR_SUITE_ERROR_INVALID_ID.
            if (QRT::Failed(inCutlist.GetSegmentAtTime(SDKTicksToTickTime(inTime), index, start,
                                                       end, offset, hash)) ||
                QRT::Failed(inCutlist.GetNodeByHash(hash, node)) || !node)
                return VR_SUITE_ERROR_INVALID_ID;
            const VRSuiteStatus status =
                HandOutID(QRT::InterfaceRef<QRT::QRTUnknown>(node), outNodeID);
            // The offset is written only when the node ID was handed out, so on failure both
            // outputs stay unchanged.
            if (status == VR_SUITE_OK)
                *outOffset = TickTimeToSDKTicks(offset);
            return status;
        },
        outNodeID, outOffset);
}

// Takes a timeline ID, not a segments ID. Bounds, pixel aspect and field type come from the
// provider's properties interface; ticks per frame come from the timeline's own frame rate.
VRSuiteStatus GetSequenceInfo(std::int32_t inTimelineID, VRSequenceBounds* outBounds,
                              std::int32_t* outPixelAspectNumerator,
                              std::int32_t* outPixelAspectDenominator, VRTicks* outTicksPerFrame,
                              std::int32_t* outFieldType)
{
    return Guarded(
        [&]
        {
            if (VRSuiteStatus status =
                    RequirePointers(outBounds, outPixelAspectNumerator, outPixelAspectDenominator,
                                    outTicksPerFrame, outFieldType);
                status != VR_SUITE_OK)
                return status;
            QRT::InterfaceRef<ITimelineSuiteObject> timeline;
            if (VRSuiteStatus status = ResolveTimeline(inTimelineID, timeline);
                status != VR_SUITE_OK)
                return status;
            const auto properties = QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(
                timeline->GetCutlistProvider());
            // A provider that does not offer the properties interface reports
            // VR_SUITE_ERROR_INVALID_ID.
            if (!properties)
                return VR_SUITE_ERROR_INVALID_ID;
            // The bounds are gathered into a local record and copied out whole with the other
            // outputs.
            VRSequenceBounds bounds;
            properties->GetBounds(bounds.mLeft, bounds.mTop, bounds.mRight, bounds.mBottom);
            const mt::PixelAspectRatio ratio = properties->GetPixelAspectRatio();
            *outBounds = bounds;
            *outPixelAspectNumerator = static_cast<std::int32_t>(ratio.GetNumerator());
            *outPixelAspectDenominator = static_cast<std::int32_t>(ratio.GetDenominator());
            *outTicksPerFrame = timeline->GetFrameRate().GetTicksPerFrame();
            *outFieldType = BEToSDKFieldType(properties->GetFieldType());
            return VR_SUITE_OK;
        });
}

} // namespace ML::VideoSegmentSuiteEntries
