// The segment sweep: where segments are cut and which items are active in each.

#include "factory/SegmentSweep.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ML
{
namespace
{

using mvxmediatypes::kTime_Max;
using mvxmediatypes::kTime_Min;
using mvxmediatypes::TickTime;

TickTime T(std::int64_t inTicks)
{
    return TickTime::TicksToTime(inTicks);
}

// "start-end:track.item,track.item" per segment, so a table can state the
// whole expected sweep in one string.
std::string Describe(const std::vector<SweptSegment>& inSegments)
{
    std::string text;
    for (const SweptSegment& segment : inSegments)
    {
        if (!text.empty())
            text += ' ';
        // kTime_Max prints as "max", so items without an end can be written in the expected
        // strings.
        const auto ticks = [](TickTime inTime)
        { return inTime == kTime_Max ? std::string("max") : std::to_string(inTime.GetTicks()); };
        text += ticks(segment.mStart) + "-" + ticks(segment.mEnd) + ":";
        for (std::size_t i = 0; i < segment.mActive.size(); ++i)
            text += (i ? "," : "") + std::to_string(segment.mActive[i].mTrack) + "." +
                    std::to_string(segment.mActive[i].mItem);
    }
    return text;
}

// Items as {start, end} in ticks, an end of -1 the end of time.
using Tracks = std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>>;

// With no range given, the sweep runs over all time, from kTime_Min to kTime_Max.
struct SweepCase
{
    const char* mName;
    Tracks mTracks;
    const char* mExpected;
    TickTime mStart = kTime_Min;
    TickTime mEnd = kTime_Max;
};

TEST(SegmentSweep, CutsOnlyWhereTheActiveSetChanges)
{
    // Segments follow the active set. A gap gives no segment, the range clips the first and last
    // segments, an item whose start equals its end is never active, and an empty range or no
    // tracks give no segments.
    const SweepCase cases[] = {
        {"one long item", {{{0, 1'000'000'000'000}}}, "0-1000000000000:0.0"},
        {"an item without an end", {{{0, -1}}}, "0-max:0.0"},
        {"a gap", {{{0, 10}, {20, 30}}}, "0-10:0.0 20-30:0.1"},
        {"two overlapping tracks", {{{0, 20}}, {{10, 30}}}, "0-10:0.0 10-20:0.0,1.0 20-30:1.0"},

        {"a range starting inside an item", {{{0, 20}, {30, 40}}}, "5-20:0.0 30-40:0.1", T(5)},
        {"a range ending inside",
         {{{0, 20}}, {{10, 30}}},
         "0-10:0.0 10-15:0.0,1.0",
         kTime_Min,
         T(15)},
        {"a range in a gap", {{{0, 10}, {20, 30}}}, "", T(12), T(18)},
        {"empty items take no part", {{{5, 5}, {8, 12}}}, "8-12:0.1"},
        {"an empty range", {{{0, 10}}}, "", T(5), T(5)},
        {"no tracks", {}, ""},
        {"an empty track beside a full one", {{}, {{0, 10}}}, "0-10:1.0"},
    };
    for (const SweepCase& test : cases)
    {
        SCOPED_TRACE(test.mName);
        std::vector<SweepTrack> tracks;
        for (const auto& items : test.mTracks)
        {
            // A track is added even when it is empty, so item indices keep their track number, as
            // in the 1.0 of the empty-track case.
            tracks.emplace_back();
            for (const auto& [start, end] : items)
                tracks.back().push_back({T(start), end < 0 ? kTime_Max : T(end)});
        }
        // Describe lets each case compare the whole sweep against one string.
        EXPECT_EQ(Describe(SweepSegments(tracks, test.mStart, test.mEnd)), test.mExpected);
    }
}

} // namespace
} // namespace ML
