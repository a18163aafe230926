// The transition node: its keys and flags, its producer's inputs, frame hash
// (re-computed here from its byte runs) and pixels.

#include "ML/CutlistRenderer.h"
#include "ML/IRenderableNodeOutputProducer.h"
#include "TX/TransitionCatalogue.h"
#include "TestFrames.h"
#include "TestNode.h"
#include "TestNodeKinds.h"
#include "TestProducer.h"
#include "graph/RenderableNodeTransitionImpl.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace graphtest
{
namespace
{

namespace mt = mvxmediatypes;
using ProducerRef = QRT::InterfaceRef<ML::IRenderableNodeProducer>;

// The transition runs from tick 0 to this duration, so a request time is also its progress in
// thousandths. The TransitionDuration key reads "1000", and tick 250 is a quarter of the way
// through.
const TickTime kDuration = Ticks(1000);

// Builds a transition over [0, kDuration] from a match name and its string settings, keeping only
// the transition object of the result.
QRT::InterfaceRef<TX::ITransition>
Transition(const std::string& inMatch = "TX.CrossDissolve",
           const std::map<std::string, std::string>& inParams = {})
{
    return TX::CreateTransition(
               {.mMatchName = inMatch, .mStart = Ticks(0), .mEnd = kDuration, .mParams = inParams})
        .mTransition;
}

// The outgoing input is inA and the incoming is inB. Each is asked at the node's time minus its
// offset, so an offset of -300 at node time 400 asks the input at 700.
NodeRef Node(const NodeRef& inA, std::int64_t inOffsetA, const NodeRef& inB, std::int64_t inOffsetB,
             const QRT::InterfaceRef<TX::ITransition>& inTransition)
{
    return ML::CreateTransitionNode({.mTransition = inTransition,
                                     .mOutgoing = inA,
                                     .mOutgoingOffset = Ticks(inOffsetA),
                                     .mIncoming = inB,
                                     .mIncomingOffset = Ticks(inOffsetB)});
}

// An 8 x 4 request whose two field times are equal, so a single time is rendered.
ML::CutlistRenderParams At(std::int64_t inTicks)
{
    return vrtest::MakeParams(8, 4, MF::FrameTime(Ticks(inTicks), Ticks(inTicks)));
}

// The producer's frame hash at the given tick, with the request built by At.
QRT::Guid HashAt(const NodeRef& inNode, std::int64_t inTicks)
{
    return FrameHash(inNode, At(inTicks));
}

TEST(TransitionNodeTest, FlagsAreTheNonEmptyInputsAndWith68)
{
    // The two inputs' flags (-1: an empty input) and the node's.
    const std::tuple<int, int, std::uint32_t> cases[] = {
        {-1, -1, 68}, {20, -1, 4}, {-1, 64, 64}, {68, 64, 64}, {1 + 8 + 16, 68, 0}};
    // A negative case value stands for an empty input, built as a null node rather than a leaf
    // with flags.
    const auto leaf = [](int inFlags)
    { return inFlags < 0 ? NodeRef() : MakeLeaf("Leaf", std::uint32_t(inFlags)); };
    // The node's flags are 68 ANDed with each non-empty input's flags. For example, 20 & 68 = 4,
    // and 25 & 68 & 68 = 0. With both inputs empty the result stays 68.
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ(Node(leaf(a), 0, leaf(b), 0, Transition())->GetRenderFlags(), expected) << a << b;
}

TEST(TransitionNodeTest, KeysCarryTheSettingsAndTheInstanceLeavesTheHashAlone)
{
    const std::map<std::string, std::string> params = {{"direction", "bottom"},
                                                       {"borderColor", "#FF102030"}};
    // A wipe with two explicit settings; the other keys come from the transition's defaults.
    const auto wipe = Transition("TX.Wipe", params);
    const NodeRef node = Node(MakeLeaf("A"), -500, MakeLeaf("B"), 200, wipe);

    // Every key is read back as a string, and numeric settings appear in decimal.
    EXPECT_EQ(Property(node, "TransitionNode::TransitionDirection"), "3");
    EXPECT_EQ(Property(node, "TransitionNode::TransitionBorderColor"), "4279246896");
    EXPECT_EQ(Property(node, "TransitionNode::TransitionDuration"), "1000");
    EXPECT_EQ(Property(node, "TransitionNode::TransitionOpaqueData"),
              "736f66746e6573733d30"); // "softness=0"
    // The runtime instance key carries this transition object's own instance number.
    EXPECT_EQ(Property(node, "TransitionNode::RuntimeInstanceID"),
              std::to_string(wipe->GetParameters().mInstanceNumber));

    // Another object of the same settings: another instance, the same hash.
    const auto again = Transition("TX.Wipe", params);
    // Each created transition gets its own instance number, even with identical settings.
    EXPECT_NE(again->GetParameters().mInstanceNumber, wipe->GetParameters().mInstanceNumber);
    EXPECT_EQ(Node(MakeLeaf("A"), -500, MakeLeaf("B"), 200, again)->GetNodeHash(),
              node->GetNodeHash());
    // Changing only the outgoing offset (-500 to -400) changes the node hash, so offsets take part
    // in it.
    EXPECT_NE(Node(MakeLeaf("A"), -400, MakeLeaf("B"), 200, again)->GetNodeHash(),
              node->GetNodeHash());
}

// Each input is asked at the node's time minus its offset, and the frame
// hash is exactly the documented runs; an input that renders nothing (empty,
// or a node without a producer) mixes the nil hash.
TEST(TransitionNodeTest, FrameHashMixesEachInputAtItsTimeAndTheRequest)
{
    // Two scripted producers. b gets a distinct hash so its run cannot be confused with a's.
    auto a = QRT::Allocated<vrtest::TestProducer>::CreateInstance();
    auto b = QRT::Allocated<vrtest::TestProducer>::CreateInstance();
    b->mHash = QRT::Guid("{99999999-8888-7777-6666-555555555555}");
    // GetProducer of this node resets its output, so it is a non-empty input with no producer.
    const NodeRef nothing = Seal(MakeMutable<ScriptedProviderNode>("Nothing", 0u));
    // Three incoming inputs are tried: a rendering node, an empty reference, and the producer-less
    // node.
    for (const NodeRef& incoming :
         std::vector<NodeRef>{vrtest::NewNode(ProducerRef(b.Get())), NodeRef(), nothing})
    {
        const NodeRef node =
            Node(vrtest::NewNode(ProducerRef(a.Get())), -300, incoming, 100, Transition());
        const ML::CutlistRenderParams params = At(400);
        const QRT::Guid hash = HashAt(node, 400);
        // The outgoing input is asked at 400 - (-300) = 700.
        EXPECT_EQ(a->LastHashTime().GetFirstFieldTime(), Ticks(700));
        // Each rendered input contributes its hash followed by two copies of the 64-byte identity
        // motion record.
        const std::string identity(reinterpret_cast<const char*>(&ML::kIdentityMotionRecord), 64);
        ByteRuns runs{"TransitionNodeProducer", BytesOf(a->mHash), identity, identity};
        // Only the first variant renders. The empty and producer-less inputs both take the else
        // branch and mix a single nil Guid.
        if (incoming && incoming != nothing)
        {
            // The incoming input is asked at 400 - 100 = 300.
            EXPECT_EQ(b->LastHashTime().GetFirstFieldTime(), Ticks(300));
            runs.insert(runs.end(), {BytesOf(b->mHash), identity, identity});
        }
        else
            runs.push_back(BytesOf(QRT::Guid()));
        // The pixel aspect is mixed as the pair 1, 1 and the time as both field times. The arrays
        // are mixed as single runs of 8 and 16 bytes.
        const std::uint32_t aspect[2] = {1, 1};
        const std::int64_t time[2] = {400, 400};
        runs.insert(runs.end(),
                    {BytesOf(aspect), BytesOf(params.mWidth), BytesOf(params.mHeight),
                     BytesOf(node->GetNodeHash()), BytesOf(time), BytesOf(params.mQuality),
                     BytesOf(params.mSecondaryQuality), BytesOf(params.mPixelFormat.GetValue())});
        EXPECT_EQ(hash, HashOfRuns(runs));
    }
}

// A transition at the end of a lone clip: half way, the clip's colour at half
// coverage; an input's failure is answered before the transition renders.
TEST(TransitionNodeTest, RendersOverAnAbsentInputAndPassesFailuresOn)
{
    auto a = QRT::Allocated<vrtest::TestProducer>::CreateInstance();
    a->mWidth = 0; // the request's size
    a->mPaint = [](MF::IVideoFrame& ioFrame) { vrtest::Fill(ioFrame, {40, 80, 120, 255}); };
    // No incoming input. The outgoing clip is asked at node time + 300.
    const NodeRef node = Node(vrtest::NewNode(ProducerRef(a.Get())), -300, {}, 0, Transition());
    const ML::CutlistRenderParams params = At(500);
    // At tick 500 coverage is one half, so the opaque clip's alpha 255 becomes 128 while its
    // colour channels are kept.
    EXPECT_TRUE(vrtest::IsFilledWith(Render(node, params), {40, 80, 120, 128}));

    // The failing status is passed through unchanged as ProduceFrame's result.
    a->mFailure = vrtest::ProducerFailure::kStatus;
    FrameRef frame;
    EXPECT_EQ(ProducerOf(node, params)->ProduceFrame(params.GetFrameTime(), params, frame),
              a->mFailureStatus);
}

// At quality 5 the output frame of a dissolve of two opaque 8-bit inputs is
// mixed in linear light straight into 8 bits; it must be the float route's
// picture encoded to 8 bits, to a code value. A translucent input, fields at
// two progresses and a wipe keep the float route.
TEST(TransitionNodeTest, AnOutputDissolveOfOpaqueEightBitInputsIsTheFloatRoutesPicture)
{
    struct Case
    {
        const char* mMatch;
        std::map<std::string, std::string> mParams;
        std::uint8_t mAlphaA;
        std::int64_t mSecondField;
        // Whether the output route is expected to produce a BGRA 8-bit frame.
        bool mEightBit;
    };
    // Only opaque dissolves whose two field times are equal expect 8 bits. A 420 second field,
    // alpha 128 or a wipe each expects the float route.
    const Case cases[] = {{"TX.CrossDissolve", {}, 255, 400, true},
                          {"TX.CrossDissolve", {{"switch", "1"}, {"start", "20"}}, 255, 400, true},
                          {"TX.CrossDissolve", {}, 255, 420, false},
                          {"TX.CrossDissolve", {}, 128, 400, false},
                          {"TX.Wipe", {}, 255, 400, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mMatch << " " << c.mParams.size() << " "
                                        << int(c.mAlphaA) << " " << c.mSecondField);
        NodeRef nodes[2];
        for (int side = 0; side < 2; ++side)
        {
            auto producer = QRT::Allocated<vrtest::TestProducer>::CreateInstance();
            producer->mWidth = 0; // the request's size
            const std::uint8_t alpha = side == 0 ? c.mAlphaA : 255;
            // Each byte follows a per-pixel gradient, so a mismatch shows at a specific byte. All
            // values stay in 0..255: side 0 red runs 20..223, and side 1 red runs 250 down to 40
            // and blue reaches 9 x 7 x 3 = 189.
            producer->mPaint = [side, alpha](MF::IVideoFrame& ioFrame)
            {
                auto* base = static_cast<std::uint8_t*>(ioFrame.GetWritableBaseAddress());
                for (std::int32_t y = 0; y < 4; ++y)
                    for (std::int32_t x = 0; x < 8; ++x)
                    {
                        // Four bytes per pixel, with rows stepped by the frame's row bytes.
                        std::uint8_t* pixel = base + y * ioFrame.GetRowBytes() + 4 * x;
                        pixel[0] = static_cast<std::uint8_t>(side ? 250 - 30 * x : 20 + 29 * x);
                        pixel[1] = static_cast<std::uint8_t>(side ? 60 * y : 230 - 55 * y);
                        pixel[2] = static_cast<std::uint8_t>(side ? 9 * x * y : 128);
                        pixel[3] = alpha;
                    }
            };
            nodes[side] = vrtest::NewNode(ProducerRef(producer.Get()));
        }
        const NodeRef node = Node(nodes[0], -300, nodes[1], 100, Transition(c.mMatch, c.mParams));
        ML::CutlistRenderParams params =
            vrtest::MakeParams(8, 4, MF::FrameTime(Ticks(400), Ticks(c.mSecondField)));
        params.mQuality = 5;
        // Two different field times need an interlaced field order; equal ones are progressive.
        params.mFieldType =
            c.mSecondField == 400 ? mt::kFieldType_Progressive : mt::kFieldType_UpperFirst;
        const ProducerRef producer = ProducerOf(node, params);
        // The transition producer must also answer the output interface; otherwise the case stops
        // here.
        const auto output = QRT::QueryRef<ML::IRenderableNodeOutputProducer>(producer);
        ASSERT_TRUE(output);
        FrameRef direct;
        ASSERT_EQ(output->ProduceOutputFrame(params.GetFrameTime(), params, direct),
                  QRT::kResult_Success);
        EXPECT_EQ(direct->GetPixelFormat() == mt::kPixelFormat_BGRA_4444_8u, c.mEightBit);
        // Both frames are conformed to the request's pixel format so they can be compared byte by
        // byte.
        const auto toOutput = [&](const FrameRef& inFrame)
        {
            return ML::CutlistRenderer::ConformFrameToOutput(inFrame, params, params.mPixelFormat,
                                                             {params.mPixelFormat});
        };
        const FrameRef mixed = toOutput(direct);
        const FrameRef reference = toOutput(Render(node, params));
        ASSERT_TRUE(mixed && reference);
        const std::vector<std::uint8_t> a = vrtest::Pixels(mixed), b = vrtest::Pixels(reference);
        // 8 x 4 pixels x 4 bytes = 128.
        ASSERT_EQ(a.size(), 128u);
        ASSERT_EQ(b.size(), 128u);
        // The two routes may differ by at most one code value per byte.
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_LE(std::abs(a[i] - b[i]), 1) << "byte " << i;
    }
}

// Fixed mode: the caller's two frames are dissolved (the producers are never
// asked) and each frame hash is new, even for the same request.
TEST(TransitionNodeTest, FixedModeRendersTheSuppliedFramesUnderAFreshHash)
{
    // Any frame request to this producer would fail, so the success below shows it is never asked
    // for a frame.
    auto unused = QRT::Allocated<vrtest::TestProducer>::CreateInstance();
    unused->mFailure = vrtest::ProducerFailure::kStatus;
    ML::TransitionProducerSetup setup;
    setup.mTransition = Transition();
    setup.mParameters = setup.mTransition->GetParameters();
    // In fixed mode the sides' fixed frames are used instead of their producers.
    setup.mFixed = true;
    const std::uint8_t colours[2] = {40, 200};
    for (std::size_t i = 0; i < 2; ++i)
    {
        setup.mSides[i].mProducer = ProducerRef(unused.Get());
        setup.mSides[i].mFixedFrame = vrtest::MakeFrame(8, 4);
        vrtest::Fill(*setup.mSides[i].mFixedFrame, {colours[i], colours[i], colours[i], 255});
    }
    const ProducerRef producer = ML::CreateTransitionNodeProducer(setup);
    const ML::CutlistRenderParams params = At(250);
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    ASSERT_EQ(producer->ProduceFrame(params.GetFrameTime(), params, frame), QRT::kResult_Success);
    // At tick 250 the mix is a quarter of the way from 40 to 200: 40 + 0.25 x 160 = 80.
    EXPECT_TRUE(vrtest::IsFilledWith(frame, {80, 80, 80, 255}));
    QRT::Guid first, second;
    producer->GetFrameHash(first, params.GetFrameTime(), params);
    producer->GetFrameHash(second, params.GetFrameTime(), params);
    // Two hash requests for the identical request still give different hashes.
    EXPECT_NE(first, second);
    // A default frame time shows GetFrameHash was never called on the side producers.
    EXPECT_EQ(unused->LastHashTime(), MF::FrameTime());
}

} // namespace
} // namespace graphtest
