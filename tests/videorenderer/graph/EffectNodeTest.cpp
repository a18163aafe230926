// The effect node: the exported match names, the keys SetEffect writes and
// which of them the hash covers, render flags from the effect's time
// variance, operators (none for opacity and motion), operator hashes, and
// the time an operator renders at.

#include "FX/EffectCatalogue.h"
#include "ML/MatchNames.h"
#include "ML/RenderFlags.h"
#include "QRT/Allocated.h"
#include "TestFrames.h"
#include "TestNodeKinds.h"
#include "graph/RenderableNodeEffectImpl.h"

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;
using graphtest::NodeRef;
using graphtest::Property;
using mt::TickTime;

// An effect of a given match name, time variance and parameters, that renders nothing.
class TestEffect : public QRT::Implements<FX::IEffect>
{
public:
    // Builds effect nodes over catalogue effects made by FX::CreateEffect, or over TestEffect,
    // which reports a chosen match name, time variance, parameters and reentrancy and renders
    // nothing. The nodes are read back through their string properties, node hash, render flags
    // and the operators they make. Operator asks a node's operator provider for an operator at
    // time zero with 8x4 parameters, and OperatorHash hashes such an operator at a chosen second.
    // The last test drives one non-reentrant TestEffect from four threads and uses its counters to
    // check the node lets only one render run at a time.
    TestEffect(std::string inMatch, bool inTimeVariant, std::vector<FX::EffectParam> inParams,
               bool inReentrant = true)
        : mMatch(std::move(inMatch))
        , mTimeVariant(inTimeVariant)
        , mParams(std::move(inParams))
        , mReentrant(inReentrant)
    {
    }
    const std::string& GetMatchName() const override { return mMatch; }
    bool GetOpaqueData(MF::BinaryData&) const override { return false; }
    std::uint32_t GetParamCount() const override { return std::uint32_t(mParams.size()); }
    const FX::EffectParam& GetParam(std::uint32_t inIndex) const override
    {
        return mParams[inIndex];
    }
    bool HasDuration() const override { return false; }
    TickTime GetDuration() const override { return {}; }
    bool IsTimeVariant() const override { return mTimeVariant; }
    bool IsReentrant() const override { return mReentrant; }
    std::uint32_t GetInstanceID() const override { return 0; }
    // Counts the renders and notes whether two ever ran at once: each render
    // waits a little for a second one to come in beside it.
    QRT::Result Render(const FX::RenderContext&, QRT::InterfaceRef<MF::IVideoFrame>&,
                       const FX::LayerInputs&) override
    {
        ++mRenders;
        // fetch_add returns the count before this render entered, so a nonzero value means another
        // render was already inside.
        bool together = mInside.fetch_add(1) > 0;
        // Up to 2000 yields give a concurrent render time to enter, which makes an overlap likely
        // to be seen when renders are not kept apart.
        for (int spin = 0; spin < 2000 && !together; ++spin)
        {
            std::this_thread::yield();
            together = mInside.load() > 1;
        }
        // Once an overlap is seen the flag stays set for the rest of the test.
        mOverlapped = mOverlapped || together;
        --mInside;
        return QRT::kResult_Success;
    }

    // Public so the test reads the counters after the threads finish.
    std::atomic<int> mRenders{0};
    std::atomic<bool> mOverlapped{false};

private:
    std::string mMatch;
    bool mTimeVariant;
    std::vector<FX::EffectParam> mParams;
    bool mReentrant;
    // Number of renders currently between entry and exit of Render.
    std::atomic<int> mInside{0};
};

// The label and 25 fps rate go into the node's setup; the same effect under another label gives
// another node hash.
NodeRef Node(const QRT::InterfaceRef<FX::IEffect>& inEffect, const std::string& inLabel = {})
{
    return CreateEffectNode({inEffect, mt::kFrameRate_Video25, inLabel, {}});
}

// Without inDuration the node's EffectDuration property comes out empty; a failed CreateEffect is
// reported with its error text.
NodeRef Node(const BE::EffectSettings& inSettings, std::optional<TickTime> inDuration = {})
{
    const FX::EffectMade made = FX::CreateEffect(inSettings, inDuration);
    EXPECT_TRUE(made.mEffect) << made.mError;
    return Node(made.mEffect);
}

NodeRef Node(const std::string& inMatch, bool inTimeVariant,
             std::vector<FX::EffectParam> inParams = {})
{
    return Node(QRT::Allocated<TestEffect>::Create<FX::IEffect>(inMatch, inTimeVariant,
                                                                std::move(inParams)));
}

BE::EffectSettings Settings(std::string_view inMatch, std::map<std::string, std::string> inParams)
{
    BE::EffectSettings settings;
    settings.mMatchName = std::string(inMatch);
    settings.mParams = std::move(inParams);
    return settings;
}

