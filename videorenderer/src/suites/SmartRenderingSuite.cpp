/*
 * Implements the smart rendering suite's single entry. It resolves a segments ID from the video
 * segment suite to its cutlist and asks the cutlist's ISmartRenderInformation for every
 * smart-render entry from time zero to the maximum, at the converted pixel format. It then orders
 * the entries by key, turns each tick time into a frame count and hands each record to the
 * plug-in's callback.
 */
#include "ML/ISmartRenderInformation.h"
#include "VF/SDKPixelFormat.h"
#include "suites/SegmentRenderSuites.h"
#include "suites/SuiteGuard.h"
#include "suites/VideoSegmentSuiteSupport.h"

#include <algorithm>
#include <cstddef>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;

// Pins the record layout the plug-in reads: 44 bytes, with mStart at offset 4 and mItemStart at
// offset 36.
static_assert(sizeof(VRSmartRenderEntry) == 44);
static_assert(offsetof(VRSmartRenderEntry, mStart) == 4);
static_assert(offsetof(VRSmartRenderEntry, mItemStart) == 36);

VRSuiteStatus GetSmartRenderEntries(VRSmartRenderCallback inCallback, void* inContext,
                                    std::int32_t inSegmentsID, std::int64_t inTicksPerFrame,
                                    VROvPixelFormat inPixelFormat)
{
    return Guarded(
        [&]
        {
            // Zero ticks per frame is refused because each time is divided by it.
            if (!inCallback || inTicksPerFrame == 0)
                return VR_SUITE_ERROR_BAD_PARAMETER;
            VideoSegmentSuiteSupport::CutlistRef cutlist;
            if (const VRSuiteStatus status =
                    VideoSegmentSuiteSupport::ResolveSegments(inSegmentsID, cutlist);
                status != VR_SUITE_OK)
                return status;
            // A cutlist without smart-render information is reported as INVALID_ID.
            const auto information = QRT::QueryRef<ISmartRenderInformation>(cutlist);
            if (!information)
                return VR_SUITE_ERROR_INVALID_ID;
            std::vector<SmartRenderEntry> entries;
            information->GetSmartRenderEntries(mt::kTime_Zero, mt::kTime_Max,
                                               VF::SDKToBEPixelFormat(inPixelFormat), entries);
            // The sort is stable, so entries with equal keys keep the order the cutlist gave.
            std::stable_sort(entries.begin(), entries.end(),
                             [](const SmartRenderEntry& inA, const SmartRenderEntry& inB)
                             { return inA.mKey < inB.mKey; });
            // Integer division truncates. At 1000 ticks per frame, a start of 2500 ticks becomes
            // frame 2.
            const auto frames = [inTicksPerFrame](mt::TickTime inTime)
            { return inTime.GetTicks() / inTicksPerFrame; };
            for (const SmartRenderEntry& entry : entries)
            {
                const VRSmartRenderEntry record = {entry.mKey,
                                                   frames(entry.mStart),
                                                   frames(entry.mEnd),
                                                   frames(entry.mMediaStart),
                                                   frames(entry.mMediaEnd),
                                                   frames(entry.mItemStart)};
                // The callback runs synchronously, once per entry, and the record lives only for
                // that call.
                inCallback(inContext, &record);
            }
            return VR_SUITE_OK;
        });
}

} // namespace

const VRSmartRenderingSuite& GetSmartRenderingSuite()
{
    static const VRSmartRenderingSuite sSuite = {&GetSmartRenderEntries};
    return sSuite;
}

} // namespace ML
