#pragma once

// What the video segment suite cases share: a running module with the suite
// acquired, timelines (a timeline object with a callback instance ID over a
// cutlist provider), a timeline of every node kind built by the cutlist
// factory, and ParamNode, a sealed node whose type name, properties,
// keyframed parameters and time transform a case chooses.

#include "BE/CutlistProvider.h"
#include "BE/TimelineFile.h"
#include "BrambleSupport/BrambleSupport.h"
#include "MF/RenderableCutlistFactory.h"
#include "ML/IRenderableKeyframeOwner.h"
#include "ML/IRenderableTimeTransformOwner.h"
#include "ML/RenderableNodeCommonImpl.h"
#include "ML/VideoRenderer.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "QRT/Allocated.h"
#include "TestCutlists.h"
#include "VRSuites/VideoSegmentSuite.h"
#include "suites/StrongPluginIDMap.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrtest
{

namespace mt = mvxmediatypes;

class ParamNodeKind : public ML::RenderableNodeWithInterfaces<ML::RenderableNodeCommonImpl,
                                                              ML::IRenderableKeyframeOwner,
                                                              ML::IRenderableTimeTransformOwner>
{
public:
    static inline std::atomic<int> sLive{0};

    std::string mType = "ParamNode";
    ML::RenderableKeyframeParams mParams;
    QRT::InterfaceRef<MF::ITimeTransform> mTransform;

    ParamNodeKind() { ++sLive; }
    QRT::ImmutableString GetNodeType() const override
    {
        return QRT::ImmutableString::CreateDynamic(mType);
    }
    ML::RenderableKeyframeParams GetKeyframeParams() const override { return mParams; }
    QRT::InterfaceRef<MF::ITimeTransform> GetTimeTransform() const override { return mTransform; }

protected:
    ~ParamNodeKind() { --sLive; }
};

using ParamNode = QRT::Allocated<ParamNodeKind>;
using NodeRef = QRT::InterfaceRef<MF::IRenderableNode>;

// A parameter of discrete keys (inKeys in time order).
inline ML::RenderableKeyframeParam DiscreteParam(std::vector<MF::Keyframe> inKeys)
{
    ML::RenderableKeyframeParam param;
    param.mKind = inKeys.empty() ? MF::kKeyframeValueKind_None : inKeys.front().GetValueKind();
    param.mKeys = std::move(inKeys);
    return param;
}

// A timeline of every node kind: a clip with an effect dissolving into a
// second clip on track 1, over which a solid with keyframed opacity is
// composited from track 2. 25 frames a second, 64x36.
inline CutlistRef EveryKindCutlist()
{
    const std::string item = R"("media": {"pattern": "pattern:moving?size=64x36"})";
    const std::string text =
        R"({"sequences": [{"name": "S", "rate": 25, "size": [64, 36], "tracks": [)"
        R"({"items": [{"start": "0f", "end": "10f", )" +
        item +
        R"(, "effects": [{"match": "VR.Crop"}], "transitions": [{"match": "TX.CrossDissolve", )"
        R"("start": "8f", "end": "12f"}]}, {"start": "10f", "end": "20f", )" +
        item +
        R"(}]}, {"items": [{"start": "2f", "end": "16f", "media": {"color": "#CC202020"}, )"
        R"("opacity": [{"time": 0.1, "value": 0}, {"time": 0.5, "value": 100}]}]}]}]})";
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(text, "every-kind.json", ".");
    EXPECT_EQ(loaded.mError, "");
    CutlistRef cutlist;
    EXPECT_EQ(MF::GetCutlistFactory()->CreateSequenceCutlist(
                  loaded.mMain, QRT::ImmutableString::CreateStatic("S"), cutlist),
              QRT::kResult_Success);
    return cutlist;
}

class SegmentSuiteTest : public ::testing::Test
{
protected:
    static constexpr mt::FrameRate kRate = mt::kFrameRate_Video25;

    void SetUp() override
    {
        ML::VideoRenderer::Initialize();
        mSuite = static_cast<const VRVideoSegmentSuite*>(BrambleSupport_AcquireSuite(
            VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION));
        ASSERT_NE(mSuite, nullptr);
    }
    void TearDown() override
    {
        for (const std::int32_t id : mTimelineIDs)
            ML::RemoveIDFromInstanceIDMap(id);
        mTimelines.clear();
        BrambleSupport_ReleaseSuite(VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
        ML::VideoRenderer::Shutdown();
    }

    const VRVideoSegmentSuite& S() const { return *mSuite; }

    ML::StrongPluginIDMap& Map() const
    {
        return *ML::GetSuiteIDMap(ML::SuiteIDMapKind::kVideoSegment);
    }

    // A timeline named "T" whose main, alternate and third cutlists are
    // inCutlists; answers its callback instance ID (kept until TearDown).
    std::int32_t AddTimeline(const BE::CutlistSet& inCutlists)
    {
        mProvider = BE::CreateCutlistProvider({.mLeft = 2,
                                               .mTop = 3,
                                               .mRight = 66,
                                               .mBottom = 39,
                                               .mPixelAspectRatio = mt::PixelAspectRatio(10, 11),
                                               .mFieldType = mt::kFieldType_UpperFirst,
                                               .mFrameRate = kRate});
        mProvider->SetCutlists(kName, inCutlists);
        const auto timeline = ML::CreateTimelineSuiteObject();
        timeline->SetCutlistProvider(mProvider, kRate);
        timeline->SetCutlistName(kName);
        mTimelines.push_back(timeline);
        mTimelineIDs.push_back(
            ML::CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(timeline)));
        return mTimelineIDs.back();
    }
    std::int32_t AddTimeline(const CutlistRef& inCutlist)
    {
        return AddTimeline(BE::CutlistSet{inCutlist, inCutlist, inCutlist});
    }

    // A new segments ID for the main cutlist of inTimelineID.
    std::int32_t Segments(std::int32_t inTimelineID) const
    {
        std::int32_t id = 0;
        EXPECT_EQ(S().AcquireMainSegmentsID(inTimelineID, &id), VR_SUITE_OK);
        return id;
    }

    // A new node ID for the tree of segment 0 of inSegmentsID.
    std::int32_t FirstTree(std::int32_t inSegmentsID) const
    {
        VRTicks start = 0, end = 0, offset = 0;
        VRPluginID hash{};
        std::int32_t node = 0;
        EXPECT_EQ(S().GetSegmentInfo(inSegmentsID, 0, &start, &end, &offset, &hash), VR_SUITE_OK);
        EXPECT_EQ(S().AcquireNodeIDAtTime(inSegmentsID, start, &node, &offset), VR_SUITE_OK);
        return node;
    }

    // A node ID for inNode, alone in a cutlist of its own timeline.
    std::int32_t NodeID(const NodeRef& inNode)
    {
        return FirstTree(Segments(AddTimeline(OneSegment(inNode))));
    }

    static inline const QRT::ImmutableString kName = QRT::ImmutableString::CreateStatic("T");

    const VRVideoSegmentSuite* mSuite = nullptr;
    QRT::InterfaceRef<BE::ICutlistProvider> mProvider;
    std::vector<QRT::InterfaceRef<ML::ITimelineSuiteObject>> mTimelines;
    std::vector<std::int32_t> mTimelineIDs;
};

// A sealed ParamNode made by inSetUp.
template <class SetUp>
NodeRef MakeParamNode(SetUp&& inSetUp)
{
    const auto node = ParamNode::CreateInstance();
    inSetUp(*node);
    node->MakeImmutable();
    return NodeRef(node);
}

} // namespace vrtest