// Null when the node makes no operator, as for opacity and motion.
QRT::InterfaceRef<IRenderableNodeOperator> Operator(const NodeRef& inNode)
{
    QRT::InterfaceRef<IRenderableNodeOperator> made;
    QRT::QueryRef<IRenderableNodeOperatorProvider>(inNode)->CreateOperator(
        made, MF::FrameTime(), vrtest::MakeParams(8, 4));
    return made;
}

// Parameters default to the same 8x4 set, so hash differences come only from the time or an
// explicit inParams.
QRT::Guid OperatorHash(const NodeRef& inNode, double inSeconds,
                       const CutlistRenderParams& inParams = vrtest::MakeParams(8, 4))
{
    QRT::Guid hash;
    EXPECT_EQ(Operator(inNode)->GetOperatorHash(
                  hash, MF::FrameTime(TickTime::FromSeconds(inSeconds)), inParams),
              QRT::kResult_Success);
    return hash;
}

TEST(EffectNodeTest, ExportsTheThirtyFiveMatchNames)
{
    const auto& names = GetExportedMatchNames();
    // A set, so a name listed twice would not reach the count of 35.
    std::set<std::string_view> distinct;
    for (const QRT::ImmutableString* name : names)
        distinct.insert(name->ToStringView());
    EXPECT_EQ(distinct.size(), 35u);
    EXPECT_EQ(kMatchnameTransform, std::string_view("KX.VNTR Geometry"));

    // Every effect of the host's catalogue is an exported name or one of its own two.
    for (const std::string& name : FX::GetEffectMatchNames())
        EXPECT_TRUE(distinct.contains(name) || name == "VR.Crop" || name == "VR.GaussianBlur")
            << name;
}

TEST(EffectNodeTest, SetEffectWritesItsKeysAndTheHashLeavesOutTheInstance)
{
    // Crop with only left given, so the other three parameters must be written with their
    // defaults.
    BE::EffectSettings settings = Settings(FX::kMatch_Crop, {{"left", "10"}});
    settings.mOpaqueData = MF::BinaryData::FromText("st");
    const FX::EffectMade made = FX::CreateEffect(settings, TickTime::FromSeconds(2));
    const NodeRef node = Node(made.mEffect, "V1");
    EXPECT_EQ(Property(node, "EffectNode::FilterMatchName"), "VR.Crop");

    EXPECT_EQ(Property(node, "EffectNode::EffectDuration"),
              std::to_string(TickTime::FromSeconds(2).GetTicks()));
    // The opaque bytes of "st" written as hex, two digits per byte.
    EXPECT_EQ(Property(node, "EffectNode::FilterOpaqueData"), "7374");
    // The parameter count, then one key=value line per parameter.
    EXPECT_EQ(Property(node, "EffectNode::FilterParams"), "4\nleft=10\ntop=0\nright=0\nbottom=0\n");
    EXPECT_EQ(Property(node, "EffectNode::RuntimeInstanceID"),
              std::to_string(made.mEffect->GetInstanceID()));

    // Another effect of the same settings has another instance number and the same hash.
    const NodeRef same = Node(FX::CreateEffect(settings, TickTime::FromSeconds(2)).mEffect, "V1");
    EXPECT_NE(Property(same, "EffectNode::RuntimeInstanceID"),
              Property(node, "EffectNode::RuntimeInstanceID"));
    // A second effect from the same settings gets another instance number, yet the hash matches,
    // so the instance number is not hashed.
    EXPECT_EQ(same->GetNodeHash(), node->GetNodeHash());
    settings.mParams["left"] = "11";
    // A changed parameter value and a changed label each change the hash.
    EXPECT_NE(Node(settings, TickTime::FromSeconds(2))->GetNodeHash(), node->GetNodeHash());
    EXPECT_NE(Node(made.mEffect, "V2")->GetNodeHash(), node->GetNodeHash());
    // No duration given, so the property is empty.
    EXPECT_EQ(Property(Node(settings), "EffectNode::EffectDuration"), "");
}

FX::EffectParam Layer(double inValue)
{
    // A layer parameter; kNoLayer means no layer is attached.
    return {"layer", FX::ParamType::kLayer, BE::KeyframeCurve::Scalar(inValue)};
}

