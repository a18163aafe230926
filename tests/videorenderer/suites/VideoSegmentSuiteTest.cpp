// The video segment suite: its ID rules, texts, properties, parameters of
// every value kind, keyframes, time transforms, the sequence's picture, the
// plain-C records, the lifetime of objects behind IDs, and the host memory
// blocks and identifier records it hands out.

#include "BrambleSupport/OvMemory.h"
#include "MF/TimeTransform.h"
#include "PluginSupport/SDKConversions.h"
#include "SegmentSuiteFixture.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <tuple>

namespace vrtest
{
namespace
{

using Fixture = SegmentSuiteTest;

// Copies the record's bytes into the SDK ID and converts that, so IDs answered by the suite can be
// compared with QRT::Guid values.
QRT::Guid GuidOf(const VRPluginID& inID)
{
    ML::SDKPluginID id;
    std::memcpy(&id, &inID, sizeof(id));
    return ML::PluginIDToGuid(id);
}

// The module asserts the rest of the layout as it compiles; the sweep counts
// the table's entries.
static_assert(offsetof(VRParam, mValue.mPoint.mY) == 12u && sizeof(VRSequenceBounds) == 16u);

// The GUID's first 8 hex digits land in mData1, the next 4 in mData2, the next 4 in mData3 and the
// last 16 in mData4, whose first byte is 0x00 and last 0x77; converting back gives the same GUID.
TEST(SegmentSuiteRecordsTest, PluginIDsHoldTheGuidsFieldsInOrder)
{
    const QRT::Guid guid("{01234567-89ab-cdef-0011-223344556677}");
    ML::SDKPluginID id;
    ML::GuidToPluginID(guid, id);
    EXPECT_EQ(std::tuple(id.mData1, id.mData2, id.mData3, id.mData4[0], id.mData4[7]),
              std::tuple(0x01234567u, 0x89abu, 0xcdefu, 0x00u, 0x77u));
    EXPECT_EQ(ML::PluginIDToGuid(id), guid);
}

// Sizes 0, 1 and 4096 each give a non-null block that reports its size and raises the live count
// by one until disposed.
TEST(HostMemoryTest, BlocksKnowTheirSizeAndOversizedOnesAreRefused)
{
    const std::int64_t live = OvGetLivePtrCount();
    for (const std::int64_t size : {std::int64_t{0}, std::int64_t{1}, std::int64_t{4096}})
    {
        SCOPED_TRACE(size);
        OvPtr block = OvNewPtr(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(OvGetPtrSize(block), size);
        EXPECT_EQ(OvGetLivePtrCount(), live + 1);
        OvDisposePtr(block);
    }
    // Computed in 64 bits so one past the int32 maximum, 2147483648, does not overflow; it and -1
    // must both be refused with null.
    const std::int64_t tooLarge = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (const std::int64_t size : {std::int64_t{-1}, tooLarge})
        EXPECT_EQ(OvNewPtr(size), nullptr) << size;
    // Disposing null leaves the live count alone, and null reports size 0.
    OvDisposePtr(nullptr);
    EXPECT_EQ(OvGetPtrSize(nullptr), 0);
    EXPECT_EQ(OvGetLivePtrCount(), live);
}

TEST_F(Fixture, IDsStartAtOneKeepTheirObjectsAliveAndReleaseOnce)
{
    // No ParamNodeKind may be left from earlier tests, or the live counts below would be off.
    ASSERT_EQ(ParamNodeKind::sLive, 0);
    const std::int32_t timeline = AddTimeline(OneSegment(MakeParamNode([](ParamNodeKind&) {})));
    const std::int32_t segments = Segments(timeline);
    // In a fresh fixture the segments ID is 1 and the first node ID 2: both kinds are counted from
    // one sequence.
    EXPECT_EQ(segments, 1);
    const std::int32_t node = FirstTree(segments);
    EXPECT_EQ(node, 2);
    // Recorded so the two releases below can be shown to drop exactly two map entries.
    const std::size_t held = Map().GetSize();
    // A node ID is not a segments ID, nor the reverse.
    EXPECT_EQ(S().ReleaseSegmentsID(node), VR_SUITE_ERROR_INVALID_ID);
    EXPECT_EQ(S().ReleaseNodeID(segments), VR_SUITE_ERROR_INVALID_ID);
    // Neither the provider nor the segments ID holds the node any more: its
    // own ID does.
    mProvider->RemoveCutlists(kName);
    // The first release succeeds and a second of the same ID answers VR_SUITE_ERROR_INVALID_ID.
    for (const VRSuiteStatus expected : {VR_SUITE_OK, VR_SUITE_ERROR_INVALID_ID})
        EXPECT_EQ(S().ReleaseSegmentsID(segments), expected);
    // The node outlives its segments ID because its own node ID still holds it.
    EXPECT_EQ(ParamNodeKind::sLive, 1);
    char type[VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE];
    VRPluginID hash;
    std::int32_t flags = 0;
    EXPECT_EQ(S().GetNodeInfo(node, type, &hash, &flags), VR_SUITE_OK);
    for (const VRSuiteStatus expected : {VR_SUITE_OK, VR_SUITE_ERROR_INVALID_ID})
        EXPECT_EQ(S().ReleaseNodeID(node), expected);
    // Releasing the node ID drops the last reference, so no ParamNodeKind is left.
    EXPECT_EQ(ParamNodeKind::sLive, 0);
    EXPECT_EQ(Map().GetSize(), held - 2);
    // Released IDs are not handed out again.
    EXPECT_EQ(Segments(AddTimeline(OneSegment(MakeParamNode([](ParamNodeKind&) {})))), 3);
    // Zero is never an ID and answers VR_SUITE_ERROR_BAD_PARAMETER rather than
    // VR_SUITE_ERROR_INVALID_ID.
    EXPECT_EQ(S().ReleaseSegmentsID(0), VR_SUITE_ERROR_BAD_PARAMETER);
}

TEST_F(Fixture, TheTypeBufferHoldsNamesBelow256Characters)
{
    // A 255-character type plus its terminator fits the buffer; a 256-character one answers
    // VR_SUITE_ERROR_DOES_NOT_FIT.
    for (const auto& [length, expected] :
         {std::pair{255, VR_SUITE_OK}, std::pair{256, VR_SUITE_ERROR_DOES_NOT_FIT}})
    {
        SCOPED_TRACE(length);
        const std::string type(static_cast<std::size_t>(length), 't');
        const NodeRef node = MakeParamNode([&](ParamNodeKind& ioNode) { ioNode.mType = type; });
        // Prefilled so the failing case can prove the buffer is left as it was.
        char buffer[VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE] = "untouched";
        VRPluginID hash{};
        std::int32_t flags = -1;
        ASSERT_EQ(S().GetNodeInfo(NodeID(node), buffer, &hash, &flags), expected);
        EXPECT_EQ(std::string(buffer), expected == VR_SUITE_OK ? type : "untouched");
        if (expected == VR_SUITE_OK)
        {
            // On success the hash and render flags also match the node.
            EXPECT_EQ(GuidOf(hash), node->GetNodeHash());
            EXPECT_EQ(flags, static_cast<std::int32_t>(node->GetRenderFlags()));
        }
    }
}

// The plain-C callback receives only an integer context, so it reaches the test through this
// global.
struct PropertyWalk
{
    std::vector<std::string> mSeen;
    // The callback asks to stop once this many properties are seen; 0 never matches after a push,
    // so the walk runs to the end.
    std::size_t mStopAfter = 0;
};
PropertyWalk sWalk;

std::int32_t CollectProperty(std::int32_t inContext, const char* inKey, const char* inValue)
{
    sWalk.mSeen.push_back(std::to_string(inContext) + ":" + inKey + "=" + inValue);
    // A nonzero answer stops the walk after this property.
    return sWalk.mSeen.size() == sWalk.mStopAfter ? 1 : 0;
}

TEST_F(Fixture, PropertiesAreWalkedInKeyOrderUntilTheCallbackStopsAndCopiedIntoBlocks)
{
    const std::int32_t node = NodeID(MakeParamNode(
        [](ParamNodeKind& ioNode)
        {
            // Set out of key order, b then a then c, so the walk below proves keys are visited in
            // sorted order.
            ioNode.SetProperty(QRT::ImmutableString::CreateStatic("b"), "2", true);
            ioNode.SetProperty(QRT::ImmutableString::CreateStatic("a"), "1", false);
            ioNode.SetProperty(QRT::ImmutableString::CreateStatic("c"), "3", true);
        }));
    // Context 7 is passed through to every call and shows up as each entry's prefix.
    const std::pair<std::size_t, std::vector<std::string>> walks[] = {
        {0, {"7:a=1", "7:b=2", "7:c=3"}}, {1, {"7:a=1"}}, {2, {"7:a=1", "7:b=2"}}};
    for (const auto& [stopAfter, expected] : walks)
    {
        sWalk = {{}, stopAfter};
        EXPECT_EQ(S().IterateProperties(node, &CollectProperty, 7), VR_SUITE_OK);
        EXPECT_EQ(sWalk.mSeen, expected) << stopAfter;
    }

    const std::int64_t live = OvGetLivePtrCount();
    char* value = nullptr;
    // The value comes back in a host block holding the text and its terminator, two bytes for "2";
    // the caller must dispose it.
    ASSERT_EQ(S().GetProperty(node, "b", &value), VR_SUITE_OK);
    EXPECT_EQ(OvGetPtrSize(value), 2);
    EXPECT_STREQ(value, "2");
    OvDisposePtr(value);
    char untouched = 0;
    value = &untouched;
    // An absent key answers VR_SUITE_ERROR_INVALID_ID and leaves the output pointer unwritten.
    EXPECT_EQ(S().GetProperty(node, "absent", &value), VR_SUITE_ERROR_INVALID_ID);
    EXPECT_EQ(value, &untouched);
    // The live count proves the block handed out above was the only one and was freed.
    EXPECT_EQ(OvGetLivePtrCount(), live);
}

TEST_F(Fixture, EveryValueKindBecomesItsParameterRecord)
{
    const QRT::Guid guid("{00112233-4455-6677-8899-aabbccddeeff}");
    const std::uint8_t bytes[] = {9, 8, 7};
    struct Case
    {
        MF::KeyframeValue mValue;
        std::int32_t mType;
        std::vector<std::uint8_t> mExpected; // the value bytes, or a block's content
    };
    // Raw bytes of a value, to compare against the record's value union.
    auto Bytes = [](const auto& inValue)
    {
        std::vector<std::uint8_t> out(sizeof(inValue));
        std::memcpy(out.data(), &inValue, sizeof(inValue));
        return out;
    };
    // Text becomes a memory block of UTF-16 code units plus a zero terminator: 'H',0,'i',0,0,0,
    // six bytes on a little-endian host.
    const std::u16string text = u"Hi";
    std::vector<std::uint8_t> guidBytes(16);
    ML::SDKPluginID guidID;
    ML::GuidToPluginID(guid, guidID);
    // A GUID is expected in the SDK plugin ID layout, 16 bytes.
    std::memcpy(guidBytes.data(), &guidID, 16);
    // One integer of each size: signed and unsigned take one path.
    const std::vector<Case> cases = {
        {std::int8_t{-3}, VR_PARAM_INT8, Bytes(std::int8_t{-3})},
        {std::uint16_t{60000}, VR_PARAM_INT16, Bytes(std::uint16_t{60000})},
        {std::int32_t{-70000}, VR_PARAM_INT32, Bytes(std::int32_t{-70000})},
        {std::uint64_t{1} << 63, VR_PARAM_INT64, Bytes(std::uint64_t{1} << 63)},
        {1.5f, VR_PARAM_FLOAT32, Bytes(1.5f)},
        {-2.25, VR_PARAM_FLOAT64, Bytes(-2.25)},
        {text, VR_PARAM_MEMORY, {'H', 0, 'i', 0, 0, 0}},
        {true, VR_PARAM_BOOL, {1}},
        {guid, VR_PARAM_GUID, guidBytes},
        {MF::BinaryData(bytes, 3), VR_PARAM_MEMORY, {9, 8, 7}},
        {MF::KeyframePoint{3.5, -4.0}, VR_PARAM_POINT, Bytes(MF::KeyframePoint{3.5, -4.0})},
    };
    const NodeRef node = MakeParamNode(
        [&](ParamNodeKind& ioNode)
        {
            // One discrete parameter per case with a single keyframe at time zero, then one
            // parameter with no keyframes at all.
            for (const Case& c : cases)
                ioNode.mParams.push_back(DiscreteParam({MF::Keyframe(mt::kTime_Zero, c.mValue)}));
            ioNode.mParams.push_back(DiscreteParam({}));
        });
    const std::int32_t id = NodeID(node);
    std::int32_t count = 0;
    ASSERT_EQ(S().GetParamCount(id, &count), VR_SUITE_OK);
    // The count includes the final parameter without keyframes.
    ASSERT_EQ(count, static_cast<std::int32_t>(cases.size() + 1));
    const std::int64_t live = OvGetLivePtrCount();
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        VRParam param;
        // Filling with 0xAB makes any byte the suite does not write show up as a mismatch.
        std::memset(&param, 0xAB, sizeof(param));
        // Asked at time 100, after the only keyframe at zero.
        ASSERT_EQ(S().GetParam(id, static_cast<std::int32_t>(i), 100, &param), VR_SUITE_OK);
        EXPECT_EQ(param.mType, cases[i].mType);
        const std::vector<std::uint8_t>& expected = cases[i].mExpected;
        // Memory kinds hand out a host block the caller must free; the live count after the loop
        // checks none leaked.
        if (param.mType == VR_PARAM_MEMORY)
        {
            auto* block = static_cast<OvPtr>(param.mValue.mMemory);
            ASSERT_EQ(OvGetPtrSize(block), static_cast<std::int64_t>(expected.size()));
            EXPECT_EQ(std::memcmp(block, expected.data(), expected.size()), 0);
            OvDisposePtr(block);
        }
        else
            EXPECT_EQ(std::memcmp(&param.mValue, expected.data(), expected.size()), 0);
    }
    EXPECT_EQ(OvGetLivePtrCount(), live);
    // A parameter without a value fails and leaves the record as it was.
    VRParam param;
    param.mType = 42;
    // The last parameter has no keyframe: VR_SUITE_ERROR_FAILED, and mType keeps its 42.
    EXPECT_EQ(S().GetParam(id, count - 1, 0, &param), VR_SUITE_ERROR_FAILED);
    EXPECT_EQ(param.mType, 42);
}

TEST_F(Fixture, KeyframesAreFoundFromATimeAndTimesMapThroughTheTransform)
{
    const std::int64_t second = VR_TICKS_PER_SECOND;
    // Keyframes at ticks 10 and 20, with interpolation codes 1 and 2.
    const auto keys = DiscreteParam({MF::Keyframe(mt::TickTime::TicksToTime(10), 1.0, 1),
                                     MF::Keyframe(mt::TickTime::TicksToTime(20), 2.0, 2)});
    const std::int32_t plain =
        NodeID(MakeParamNode([&](ParamNodeKind& ioNode) { ioNode.mParams = {keys}; }));
    struct Case
    {
        VRTicks mTime;
        VRSuiteStatus mStatus;
        VRTicks mKeyTime;
        std::int32_t mInterpolation;
    };
    // The key found is the first at or after the time: 5 and 10 give 10, 15 gives 20; 25 is past
    // the last key, answers VR_VIDEO_SEGMENT_ERROR_NO_KEYFRAME and leaves both outputs at -1.
    for (const Case& c :
         {Case{5, VR_SUITE_OK, 10, 1}, Case{10, VR_SUITE_OK, 10, 1}, Case{15, VR_SUITE_OK, 20, 2},
          Case{25, VR_VIDEO_SEGMENT_ERROR_NO_KEYFRAME, -1, -1}})
    {
        VRTicks keyTime = -1;
        std::int32_t interpolation = -1;
        EXPECT_EQ(S().FindKeyframe(plain, 0, c.mTime, &keyTime, &interpolation), c.mStatus);
        EXPECT_EQ(keyTime, c.mKeyTime) << c.mTime;
        EXPECT_EQ(interpolation, c.mInterpolation) << c.mTime;
    }

    // A node whose time transform has factor 2.
    const std::int32_t doubled = NodeID(MakeParamNode(
        [&](ParamNodeKind& ioNode) { ioNode.mTransform = MF::CreateTimeTransform(2.0); }));
    // Without a transform, -5 maps to 0 and other times map to themselves; with factor 2, one
    // second maps to two.
    const std::tuple<std::int32_t, VRTicks, VRTicks> times[] = {
        {plain, -5, 0}, {plain, 0, 0}, {plain, second, second}, {doubled, second, 2 * second}};
    for (const auto& [node, in, out] : times)
    {
        VRTicks mapped = -1;
        EXPECT_EQ(S().TransformTime(node, in, &mapped), VR_SUITE_OK);
        EXPECT_EQ(mapped, out) << in;
    }
}

TEST_F(Fixture, TheCutlistsOfATimelineAndTheSequencePicture)
{
    const CutlistRef main = EveryKindCutlist();
    const CutlistRef other = OneSegment(MakeParamNode([](ParamNodeKind&) {}));
    // The set holds main, other, main, so the main, alternate and third acquirers must answer its
    // first, second and third cutlists.
    const std::int32_t timeline = AddTimeline(BE::CutlistSet{main, other, main});
    using Acquire = VRSuiteStatus (*)(std::int32_t, std::int32_t*);
    using AcquireNamed = VRSuiteStatus (*)(std::int32_t, const char*, std::int32_t*);
    const std::tuple<Acquire, AcquireNamed, CutlistRef> getters[] = {
        {S().AcquireMainSegmentsID, S().AcquireMainSegmentsIDWithName, main},
        {S().AcquireAlternateSegmentsID, S().AcquireAlternateSegmentsIDWithName, other},
        {S().AcquireThirdSegmentsID, S().AcquireThirdSegmentsIDWithName, main}};
    for (const auto& [acquire, acquireNamed, expected] : getters)
    {
        std::int32_t ids[2] = {};
        ASSERT_EQ(acquire(timeline, &ids[0]), VR_SUITE_OK);
        // The named acquire with "T" must reach the same cutlist as the plain one.
        ASSERT_EQ(acquireNamed(timeline, "T", &ids[1]), VR_SUITE_OK);
        for (const std::int32_t id : ids)
        {
            VRPluginID identity{};
            ASSERT_EQ(S().GetCutlistIdentity(id, &identity), VR_SUITE_OK);
            EXPECT_EQ(GuidOf(identity), expected->GetCutlistHash());
        }
        std::int32_t unknown = 0;
        // A name the timeline does not hold answers VR_SUITE_ERROR_INVALID_ID.
        EXPECT_EQ(acquireNamed(timeline, "no such name", &unknown), VR_SUITE_ERROR_INVALID_ID);
    }

    // Segments and trees answer what the cutlist holds.
    const std::int32_t segments = Segments(timeline);
    std::int32_t count = 0;
    ASSERT_EQ(S().GetSegmentCount(segments, &count), VR_SUITE_OK);
    ASSERT_EQ(static_cast<std::size_t>(count), main->GetSegmentCount());
    // Each segment's start, end and offset must match what the cutlist itself answers.
    for (std::int32_t i = 0; i < count; ++i)
    {
        mt::TickTime start, end, offset;
        QRT::Guid hash;
        ASSERT_EQ(main->GetSegment(static_cast<std::size_t>(i), start, end, offset, hash),
                  QRT::kResult_Success);
        VRTicks segment[3] = {};
        VRPluginID id{};
        ASSERT_EQ(S().GetSegmentInfo(segments, i, &segment[0], &segment[1], &segment[2], &id),
                  VR_SUITE_OK);
        EXPECT_EQ(segment[0], start.GetTicks());
        EXPECT_EQ(segment[1], end.GetTicks());
        EXPECT_EQ(segment[2], offset.GetTicks());
        std::int32_t byHash = 0, atTime = 0;
        VRTicks treeOffset = -1;
        ASSERT_EQ(S().AcquireNodeIDByHash(segments, hash.ToString().c_str(), &byHash), VR_SUITE_OK);
        // The node found by the segment's hash and the node found at its last tick before the end
        // must be one object, with the tree offset equal to the segment offset.
        ASSERT_EQ(S().AcquireNodeIDAtTime(segments, segment[1] - 1, &atTime, &treeOffset),
                  VR_SUITE_OK);
        EXPECT_EQ(treeOffset, segment[2]);
        EXPECT_EQ(Map().FindReference(byHash), Map().FindReference(atTime));
    }

    VRSequenceBounds bounds{};
    std::int32_t numerator = 0, denominator = 0, field = 0;
    VRTicks ticksPerFrame = 0;
    ASSERT_EQ(
        S().GetSequenceInfo(timeline, &bounds, &numerator, &denominator, &ticksPerFrame, &field),
        VR_SUITE_OK);
    // Bounds 2, 3, 66, 39, pixel aspect 10:11 and upper-first field order are what the fixture's
    // timeline reports.
    EXPECT_EQ(std::vector<std::int32_t>({bounds.mLeft, bounds.mTop, bounds.mRight, bounds.mBottom,
                                         numerator, denominator, field}),
              std::vector<std::int32_t>({2, 3, 66, 39, 10, 11, ML::kSDKFieldType_UpperFirst}));
    EXPECT_EQ(ticksPerFrame, kRate.GetTicksPerFrame());
}

TEST(SegmentSuiteShutdownTest, TheLastShutdownDropsEveryHeldObject)
{
    ML::VideoRenderer::Initialize();
    // Initialised twice, so the first Shutdown below must keep the maps.
    ML::VideoRenderer::Initialize();
    ML::StrongPluginIDMap* map = ML::GetSuiteIDMap(ML::SuiteIDMapKind::kVideoSegment);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(ML::GetSuiteIDMap(ML::SuiteIDMapKind::kAcceleratedRenderInvocation), nullptr);
    // Adding an empty reference answers 0, which is never an ID.
    EXPECT_EQ(map->AddReference({}), 0);
    for (const ML::SuiteIDMapKind kind :
         {ML::SuiteIDMapKind::kVideoSegment, ML::SuiteIDMapKind::kAcceleratedRenderInvocation})
        ML::GetSuiteIDMap(kind)->AddReference(
            QRT::QueryRef<QRT::QRTUnknown>(MakeParamNode([](ParamNodeKind&) {})));
    // One node is held by each of the two maps.
    EXPECT_EQ(ParamNodeKind::sLive, 2);
    ML::VideoRenderer::Shutdown();
    // The first Shutdown leaves both nodes held.
    EXPECT_EQ(ParamNodeKind::sLive, 2);
    ML::VideoRenderer::Shutdown();
    // The last Shutdown drops every held node and removes both maps.
    EXPECT_EQ(ParamNodeKind::sLive, 0);
    EXPECT_EQ(ML::GetSuiteIDMap(ML::SuiteIDMapKind::kVideoSegment), nullptr);
    EXPECT_EQ(ML::GetSuiteIDMap(ML::SuiteIDMapKind::kAcceleratedRenderInvocation), nullptr);
}

} // namespace
} // namespace vrtest
