// Bad arguments for every entry of the video segment suite, generated from a
// table of the entries and the kinds of their arguments: each argument in
// turn is made bad (null, ID 0, an ID never issued, one already released,
// one of the wrong kind, an index out of range, a text that names nothing)
// and the entry must answer a failure status, never crash or throw.

#include "BrambleSupport/OvMemory.h"
#include "SegmentSuiteFixture.h"

#include <cstdint>
#include <functional>
#include <string>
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

struct Entry
{
    const char* mName;
    std::vector<Arg> mArgs;
    Call mCall;
};

std::int32_t I(std::intptr_t inValue)
{
    return static_cast<std::int32_t>(inValue);
}
template <class T>
T* P(std::intptr_t inValue)
{
    return reinterpret_cast<T*>(inValue);
}

std::int32_t NoStop(std::int32_t, const char*, const char*)
{
    return 0;
}

using A = Arg;
using V = const Values&;
using Suite = const VRVideoSegmentSuite&;
const Entry kEntries[] = {
    {"AcquireMainSegmentsID",
     {A::kTimeline, A::kOut},
     [](Suite s, V v) { return s.AcquireMainSegmentsID(I(v[0]), P<std::int32_t>(v[1])); }},
    {"AcquireAlternateSegmentsID",
     {A::kTimeline, A::kOut},
     [](Suite s, V v) { return s.AcquireAlternateSegmentsID(I(v[0]), P<std::int32_t>(v[1])); }},
    {"AcquireThirdSegmentsID",
     {A::kTimeline, A::kOut},
     [](Suite s, V v) { return s.AcquireThirdSegmentsID(I(v[0]), P<std::int32_t>(v[1])); }},
    {"ReleaseSegmentsID",
     {A::kSegments},
     [](Suite s, V v) { return s.ReleaseSegmentsID(I(v[0])); }},
    {"GetCutlistIdentity",
     {A::kSegments, A::kOut},
     [](Suite s, V v) { return s.GetCutlistIdentity(I(v[0]), P<VRPluginID>(v[1])); }},
    {"GetSegmentCount",
     {A::kSegments, A::kOut},
     [](Suite s, V v) { return s.GetSegmentCount(I(v[0]), P<std::int32_t>(v[1])); }},
    {"GetSegmentInfo",
     {A::kSegments, A::kIndex, A::kOut, A::kOut, A::kOut, A::kOut},
     [](Suite s, V v)
     {
         return s.GetSegmentInfo(I(v[0]), I(v[1]), P<VRTicks>(v[2]), P<VRTicks>(v[3]),
                                 P<VRTicks>(v[4]), P<VRPluginID>(v[5]));
     }},
    {"AcquireNodeIDByHash",
     {A::kSegments, A::kHashText, A::kOut},
     [](Suite s, V v)
     { return s.AcquireNodeIDByHash(I(v[0]), P<const char>(v[1]), P<std::int32_t>(v[2])); }},
    {"ReleaseNodeID", {A::kNode}, [](Suite s, V v) { return s.ReleaseNodeID(I(v[0])); }},
    {"GetNodeInfo",
     {A::kNode, A::kOut, A::kOut, A::kOut},
     [](Suite s, V v)
     { return s.GetNodeInfo(I(v[0]), P<char>(v[1]), P<VRPluginID>(v[2]), P<std::int32_t>(v[3])); }},
    {"GetInputCount",
     {A::kNode, A::kOut},
     [](Suite s, V v) { return s.GetInputCount(I(v[0]), P<std::int32_t>(v[1])); }},
    {"AcquireInputNodeID",
     {A::kNode, A::kIndex, A::kOptionalOut, A::kOut},
     [](Suite s, V v)
     { return s.AcquireInputNodeID(I(v[0]), I(v[1]), P<VRTicks>(v[2]), P<std::int32_t>(v[3])); }},
    {"GetOperatorCount",
     {A::kNode, A::kOut},
     [](Suite s, V v) { return s.GetOperatorCount(I(v[0]), P<std::int32_t>(v[1])); }},
    {"AcquireOperatorNodeID",
     {A::kNode, A::kIndex, A::kOut},
     [](Suite s, V v) { return s.AcquireOperatorNodeID(I(v[0]), I(v[1]), P<std::int32_t>(v[2])); }},
    {"IterateProperties",
     {A::kNode, A::kCallback, A::kContext},
     [](Suite s, V v) {
         return s.IterateProperties(I(v[0]), reinterpret_cast<VRNodePropertyCallback>(v[1]),
                                    I(v[2]));
     }},
    {"GetProperty",
     {A::kNode, A::kKeyText, A::kOut},
     [](Suite s, V v)
     {
         char** value = P<char*>(v[2]);
         const VRSuiteStatus status = s.GetProperty(I(v[0]), P<const char>(v[1]), value);
         if (status == VR_SUITE_OK)
             OvDisposePtr(*value);
         return status;
     }},
    {"GetParamCount",
     {A::kNode, A::kOut},
     [](Suite s, V v) { return s.GetParamCount(I(v[0]), P<std::int32_t>(v[1])); }},
    {"GetParam",
     {A::kNode, A::kIndex, A::kTime, A::kOut},
     [](Suite s, V v) { return s.GetParam(I(v[0]), I(v[1]), v[2], P<VRParam>(v[3])); }},
    {"FindKeyframe",
     {A::kNode, A::kIndex, A::kKeyTime, A::kOut, A::kOut},
     [](Suite s, V v)
     { return s.FindKeyframe(I(v[0]), I(v[1]), v[2], P<VRTicks>(v[3]), P<std::int32_t>(v[4])); }},
    {"TransformTime",
     {A::kNode, A::kTime, A::kOut},
     [](Suite s, V v) { return s.TransformTime(I(v[0]), v[1], P<VRTicks>(v[2])); }},
    {"GetSequenceInfo",
     {A::kTimeline, A::kOut, A::kOut, A::kOut, A::kOut, A::kOut},
     [](Suite s, V v)
     {
         return s.GetSequenceInfo(I(v[0]), P<VRSequenceBounds>(v[1]), P<std::int32_t>(v[2]),
                                  P<std::int32_t>(v[3]), P<VRTicks>(v[4]), P<std::int32_t>(v[5]));
     }},
    {"AcquireNodeIDAtTime",
     {A::kSegments, A::kSegmentTime, A::kOut, A::kOut},
     [](Suite s, V v)
     { return s.AcquireNodeIDAtTime(I(v[0]), v[1], P<std::int32_t>(v[2]), P<VRTicks>(v[3])); }},
    {"AcquireMainSegmentsIDWithName",
     {A::kTimeline, A::kName, A::kOut},
     [](Suite s, V v) {
         return s.AcquireMainSegmentsIDWithName(I(v[0]), P<const char>(v[1]),
                                                P<std::int32_t>(v[2]));
     }},
    {"AcquireAlternateSegmentsIDWithName",
     {A::kTimeline, A::kName, A::kOut},
     [](Suite s, V v)
     {
         return s.AcquireAlternateSegmentsIDWithName(I(v[0]), P<const char>(v[1]),
                                                     P<std::int32_t>(v[2]));
     }},
    {"AcquireThirdSegmentsIDWithName",
     {A::kTimeline, A::kName, A::kOut},
     [](Suite s, V v) {
         return s.AcquireThirdSegmentsIDWithName(I(v[0]), P<const char>(v[1]),
                                                 P<std::int32_t>(v[2]));
     }},
};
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
        // Bad IDs of every kind, each once valid or never issued.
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
        constexpr std::intptr_t kNeverIssued = 0x7FFF0000;
        switch (inArg)
        {
        case Arg::kTimeline:
            return {0, kNeverIssued, mReleasedTimeline};
        case Arg::kSegments:
            // The last: a node ID where a segments ID is needed.
            return {0, kNeverIssued, mReleasedSegments, FirstTree(Segments(mTimeline))};
        case Arg::kNode:
            return {0, kNeverIssued, mReleasedNode, Segments(mTimeline)};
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
        EXPECT_EQ(entry.mCall(S(), Good(entry)), VR_SUITE_OK);
        for (std::size_t a = 0; a < entry.mArgs.size(); ++a)
            for (const std::intptr_t bad : Bad(entry.mArgs[a]))
            {
                SCOPED_TRACE(testing::Message() << "argument " << a << " = " << bad);
                Values values = Good(entry);
                values[a] = bad;
                const VRSuiteStatus status = entry.mCall(S(), values);
                EXPECT_NE(status, VR_SUITE_OK);
                EXPECT_NE(status, VR_SUITE_ERROR_UNEXPECTED);
            }
    }
}

} // namespace
} // namespace vrtest
