// Bad arguments for every entry of the video segment suite, generated from a
// table of the entries and the kinds of their arguments: each argument in
// turn is made bad (null, ID 0, an ID never handed out, one already released,
// one of the wrong kind, an index out of range, a text that names nothing)
// and the entry must answer a failure status, never crash or throw.

#include "BrambleSupport/OvMemory.h"
#include "SegmentSuiteFixture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace vrtest
{
namespace
{

enum class Arg
{
    kTimeline,
    kSegments,
    kNode,
    kIndex,
    kOut,
    kOptionalOut,
    kHashText,
    kKeyText,
    kName,
    kCallback,
    kTime,        // any time
    kSegmentTime, // a time inside a segment
    kKeyTime,     // a time at or before a keyframe
    kContext,
};

using Values = std::vector<std::intptr_t>;
using Call = std::function<VRSuiteStatus(const VRVideoSegmentSuite&, const Values&)>;

// A call of the entry in inSlot with each argument converted from its value.
template <class... Params>
Call CallOf(VRSuiteStatus (*VRVideoSegmentSuite::*inSlot)(Params...))
{
    return [inSlot](const VRVideoSegmentSuite& inSuite, const Values& inValues)
    {
        std::size_t i = 0;
        auto convert = [&]<class P>(P*)
        {
            const std::intptr_t value = inValues[i++];
            if constexpr (std::is_pointer_v<P>)
                return reinterpret_cast<P>(value);
            else
                return static_cast<P>(value);
        };
        // Braced initialisation converts the arguments in order.
        return std::apply(inSuite.*inSlot, std::tuple<Params...>{convert((Params*)nullptr)...});
    };
}

struct Entry
{
    const char* mName;
    Call mCall;
    std::vector<Arg> mArgs;
    // The argument that receives a block to free on success, or -1.
    int mBlockArg = -1;
};

std::int32_t NoStop(std::int32_t, const char*, const char*)
{
    return 0;
}

#define VR_ENTRY(name, ...)                                                                        \
    Entry                                                                                          \
    {                                                                                              \
#name, CallOf(&VRVideoSegmentSuite::name), __VA_ARGS__                                     \
    }
using A = Arg;
const Entry kEntries[] = {
    VR_ENTRY(AcquireMainSegmentsID, {A::kTimeline, A::kOut}),
    VR_ENTRY(AcquireAlternateSegmentsID, {A::kTimeline, A::kOut}),
    VR_ENTRY(AcquireThirdSegmentsID, {A::kTimeline, A::kOut}),
    VR_ENTRY(ReleaseSegmentsID, {A::kSegments}),
    VR_ENTRY(GetCutlistIdentity, {A::kSegments, A::kOut}),
    VR_ENTRY(GetSegmentCount, {A::kSegments, A::kOut}),
    VR_ENTRY(GetSegmentInfo, {A::kSegments, A::kIndex, A::kOut, A::kOut, A::kOut, A::kOut}),
    VR_ENTRY(AcquireNodeIDByHash, {A::kSegments, A::kHashText, A::kOut}),
    VR_ENTRY(ReleaseNodeID, {A::kNode}),
    VR_ENTRY(GetNodeInfo, {A::kNode, A::kOut, A::kOut, A::kOut}),
    VR_ENTRY(GetInputCount, {A::kNode, A::kOut}),
    VR_ENTRY(AcquireInputNodeID, {A::kNode, A::kIndex, A::kOptionalOut, A::kOut}),
    VR_ENTRY(GetOperatorCount, {A::kNode, A::kOut}),
    VR_ENTRY(AcquireOperatorNodeID, {A::kNode, A::kIndex, A::kOut}),
    VR_ENTRY(IterateProperties, {A::kNode, A::kCallback, A::kContext}),
    VR_ENTRY(GetProperty, {A::kNode, A::kKeyText, A::kOut}, 2),
    VR_ENTRY(GetParamCount, {A::kNode, A::kOut}),
    VR_ENTRY(GetParam, {A::kNode, A::kIndex, A::kTime, A::kOut}),
    VR_ENTRY(FindKeyframe, {A::kNode, A::kIndex, A::kKeyTime, A::kOut, A::kOut}),
    VR_ENTRY(TransformTime, {A::kNode, A::kTime, A::kOut}),
    VR_ENTRY(GetSequenceInfo, {A::kTimeline, A::kOut, A::kOut, A::kOut, A::kOut, A::kOut}),
    VR_ENTRY(AcquireNodeIDAtTime, {A::kSegments, A::kSegmentTime, A::kOut, A::kOut}),
    VR_ENTRY(AcquireMainSegmentsIDWithName, {A::kTimeline, A::kName, A::kOut}),
    VR_ENTRY(AcquireAlternateSegmentsIDWithName, {A::kTimeline, A::kName, A::kOut}),
    VR_ENTRY(AcquireThirdSegmentsIDWithName, {A::kTimeline, A::kName, A::kOut}),
};
#undef VR_ENTRY
static_assert(std::size(kEntries) * sizeof(void*) == sizeof(VRVideoSegmentSuite),
              "one row per entry of the table");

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
                    DiscreteParam({MF::Keyframe(mt::TickTime::TicksToTime(kKeyTime), 1.0)})};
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

    // Fresh good arguments for inEntry (IDs that a release may consume).
    Values Good(const Entry& inEntry)
    {
        Values values;
        for (const Arg arg : inEntry.mArgs)
        {
            const std::size_t slot = values.size();
            switch (arg)
            {
            case Arg::kTimeline:
                values.push_back(mTimeline);
                break;
            case Arg::kSegments:
                values.push_back(Segments(mTimeline));
                break;
            case Arg::kNode:
                values.push_back(FirstTree(Segments(mTimeline)));
                break;
            case Arg::kOut:
            case Arg::kOptionalOut:
                values.push_back(reinterpret_cast<std::intptr_t>(mScratch[slot]));
                break;
            case Arg::kHashText:
                values.push_back(reinterpret_cast<std::intptr_t>(mHash.c_str()));
                break;
            case Arg::kKeyText:
                values.push_back(reinterpret_cast<std::intptr_t>("Key"));
                break;
            case Arg::kName:
                values.push_back(reinterpret_cast<std::intptr_t>("T"));
                break;
            case Arg::kCallback:
                values.push_back(reinterpret_cast<std::intptr_t>(&NoStop));
                break;
            case Arg::kKeyTime:
                values.push_back(kKeyTime);
                break;
            case Arg::kIndex:
            case Arg::kTime:
            case Arg::kSegmentTime:
            case Arg::kContext:
                values.push_back(0);
                break;
            }
        }
        return values;
    }

    std::vector<std::intptr_t> Bad(Arg inArg)
    {
        constexpr std::intptr_t kNeverHandedOut = 0x7FFF0000;
        switch (inArg)
        {
        case Arg::kTimeline:
            return {0, kNeverHandedOut, mReleasedTimeline};
        case Arg::kSegments:
            // The last: a node ID where a segments ID is needed.
            return {0, kNeverHandedOut, mReleasedSegments, FirstTree(Segments(mTimeline))};
        case Arg::kNode:
            return {0, kNeverHandedOut, mReleasedNode, Segments(mTimeline)};
        case Arg::kIndex:
            return {-1, 1000};
        case Arg::kOut:
        case Arg::kCallback:
            return {0};
        case Arg::kHashText:
            return {0, reinterpret_cast<std::intptr_t>("not a hash"),
                    reinterpret_cast<std::intptr_t>("{00000000-0000-0000-0000-000000000001}")};
        case Arg::kKeyText:
            return {0, reinterpret_cast<std::intptr_t>("absent")};
        case Arg::kName:
            return {reinterpret_cast<std::intptr_t>("no such name")};
        case Arg::kSegmentTime:
            return {-1};
        case Arg::kKeyTime:
            return {kKeyTime + 1};
        case Arg::kOptionalOut:
        case Arg::kTime:
        case Arg::kContext:
            return {};
        }
        return {};
    }

    // Frees the block a successful call of inEntry handed out.
    static void Free(const Entry& inEntry, const Values& inValues, VRSuiteStatus inStatus)
    {
        if (inEntry.mBlockArg >= 0 && inStatus == VR_SUITE_OK)
            OvDisposePtr(*reinterpret_cast<char**>(inValues[inEntry.mBlockArg]));
    }

    static constexpr std::intptr_t kKeyTime = 1000;
    std::string mHash;
    std::int32_t mTimeline = 0;
    std::int32_t mReleasedTimeline = 0;
    std::int32_t mReleasedSegments = 0;
    std::int32_t mReleasedNode = 0;
    alignas(16) char mScratch[8][VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE] = {};
};

TEST_F(SegmentSuiteSweepTest, EveryBadArgumentOfEveryEntryGivesAFailureStatus)
{
    for (const Entry& entry : kEntries)
    {
        SCOPED_TRACE(entry.mName);
        // The driver's good arguments work, so each failure below is the bad one's.
        const Values good = Good(entry);
        const VRSuiteStatus status = entry.mCall(S(), good);
        EXPECT_EQ(status, VR_SUITE_OK);
        Free(entry, good, status);
        for (std::size_t a = 0; a < entry.mArgs.size(); ++a)
            for (const std::intptr_t bad : Bad(entry.mArgs[a]))
            {
                SCOPED_TRACE(testing::Message() << "argument " << a << " = " << bad);
                Values values = Good(entry);
                values[a] = bad;
                const VRSuiteStatus status = entry.mCall(S(), values);
                Free(entry, values, status);
                EXPECT_NE(status, VR_SUITE_OK);
                EXPECT_NE(status, VR_SUITE_ERROR_UNEXPECTED);
            }
    }
}

} // namespace
} // namespace vrtest
