// Bad arguments for every entry of the video segment suite, generated from a
// table of the entries and the kinds of their arguments: each argument in
// turn is made bad (null, ID 0, an ID never handed out, one already released,
// one of the wrong kind, an index out of range, a text that names nothing)
// and the entry must answer a failure status, never crash or throw.

#include "BrambleSupport/OvMemory.h"
#include "SegmentSuiteFixture.h"
#include "SuiteSweep.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vrtest
{
namespace
{

enum Arg
{
    kTimeline,
    kSegments,
    kNode,
    kIndex,
    kOut,
    kOptionalOut,
    kHashText,
    kKeyText,
    kNameText,
    kCallback,
    kTime,        // any time
    kSegmentTime, // a time inside a segment
    kKeyTime,     // a time at or before a keyframe
    kContext,
};

std::int32_t NoStop(std::int32_t, const char*, const char*)
{
    return 0;
}

class SegmentSuiteSweepTest : public SegmentSuiteTest
{
protected:
    void SetUp() override
    {
        SegmentSuiteTest::SetUp();
        const auto leaf = [](ParamNodeKind&) {};
        const NodeRef tree = MakeParamNode(
            [&](ParamNodeKind& ioNode)
            {
                ioNode.SetProperty(QRT::ImmutableString::CreateStatic("Key"), "value", true);
                ioNode.mParams = {
                    DiscreteParam({MF::Keyframe(mt::TickTime::TicksToTime(kKeyTicks), 1.0)})};
                ioNode.AddInput(MakeParamNode(leaf), mt::kTime_Zero);
                ioNode.AddOperator(MakeParamNode(leaf));
            });
        mHash = tree->GetNodeHash().ToString();
        mTimeline = AddTimeline(OneSegment(tree));
        // Bad IDs of every kind, each once valid or never handed out.
        mReleasedTimeline = AddTimeline(OneSegment(tree));
        ML::RemoveIDFromInstanceIDMap(mReleasedTimeline);
        mReleasedSegments = Segments(mTimeline);
        mReleasedNode = FirstTree(mReleasedSegments);
        S().ReleaseNodeID(mReleasedNode);
        S().ReleaseSegmentsID(mReleasedSegments);
    }

    // A fresh good argument of inArg in slot inSlot (IDs that a release may
    // consume).
    std::intptr_t Good(int inArg, std::size_t inSlot)
    {
        if (inArg == kSegments || inArg == kNode)
            return inArg == kSegments ? Segments(mTimeline) : FirstTree(Segments(mTimeline));
        if (inArg == kOut || inArg == kOptionalOut)
            return SweepValue(mScratch[inSlot]);
        const std::map<int, std::intptr_t> values = {
            {kTimeline, mTimeline},
            {kHashText, SweepValue(mHash.c_str())},
            {kKeyText, SweepValue("Key")},
            {kNameText, SweepValue("T")},
            {kCallback, reinterpret_cast<std::intptr_t>(&NoStop)},
            {kKeyTime, kKeyTicks}};
        const auto found = values.find(inArg);
        return found == values.end() ? 0 : found->second;
    }

    // The bad values of every kind: any failure but the unexpected one.
    SweepBadValues Bad()
    {
        constexpr std::intptr_t kNever = 0x7FFF0000;
        // The last of segments and nodes: an ID of the other kind.
        const std::map<int, std::vector<std::intptr_t>> values = {
            {kTimeline, {0, kNever, mReleasedTimeline}},
            {kSegments, {0, kNever, mReleasedSegments, FirstTree(Segments(mTimeline))}},
            {kNode, {0, kNever, mReleasedNode, Segments(mTimeline)}},
            {kIndex, {-1, 1000}},
            {kOut, {0}},
            {kCallback, {0}},
            {kHashText,
             {0, SweepValue("not a hash"), SweepValue("{00000000-0000-0000-0000-000000000001}")}},
            {kKeyText, {0, SweepValue("absent")}},
            {kNameText, {SweepValue("no such name")}},
            {kSegmentTime, {-1}},
            {kKeyTime, {kKeyTicks + 1}},
        };
        SweepBadValues bad;
        for (const auto& [arg, list] : values)
            for (const std::intptr_t value : list)
                bad[arg].push_back({value, VR_SUITE_OK});
        return bad;
    }

    static constexpr std::intptr_t kKeyTicks = 1000;
    std::string mHash;
    std::int32_t mTimeline = 0;
    std::int32_t mReleasedTimeline = 0;
    std::int32_t mReleasedSegments = 0;
    std::int32_t mReleasedNode = 0;
    alignas(16) char mScratch[8][VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE] = {};
};

TEST_F(SegmentSuiteSweepTest, EveryBadArgumentOfEveryEntryGivesAFailureStatus)
{
#define VR_ENTRY(name, ...) VR_SWEEP_ENTRY(S(), VRVideoSegmentSuite, name, __VA_ARGS__)
    const std::vector<SweepEntry> entries = {
        VR_ENTRY(AcquireMainSegmentsID, {kTimeline, kOut}),
        VR_ENTRY(AcquireAlternateSegmentsID, {kTimeline, kOut}),
        VR_ENTRY(AcquireThirdSegmentsID, {kTimeline, kOut}),
        VR_ENTRY(ReleaseSegmentsID, {kSegments}),
        VR_ENTRY(GetCutlistIdentity, {kSegments, kOut}),
        VR_ENTRY(GetSegmentCount, {kSegments, kOut}),
        VR_ENTRY(GetSegmentInfo, {kSegments, kIndex, kOut, kOut, kOut, kOut}),
        VR_ENTRY(AcquireNodeIDByHash, {kSegments, kHashText, kOut}),
        VR_ENTRY(ReleaseNodeID, {kNode}),
        VR_ENTRY(GetNodeInfo, {kNode, kOut, kOut, kOut}),
        VR_ENTRY(GetInputCount, {kNode, kOut}),
        VR_ENTRY(AcquireInputNodeID, {kNode, kIndex, kOptionalOut, kOut}),
        VR_ENTRY(GetOperatorCount, {kNode, kOut}),
        VR_ENTRY(AcquireOperatorNodeID, {kNode, kIndex, kOut}),
        VR_ENTRY(IterateProperties, {kNode, kCallback, kContext}),
        VR_ENTRY(GetProperty, {kNode, kKeyText, kOut}),
        VR_ENTRY(GetParamCount, {kNode, kOut}),
        VR_ENTRY(GetParam, {kNode, kIndex, kTime, kOut}),
        VR_ENTRY(FindKeyframe, {kNode, kIndex, kKeyTime, kOut, kOut}),
        VR_ENTRY(TransformTime, {kNode, kTime, kOut}),
        VR_ENTRY(GetSequenceInfo, {kTimeline, kOut, kOut, kOut, kOut, kOut}),
        VR_ENTRY(AcquireNodeIDAtTime, {kSegments, kSegmentTime, kOut, kOut}),
        VR_ENTRY(AcquireMainSegmentsIDWithName, {kTimeline, kNameText, kOut}),
        VR_ENTRY(AcquireAlternateSegmentsIDWithName, {kTimeline, kNameText, kOut}),
        VR_ENTRY(AcquireThirdSegmentsIDWithName, {kTimeline, kNameText, kOut}),
    };
#undef VR_ENTRY
    ASSERT_EQ(entries.size() * sizeof(void*), sizeof(VRVideoSegmentSuite));
    const auto good = [&](int inArg, std::size_t inSlot) { return Good(inArg, inSlot); };
    // GetProperty hands out a block on success, freed here.
    const auto free = [](const SweepEntry& inEntry, const SweepValues& inValues, VRSuiteStatus inS)
    {
        if (inEntry.mName == "GetProperty" && inS == VR_SUITE_OK)
            OvDisposePtr(*reinterpret_cast<char**>(inValues[2]));
    };
    // The good arguments work, so each failure of the sweep is the bad one's.
    for (const SweepEntry& entry : entries)
    {
        SweepValues values;
        for (std::size_t slot = 0; slot < entry.mKinds.size(); ++slot)
            values.push_back(Good(entry.mKinds[slot], slot));
        const VRSuiteStatus status = entry.mCall(values);
        EXPECT_EQ(status, VR_SUITE_OK) << entry.mName;
        free(entry, values, status);
    }
    RunSuiteSweep(entries, good, Bad(), free);
}

} // namespace
} // namespace vrtest