TEST(EffectNodeTest, RenderFlagsFollowTheEffectsTimeVariance)
{
    BE::EffectSettings keyed = Settings(FX::kMatch_Crop, {});
    keyed.mKeyframedParams["left"] = BE::KeyframeCurve::Scalar(
        0, {{TickTime(), {0, 0}, {}, {}, {}}, {TickTime::FromSeconds(1), {5, 0}, {}, {}, {}}});
    // A crop with constant parameters reports 76. A keyframed parameter, a time-variant effect or
    // an attached layer each report 68, eight less. A layer parameter set to kNoLayer keeps 76.
    const std::pair<NodeRef, std::uint32_t> cases[] = {
        {Node(Settings(FX::kMatch_Crop, {{"left", "5"}})), 76},
        {Node(keyed), 68},
        {Node("Test.Clock", true), 68},
        {Node("Test.Layer", false, {Layer(FX::kNoLayer)}), 76},
        {Node("Test.Layer", false, {Layer(2)}), 68},
    };
    for (const auto& [node, flags] : cases)
        EXPECT_EQ(node->GetRenderFlags(), flags) << Property(node, "EffectNode::FilterParams");
}

TEST(EffectNodeTest, OperatorsAreMadeButForOpacityAndMotionAndHashTimeIfTimeVariant)
{
    EXPECT_FALSE(Operator(Node(std::string(kMatchnameOpacity), false)));
    EXPECT_FALSE(Operator(Node(std::string(kMatchnameMotion), false)));
    const NodeRef still = Node("Test.Still", false);
    const NodeRef clock = Node("Test.Clock", true);
    // A still effect hashes the same at 0 s and 3.5 s, while a time-variant one does not. Another
    // match name changes the hash, and so does quality 5.
    EXPECT_EQ(OperatorHash(still, 0), OperatorHash(still, 3.5));
    EXPECT_NE(OperatorHash(clock, 0), OperatorHash(clock, 3.5));
    EXPECT_NE(OperatorHash(still, 0), OperatorHash(Node("Test.Other", false), 0));
    CutlistRenderParams other = vrtest::MakeParams(8, 4);
    other.mQuality = 5;
    EXPECT_NE(OperatorHash(still, 0), OperatorHash(still, 0, other));
}

TEST(EffectNodeTest, AnOperatorRendersAtTheClipsTimeNotTheInputs)
{
    BE::EffectSettings settings = Settings(FX::kMatch_ProcAmp, {});
    // Brightness goes 0 to 100 over one second, so the clip time of 0.5 s is halfway; the input
    // time of 7 s is past the last key.
    settings.mKeyframedParams["brightness"] = BE::KeyframeCurve::Scalar(
        0, {{TickTime(), {0, 0}, {}, {}, {}}, {TickTime::FromSeconds(1), {100, 0}, {}, {}, {}}});
    const auto effect = Operator(Node(settings));
    QRT::InterfaceRef<MF::IVideoFrame> frame = vrtest::MakeFrame(4, 2);
    vrtest::Fill(*frame, {0, 0, 0, 255});
    const MF::FrameTime clipTime(TickTime::FromSeconds(0.5));
    const MF::FrameTime inputTime(TickTime::FromSeconds(7));
    // Never destroyed: the subtree renderers a list holds are declared only.
    static const SubTreeRenderList* const sNoLayers = new SubTreeRenderList();
    ASSERT_EQ(
        effect->ApplyOperator(clipTime, inputTime, vrtest::MakeParams(4, 2), *sNoLayers, frame, 0),
        QRT::kResult_Success);
    // Black input at the halfway brightness is expected to come out grey 128 in each colour
    // channel, alpha unchanged.
    EXPECT_TRUE(vrtest::IsFilledWith(frame, {128, 128, 128, 255}));
}

TEST(EffectNodeTest, AnEffectThatMayNotRunTwiceAtOnceRendersOneFrameAtATime)
{
    // Four threads render through operators of one node; without the node's
    // lock the effect's renders meet.
    const auto effect = QRT::Allocated<TestEffect>::CreateInstance(
        "Serial", false, std::vector<FX::EffectParam>{}, false);
    // The node wraps the same effect object, so the test can read the effect's counters
    // afterwards.
    const NodeRef node = Node(QRT::InterfaceRef<FX::IEffect>(effect.Get()));
    static const SubTreeRenderList* const sNoLayers = new SubTreeRenderList();
    {
        // jthreads join when the block ends, so all renders have finished before the checks below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(
                [&]
                {
                    for (int i = 0; i < 5; ++i)
                    {
                        QRT::InterfaceRef<MF::IVideoFrame> frame = vrtest::MakeFrame(4, 2);
                        // Each pass asks the one node for a new operator, so renders must be kept
                        // apart across operators, not just within one.
                        EXPECT_EQ(Operator(node)->ApplyOperator({}, {}, vrtest::MakeParams(4, 2),
                                                                *sNoLayers, frame, 0),
                                  QRT::kResult_Success);
                    }
                });
    }
    // Four threads of five renders each give 20.
    EXPECT_EQ(effect->mRenders.load(), 20);
    EXPECT_FALSE(effect->mOverlapped.load());
}

} // namespace
} // namespace ML
