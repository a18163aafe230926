// The clip node: how it maps clip time to media time, its frame hashes,
// render flags, operators and intrinsic motion.

#include "ML/IRenderableNodeOperatorProvider.h"
#include "MediaNodeTestSupport.h"
#include "VF/VideoFrame.h"
#include "graph/ClipTimeTransforms.h"
#include "graph/RenderableNodeClipImpl.h"

#include <tuple>

namespace graphtest
{
namespace
{

using ML::RenderableNodeClipImpl;

// Checks a clip node built over a media node against that media node rendered alone. Clip frames
// pass through the clip's time transform to media times, and the clip's pixels and frame hashes
// must match the media at that time. Render flags change with re-timing, frame blending and
// operators. FillEffectNode hands out a FillOperator on each CreateOperator call and keeps the
// latest in mMade, so a test can read back the frame an operator received during a render. The
// time transforms are also checked alone, both ways, as are the clip's intrinsic motion parameters
// under a frame hold. kFill is the colour every FillOperator paints, which IsFilledWith looks for.
constexpr vrtest::Bgra kFill{10, 20, 30, 255};

// Fills the frame it is given with kFill, keeping what it was given.
class FillOperator : public QRT::Implements<ML::IRenderableNodeOperator>
{
public:
    // Takes the incoming reference before replacing ioFrame, so mGiven keeps the frame as handed
    // in; the fill goes into a writeable frame made from it rather than into the original.
    QRT::Result ApplyOperator(const MF::FrameTime&, const MF::FrameTime&,
                              const ML::CutlistRenderParams&, const ML::SubTreeRenderList&,
                              FrameRef& ioFrame, std::uint32_t) override
    {
        mGiven = ioFrame;
        ioFrame = VF::MakeWriteableVideoFrame(ioFrame, mt::RenderQuality{});
        vrtest::Fill(*ioFrame, kFill);
        return QRT::kResult_Success;
    }
    // The same hash for every time and parameter set, so differences between clips' frame hashes
    // come from the clip and not from this operator.
    QRT::Result GetOperatorHash(QRT::Guid& outHash, const MF::FrameTime&,
                                const ML::CutlistRenderParams&) override
    {
        outHash = QRT::Guid("{0f111111-2222-3333-4444-555555555555}");
        return QRT::kResult_Success;
    }
    FrameRef mGiven;
};

// An effect node whose only behaviour is supplying FillOperators; inFlags go to the base node with
// the effect node's kind name, and the flag tests vary them to see how they combine with the
// clip's.
class FillEffectNode
    : public ML::RenderableNodeWithInterfaces<TestNode, ML::IRenderableNodeOperatorProvider>
{
public:
    explicit FillEffectNode(std::uint32_t inFlags)
        : RenderableNodeWithInterfaces("RenderableNodeEffectImpl", inFlags)
    {
    }
    // mMade is mutable so this const method can record what it made; each call replaces the
    // previous operator, so mMade is always the most recent one.
    void CreateOperator(QRT::InterfaceRef<ML::IRenderableNodeOperator>& outOperator,
                        const MF::FrameTime&, const ML::CutlistRenderParams&) const override
    {
        mMade = QRT::Allocated<FillOperator>::CreateInstance();
        outOperator = mMade;
    }
    mutable QRT::InterfaceRef<FillOperator> mMade;

protected:
    // Protected, so the node cannot be deleted or built on the stack directly; the tests make it
    // through MakeMutable.
    ~FillEffectNode() = default;
};

// Builds the clip by hand instead of through ClipOver so operators can be listed; the input is a
// media node over the item's own media.
NodeRef ClipWithEffects(const BE::TrackItemRef& inItem, const std::vector<NodeRef>& inEffects)
{
    return ML::CreateClipNode(
        {.mTrackItem = inItem,
         .mInput = ML::CreateMediaNode(MediaSetup(inItem->GetMedia(), inItem)),
         .mOperators = inEffects});
}

// inY stays 0 for scalar curves, which only set the first value.
BE::CurveKey Key(double inFrames, double inX, double inY = 0)
{
    BE::CurveKey key;
    key.mTime = Frames(inFrames);
    key.mValue = {inX, inY};
    return key;
}

// Each case changes one clip setting, then checks one clip frame three ways: the transform's
// mapping, the pixels against the plain media node at the mapped time, and the frame hash against
// a media node set up for the same item.
TEST(ClipNodeTest, ClipTimeMapsToMediaTime)
{
    const BE::MediaRef moving = Pattern("moving");
    const NodeRef plain = ML::CreateMediaNode(MediaSetup(moving, {}));
    // The case, its clip settings, a clip frame and the media time it shows.
    const std::tuple<const char*, void (*)(BE::ClipSettings&), double, TickTime> cases[] = {
        {"in point", [](auto& c) { c.mInPoint = Frames(2); }, 1, Frames(3)},
        {"speed", [](auto& c) { c.mSpeed = 2; }, 2, Frames(4)},
        {"reverse, first frame", [](auto& c) { c.mReverse = true; }, 0, Frames(10) - Ticks(1)},
        {"negative speed", [](auto& c) { c.mSpeed = -1; }, 3, Frames(7) - Ticks(1)},
        {"remapped backwards",
         [](auto& c) {
             // Between the keys, frame 2 is a quarter of the way from 0.32 down to 0, giving 0.24,
             // which the case expects to show Frames(6).
             c.mTimeRemapping = BE::KeyframeCurve::Scalar(0, {Key(0, 0.32), Key(8, 0)});
         },
         2, Frames(6)},
        {"frame hold", [](auto& c) { c.mFrameHold.mAt = Frames(4); }, 7, Frames(4)},
    };
    // Worked cases: in point 2 takes clip frame 1 to media frame 3, and speed 2 takes frame 2 to
    // 4. Reverse and speed -1 count back from the tick before Frames(10), so clip frame 3 lands on
    // the tick before Frames(7). A hold at 4 shows media frame 4 at clip frame 7.
    for (const auto& [name, change, clipFrame, mediaTime] : cases)
    {
        SCOPED_TRACE(name);
        BE::ClipSettings clip;
        change(clip);
        const BE::TrackItemRef item = Item(moving, clip);
        const NodeRef node = ClipOver(item);
        const ML::CutlistRenderParams params = AtFrame(clipFrame);
        const ML::CutlistRenderParams media = At(MF::FrameTime(mediaTime));
        EXPECT_EQ(dynamic_cast<RenderableNodeClipImpl&>(*node).GetTimeTransform()->Transform(
                      Frames(clipFrame)),
                  mediaTime);
        // A clip at normal timing reports 85; a speed other than 1 or a remap curve takes 16 off,
        // giving 69. Reverse and frame hold leave the speed at 1 and keep 85.
        EXPECT_EQ(node->GetRenderFlags(),
                  85u - (clip.mSpeed == 1 && !clip.IsTimeRemapped() ? 0u : 16u));
        EXPECT_TRUE(SamePixels(Render(node, params), Render(plain, media)));
        // Frame 8 is none of the cases' media times, so a match here would mean the clip's pixels
        // do not follow its time mapping.
        EXPECT_FALSE(SamePixels(Render(node, params), Render(plain, AtFrame(8))));
        // Without operators the clip's frame is its media producer's.
        EXPECT_EQ(FrameHash(node, params),
                  FrameHash(ML::CreateMediaNode(MediaSetup(moving, item)), media));
    }
}

TEST(ClipNodeTest, TimeTransformsMapBothWays)
{
    using ML::CreateRemapTimeTransform;
    const auto remap = [](std::vector<BE::CurveKey> inKeys)
    { return CreateRemapTimeTransform(BE::KeyframeCurve::Scalar(0, std::move(inKeys))); };
    // The case, its transform, a time, the time it maps to and that mapped back.
    const std::tuple<const char*, ML::TimeTransformRef, TickTime, TickTime, TickTime> cases[] = {
        {"remap rising", remap({Key(0, 0.08), Key(8, 0.4)}), Frames(2), Frames(4), Frames(2)},
        {"remap turning", remap({Key(0, 0), Key(4, 0.4), Key(8, 0)}), Frames(2), Frames(5),
         mt::kTime_Invalid},
        {"chain",
         ML::CreateMultiTimeTransform(
             {MF::CreateTimeTransform(2), remap({Key(0, 0), Key(8, 0.32)})}),
         Frames(2), Frames(4), Frames(2)},
        {"hold", ML::CreateHoldTimeTransform(Frames(3)), Frames(7), Frames(3), mt::kTime_Invalid},
    };
    // Worked cases: rising goes 0.08 to 0.4 over 8 frames, so frame 2 gives 0.16, expected as
    // Frames(4), and maps back to Frames(2). The chain first doubles frame 2 to frame 4, where 0
    // to 0.32 also gives 0.16. The turning curve reaches Frames(5) at both frame 2 and frame 6,
    // and the hold sends every time to Frames(3), so neither has a single inverse and
    // kTime_Invalid is expected.
    for (const auto& [name, transform, outer, inner, inverse] : cases)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(transform->Transform(outer), inner);
        EXPECT_EQ(transform->InverseTransform(inner), inverse);
    }
}

TEST(ClipNodeTest, ClipsOfOneMediaShareFramesAndEffectsChangeThemAndTheirFlags)
{
    const BE::MediaRef moving = Pattern("moving");
    const NodeRef first = ClipOver(Item(moving));
    BE::ClipSettings later;
    later.mInPoint = Frames(2);
    const NodeRef second = ClipOver(Item(moving, later));
    EXPECT_NE(first->GetNodeHash(), second->GetNodeHash());
    // Node hashes differ because the in points differ, but frame hashes follow the media frame
    // shown: first at clip frame 3 and second at clip frame 1 (in point 2) both show media frame
    // 3.
    EXPECT_EQ(FrameHash(first, AtFrame(3)), FrameHash(second, AtFrame(1)));
    EXPECT_NE(FrameHash(first, AtFrame(3)), FrameHash(second, AtFrame(3)));
    // An operator keeps the clip's flags but opacity; its own flags limit the rest.
    const auto effect = [](std::uint32_t inFlags)
    { return Seal(MakeMutable<FillEffectNode>(inFlags)); };
    const NodeRef effected = ClipWithEffects(Item(moving), {effect(76)});
    EXPECT_NE(FrameHash(effected, AtFrame(3)), FrameHash(first, AtFrame(3)));
    // One effect of flags 76 brings the clip from 85 to 84; adding a second effect of flags 12
    // brings it to 20.
    EXPECT_EQ(effected->GetRenderFlags(), 84u);
    EXPECT_EQ(ClipWithEffects(Item(moving), {effect(76), effect(12)})->GetRenderFlags(), 20u);
    // Re-timing clears flag 16 of the still; blending the frames sets flag 128.
    BE::ClipSettings blended;
    blended.mSpeed = 2;
    blended.mFrameBlend = true;
    // Bars media alone reports 93 (see MediaNodeTest); re-timing and blending give 93 - 16 + 128 =
    // 205.
    EXPECT_EQ(ClipOver(Item(Pattern("bars"), blended))->GetRenderFlags(), 205u);
}

TEST(ClipNodeTest, OperatorsRunOnTheFrameConformedToTheRequest)
{
    // A red 32x18 solid, smaller than the 64x36 request, so the conformed frame has clear margins
    // around it.
    const BE::TrackItemRef item = Item(Pattern("solid", "size=32x18&color=FF0000"));
    const auto effect = MakeMutable<FillEffectNode>(76u);
    const NodeRef node = ClipWithEffects(item, {Seal(effect)});
    const FrameRef frame = Render(node, AtFrame(1));
    EXPECT_TRUE(vrtest::IsFilledWith(frame, kFill));
    // The media, at its own size, sits centred in a clear frame of the request.
    const FrameRef given = effect->mMade->mGiven;
    ASSERT_TRUE(given);
    EXPECT_EQ(given->GetBounds(), QRT::ParamRect(0, 0, 64, 36));
    const auto alpha = [&](std::int32_t inX, std::int32_t inY)
    { return vrtest::PixelAt(*given, inX, inY)[3]; };
    // Centred in 64x36, the media covers x 16..47 and y 9..26; the samples sit just outside the
    // near corner, on each corner, and just outside the far corner.
    EXPECT_EQ((std::vector<int>{alpha(15, 9), alpha(16, 9), alpha(47, 26), alpha(48, 27)}),
              (std::vector<int>{0, 255, 255, 0}));

    auto& clip = dynamic_cast<RenderableNodeClipImpl&>(*node);
    QRT::InterfaceRef<ML::IRenderableNodeProducer> fixed;
    // With first argument 1 no producer comes back; with 0 the producer runs the fill operator
    // over the fixed 8x4 frame, which the fill check at the end proves.
    clip.GetProducerForOperatorsWithFixedInput(fixed, 1, 1, given, {}, 0);
    EXPECT_FALSE(fixed);
    clip.GetProducerForOperatorsWithFixedInput(fixed, 0, 1, vrtest::MakeFrame(8, 4), {}, 0);
    ASSERT_TRUE(fixed);
    FrameRef made;
    EXPECT_EQ(fixed->ProduceFrame({}, At({}), made), QRT::kResult_Success);
    EXPECT_TRUE(vrtest::IsFilledWith(made, kFill));
    QRT::Guid once, twice;
    fixed->GetFrameHash(once, {}, At({}));
    fixed->GetFrameHash(twice, {}, At({}));
    // Two calls with identical arguments give different hashes from the fixed-input producer.
    EXPECT_NE(once, twice);
}

// The motion values themselves are checked on pixels by the golden motion timeline.
TEST(ClipNodeTest, IntrinsicParametersOfAHoldWithFiltersAreTheMotionAtTheHoldTime)
{
    BE::TrackItemSettings sliding;
    // Position goes 0 to 64 over frames 0 to 8, so frame 2 sits a quarter of the way along.
    sliding.mMotion.mPosition = BE::KeyframeCurve::Point({}, {Key(0, 0), Key(8, 64)});
    BE::ClipSettings held;
    // Held at frame 2 with the second flag set, the case this test's name calls a hold with
    // filters.
    held.mFrameHold = {Frames(2), true, false};
    const auto recordAt = [](const NodeRef& inClip, double inFrame)
    {
        ML::MotionRecord record;
        EXPECT_EQ(QRT::InterfaceRef<ML::IRenderableNodeIntrinsicParameterProvider>(inClip)
                      ->GetIntrinsicParameters(Frames(inFrame), At({}), record),
                  QRT::kResult_Success);
        return record;
    };
    const BE::MediaRef media = Pattern("bars", "size=32x18");
    const ML::MotionRecord record = recordAt(ClipOver(Item(media, held, sliding)), 6);
    const ML::MotionRecord unheld = recordAt(ClipOver(Item(media, {}, sliding)), 2);
    // The clip at frame 6 is held at frame 2, so its motion must be the unheld clip's at frame 2.
    EXPECT_EQ(record.mPositionX, 0.75f);

    // Compares the whole records byte for byte, so every motion field, not only the position, must
    // match the unheld clip at the hold time.
    EXPECT_EQ(std::memcmp(&record, &unheld, sizeof record), 0);
}

} // namespace
} // namespace graphtest
