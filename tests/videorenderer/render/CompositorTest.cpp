// The compositor node, its producer and the compositing step, checked on the
// pixels of small BGRA frames: each row of a frame is written as one letter
// per pixel, R for red, B for blue, ? for anything else.

#include "ContractExpect.h"
#include "ML/CutlistRenderer.h"
#include "ML/IRenderableNodeIntrinsicParameterProvider.h"
#include "ML/IRenderableNodeOutputProducer.h"
#include "ML/RenderFlags.h"
#include "ML/RenderableNodeCompositorImpl.h"
#include "ML/RenderableNodes.h"
#include "MediaNodeTestSupport.h"
#include "QRT/Exception.h"
#include "TestFrames.h"
#include "TestNode.h"
#include "TestProducer.h"
#include "VF/SharedVideoFrameCache.h"
#include "render/VideoFrameCompositeUtilities.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace
{

using graphtest::BytesOf;
using graphtest::FrameHash;
using graphtest::NodeRef;
using graphtest::ProducerOf;
using graphtest::Render;
using graphtest::Ticks;
using mvxmediatypes::TickTime;
using vrtest::Bgra;
using vrtest::FrameRef;
using vrtest::PixelAt;

// Pixels are in B, G, R, A order: kRed has only red and alpha at 255, and kBlue only blue and
// alpha.
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kBlue{255, 0, 0, 255};
// This colour is passed to CreateSolidColorNode; its pixels read back as kRed, the letter R, in
// the tests below.
constexpr std::uint32_t kRedColor = 0xFFFF0000u;

// A layer answering its test producer, with per-time motion.
class LayerNode
    : public ML::RenderableNodeWithInterfaces<vrtest::TestNode,
                                              ML::IRenderableNodeIntrinsicParameterProvider>
{
public:
    // Returns the record stored for exactly inLayerTime and leaves ioRecord untouched at any other
    // time, so the caller's record stands. It always succeeds.
    QRT::Result GetIntrinsicParameters(TickTime inLayerTime, const ML::CutlistRenderParams&,
                                       ML::MotionRecord& ioRecord) const override
    {
        if (const auto found = mMotion.find(inLayerTime); found != mMotion.end())
            ioRecord = found->second;
        return QRT::kResult_Success;
    }

    // Records the width each read-ahead asks for, then prefetches as usual, so a test can check
    // the size the layer is read ahead at.
    void PrefetchSelf(const MF::TickTimeRange& inRange, const ML::CutlistRenderParams& inParams,
                      ML::RenderableNodePrefetchList& ioPrefetches) const override
    {
        mPrefetchWidth = inParams.mWidth;
        vrtest::TestNode::PrefetchSelf(inRange, inParams, ioPrefetches);
    }

    // This is the producer whose frames, counts, hashes and last request the tests inspect;
    // MakeLayer installs it as the node's producer.
    QRT::InterfaceRef<vrtest::TestProducer> mTest =
        QRT::Allocated<vrtest::TestProducer>::CreateInstance();
    std::map<TickTime, ML::MotionRecord> mMotion;
    // The field is mutable because PrefetchSelf is const, and it stays 0 until a read-ahead
    // happens.
    mutable std::uint32_t mPrefetchWidth = 0;
};

// A sealed layer whose frames are the request's size and format, filled with inColor.
QRT::InterfaceRef<LayerNode> MakeLayer(const Bgra& inColor,
                                       std::map<TickTime, ML::MotionRecord> inMotion = {})
{
    auto node = QRT::Allocated<LayerNode>::CreateInstance();
    node->mProducer = node->mTest;
    node->mTest->mFormat = mvxmediatypes::kPixelFormat_Invalid;
    node->mTest->mWidth = 0;
    // The paint callback fills each frame the producer makes. Tests may replace it after
    // MakeLayer, as long as they do so before rendering.
    node->mTest->mPaint = [inColor](MF::IVideoFrame& ioFrame) { vrtest::Fill(ioFrame, inColor); };
    node->mMotion = std::move(inMotion);
    // Sealing happens here, so the motion map must be set before this call.
    node->MakeImmutable();
    return node;
}

// One compositor input: the node, its start offset in ticks and its track index, both 0 by
// default.
struct LayerInput
{
    NodeRef mNode;
    std::int64_t mOffset = 0;
    std::uint32_t mTrack = 0;
};

// Adds each input as a track input in order, with the first at the bottom, then seals the
// compositor and returns it as a node.
NodeRef MakeCompositor(const std::vector<LayerInput>& inLayers)
{
    auto compositor = ML::RenderableNodeCompositorImpl::Create();
    for (const LayerInput& layer : inLayers)
        compositor->AddTrackInput(layer.mNode, Ticks(layer.mOffset), layer.mTrack);
    compositor->MakeImmutable();
    return compositor->GetSelfReference();
}

// "RRBB|RRBB|..." for a BGRA_4444_8u frame.
std::string Letters(const FrameRef& inFrame)
{
    // A null frame or any other format gives a fixed message instead, which fails every letter
    // comparison.
    if (!inFrame || inFrame->GetPixelFormat() != mvxmediatypes::kPixelFormat_BGRA_4444_8u)
        return "no BGRA frame";
    std::string letters;
    const QRT::ParamRect bounds = inFrame->GetBounds();
    // An 8x4 frame gives four groups of eight letters joined by '|', 35 characters in all.
    for (std::int32_t y = 0; y < bounds.Height(); ++y)
    {
        letters += y == 0 ? "" : "|";
        for (std::int32_t x = 0; x < bounds.Width(); ++x)
        {
            const Bgra pixel = PixelAt(*inFrame, x, y);
            letters += pixel == kRed ? 'R' : pixel == kBlue ? 'B' : '?';
        }
    }
    return letters;
}

class CompositorTest : public ::testing::Test
{
protected:
    void SetUp() override { VF::SharedVideoFrameCache::Clear(); }
    void TearDown() override { VF::SharedVideoFrameCache::Clear(); }

    ML::CutlistRenderParams mParams = vrtest::MakeParams(8, 4);
};

TEST(MotionRecordTest, EachComparisonReadsItsFields)
{
    using R = ML::MotionRecord;
    // Per field: 2 when both comparisons read it, 1 when only SameMotion does.
    const std::pair<std::size_t, int> fields[] = {
        {offsetof(R, mAnchorX), 2},          {offsetof(R, mAnchorY), 2},
        {offsetof(R, mPositionX), 2},        {offsetof(R, mPositionY), 2},
        {offsetof(R, mScaleX), 2},           {offsetof(R, mScaleY), 2},
        {offsetof(R, mRotation), 2},         {offsetof(R, mReserved1), 2},
        {offsetof(R, mReserved2), 0},        {offsetof(R, mReserved3), 2},
        {offsetof(R, mMediaPixelAspect), 0}, {offsetof(R, mMediaWidth), 2},
        {offsetof(R, mMediaHeight), 2},      {offsetof(R, mReserved4), 0},
        {offsetof(R, mBlendMode), 1},        {offsetof(R, mOpacity), 1},
    };
    for (const auto& [offset, reads] : fields)
    {
        SCOPED_TRACE(offset);
        R record;
        // Flips one bit in the fourth byte of the field in a default record, so only that field
        // differs from the identity record. A field marked 0 must therefore leave both comparisons
        // reporting a match.
        reinterpret_cast<unsigned char*>(&record)[offset + 3] ^= 0x08;
        EXPECT_EQ(ML::SameGeometry(record, ML::kIdentityMotionRecord), reads < 2);
        EXPECT_EQ(ML::SameMotion(record, ML::kIdentityMotionRecord), reads == 0);
    }
}

// The composite's flags are the bitwise AND of its inputs' flags, and 92 when there is no input:
// 93 & 84 = 84 and 92 & 1 = 0.
TEST_F(CompositorTest, FlagsAreTheInputsEmptyIsBlackAndAFailingLayerAborts)
{
    const struct
    {
        std::vector<std::uint32_t> mInputFlags;
        std::uint32_t mExpected;
    } cases[] = {{{}, 92}, {{92 | 1, 84}, 84}, {{84 | 8, 1}, 0}};
    for (const auto& testCase : cases)
    {
        std::vector<LayerInput> layers;
        for (const std::uint32_t flags : testCase.mInputFlags)
            layers.push_back({graphtest::MakeLeaf("Leaf", flags)});
        EXPECT_EQ(MakeCompositor(layers)->GetRenderFlags(), testCase.mExpected);
    }
    auto withEmptyInput = ML::RenderableNodeCompositorImpl::Create();
    // A null input is accepted when it is added, but sealing the compositor then throws.
    withEmptyInput->AddTrackInput({}, Ticks(0), 0);
    EXPECT_THROW(withEmptyInput->MakeImmutable(), QRT::NullInterfaceException);

    const NodeRef empty = MakeCompositor({});
    // With no layers the render is the renderer's black frame itself, and the hash is the black
    // frame's hash.
    EXPECT_EQ(Render(empty, mParams), ML::CutlistRenderer::GetBlackFrame(mParams));
    EXPECT_EQ(FrameHash(empty, mParams), ML::CutlistRenderer::GetBlackFrameHash(mParams));

    // A failing layer aborts the composite with its status; the layers above are not asked.
    const auto failing = MakeLayer(kBlue);
    failing->mTest->mFailure = vrtest::ProducerFailure::kStatus;
    const auto above = MakeLayer(kRed);
    const NodeRef compositor = MakeCompositor({{NodeRef(failing.Get())}, {NodeRef(above.Get())}});
    FrameRef frame;
    EXPECT_EQ(ProducerOf(compositor, mParams)->ProduceFrame(mParams.GetFrameTime(), mParams, frame),
              failing->mTest->mFailureStatus);
    // On failure no frame is returned, and the layer above was produced zero times.
    EXPECT_FALSE(frame);
    EXPECT_EQ(above->mTest->mProduceCount.load(), 0);
}

TEST_F(CompositorTest, FieldMotionIsDrawnInTwoPassesHashedInOrderAndOneFieldIsKept)
{
    // The layer starts 10 ticks late: field 1 (its tick 0) moves the half-size
    // layer left, field 2 (its tick 10) right.
    mParams.SetFrameTime(MF::FrameTime(Ticks(10), Ticks(20)));
    mParams.mFieldType = mvxmediatypes::kFieldType_UpperFirst;
    const ML::MotionRecord left{.mPositionX = 0.25f, .mScaleX = 0.5f, .mScaleY = 0.5f};
    const ML::MotionRecord right{.mPositionX = 0.75f, .mScaleX = 0.5f, .mScaleY = 0.5f};
    const auto top = MakeLayer(kBlue, {{Ticks(0), left}, {Ticks(10), right}});
    const NodeRef bottom = ML::CreateSolidColorNode(kRedColor);
    // The top sits on track 1 with a 10-tick offset over a solid red bottom, so its layer time is
    // the frame time minus 10.
    const NodeRef compositor = MakeCompositor({{bottom}, {NodeRef(top.Get()), 10, 1}});
    const struct
    {
        std::uint32_t mSingleField;
        std::uint32_t mQuality;
        mvxmediatypes::FieldType mFieldType;
        const char* mRows; // rows the case checks; '.' rows are not checked
    } cases[] = {
        {0, 0, mvxmediatypes::kFieldType_UpperFirst, "RRRRRRRR|RRRRBBBB|BBBBRRRR|RRRRRRRR"},
        {1, 3, mvxmediatypes::kFieldType_Progressive, "RRRRRRRR|........|BBBBRRRR|........"},
        {2, 3, mvxmediatypes::kFieldType_Progressive, "........|RRRRBBBB|........|RRRRRRRR"},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.mSingleField);
        mParams.mSingleField = testCase.mSingleField;
        mParams.mQuality = testCase.mQuality;
        const FrameRef frame = Render(compositor, mParams);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetFieldType(), testCase.mFieldType);
        std::string letters = Letters(frame);
        const std::string expected = testCase.mRows;
        // Rows marked '.' are masked in the result before the comparison, so only the listed rows
        // count.
        for (std::size_t index = 0; index < expected.size() && index < letters.size(); ++index)
            letters[index] = expected[index] == '.' ? '.' : letters[index];
        EXPECT_EQ(letters, expected);
    }

    // The exact runs: each layer's two records and frame hash, in layer time,
    // then the node hash and the request.
    const ML::MotionRecord identity;
    // mParams still holds the last case, single field 2 at quality 3, and both sides use it. The
    // bottom's two records are identity, and the top's are left and right as its map gives them.
    EXPECT_EQ(
        FrameHash(compositor, mParams),
        graphtest::HashOfRuns(
            {"RenderableNodeCompositorProducer", BytesOf(identity), BytesOf(identity),
             BytesOf(FrameHash(bottom, mParams)), BytesOf(left), BytesOf(right),
             BytesOf(top->mTest->mHash), BytesOf(compositor->GetNodeHash()),
             BytesOf(mParams.mPixelAspectRatio), BytesOf(mParams.mWidth), BytesOf(mParams.mHeight),
             BytesOf(mParams.mQuality), BytesOf(mParams.mSingleField),
             BytesOf(mParams.mSecondaryQuality), BytesOf(mParams.mPixelFormat)}));
    // The top was hashed at layer ticks 0 and 10, which are the field times 10 and 20 less its
    // offset.
    EXPECT_EQ(top->mTest->LastHashTime(), MF::FrameTime(Ticks(0), Ticks(10)));
}

TEST_F(CompositorTest, TrackIndexLimitKeepsTheTracksAtOrBelowIt)
{
    const auto blue = MakeLayer(kBlue);
    // Red sits on track 0 and a full-size blue layer on track 2, so the top-left pixel shows which
    // tracks were kept.
    const NodeRef compositor =
        MakeCompositor({{ML::CreateSolidColorNode(kRedColor), 0, 0}, {NodeRef(blue.Get()), 0, 2}});
    const struct
    {
        std::int64_t mLimit;
        char mExpected;
    } cases[] = {{-1, 'B'}, {1, 'R'}, {2, 'B'}};
    for (const auto& testCase : cases)
    {
        mParams.mCutlistParameter = testCase.mLimit;
        EXPECT_EQ(Letters(Render(compositor, mParams)).front(), testCase.mExpected)
            << testCase.mLimit;
    }
    // Inputs added without a track index break the pairing once a limit applies.
    auto unpaired = ML::RenderableNodeCompositorImpl::Create();
    unpaired->AddTrackInput(ML::CreateSolidColorNode(kRedColor), Ticks(0), 0);
    // This gives two inputs but only one track index, so the producer's contract check fails when
    // the producer is made.
    unpaired->AddInput(ML::CreateSolidColorNode(kRedColor), Ticks(0));
    unpaired->MakeImmutable();
    EXPECT_INPUT_CONTRACT(ProducerOf(unpaired->GetSelfReference(), mParams),
                          "mInputs.size() == mTrackIndices.size()");
}

TEST_F(CompositorTest, IdentityLayerPassesThroughAndEmptyContentKeepsTheLower)
{
    const auto layer = MakeLayer(kBlue);
    const MF::IVideoFrame* painted = nullptr;
    // The replaced paint records the frame the producer made, without filling it.
    layer->mTest->mPaint = [&](MF::IVideoFrame& ioFrame) { painted = &ioFrame; };
    // A lone layer with identity motion comes back as the very frame its producer made.
    EXPECT_EQ(Render(MakeCompositor({{NodeRef(layer.Get())}}), mParams).Get(), painted);
    // A faded layer alone keeps its opacity (over nothing, its alpha is halved).
    ML::MotionRecord faded;
    faded.mOpacity = 0.5f;
    const auto alone = MakeLayer(kBlue, {{mParams.GetFirstFieldTime(), faded}});
    const FrameRef halved = Render(MakeCompositor({{NodeRef(alone.Get())}}), mParams);
    // Alpha 255 at half opacity gives about 128; one code of rounding is allowed.
    EXPECT_NEAR(PixelAt(*halved, 3, 2)[3], 128, 1);

    const FrameRef frame = vrtest::MakeFrame(8, 4);
    // Identity motion returns the input frame object itself.
    EXPECT_EQ(ML::ApplyMotion(frame, ML::kIdentityMotionRecord, ML::kIdentityMotionRecord, mParams),
              frame);
    // Opacity and blend mode do not count for a layer alone; geometry does.
    EXPECT_EQ(ML::ApplyMotion(frame, faded, faded, mParams), frame);
    const ML::MotionRecord shifted{.mPositionX = 0.4f};
    EXPECT_NE(ML::ApplyMotion(frame, shifted, shifted, mParams), frame);

    const FrameRef lower = vrtest::MakeFrame(8, 4);
    // The lower frame is marked shared; when the layer has no content, the composite returns that
    // same lower frame.
    lower->MarkShared(1);
    const FrameRef nothing =
        VF::CreateVideoFrame(mvxmediatypes::kPixelFormat_BGRA_4444_8u, 8, 4,
                             mvxmediatypes::kPixelAspectRatio_Square, true, true);
    EXPECT_EQ(ML::CompositeLayer(nothing, faded, faded, lower, mParams), lower);
    // A null layer frame breaks the inFrame contract.
    EXPECT_INPUT_CONTRACT(ML::CompositeLayer({}, faded, faded, lower, mParams), "inFrame");
    // A 4x4 lower frame does not conform to the 8x4 request, so the conformance contract fails.
    EXPECT_INPUT_CONTRACT(ML::CompositeLayer(frame, faded, faded, vrtest::MakeFrame(4, 4), mParams),
                          "!inLowerFrame || FrameAlreadyConformsToOutput(inLowerFrame, "
                          "inRenderParams)");
}

// At quality 5 the stack's output frame blends its last 8-bit layer into an 8-bit copy of
// the 8-bit layers below (linear light, row by row): it comes in the requested format and
// matches the float route, conformed, within a code. ProduceFrame keeps the float route.
TEST_F(CompositorTest, OutputFrameAtBestQualityBlendsTheLastLayerInEightBit)
{
    mParams.mQuality = mvxmediatypes::kRenderQuality_Max;
    // The blue inset at 60 % opacity over red makes pixels whose channels lie between 0 and 255.
    const ML::MotionRecord inset{
        .mPositionX = 0.3f, .mScaleX = 0.5f, .mScaleY = 0.5f, .mOpacity = 0.6f};
    const auto top = MakeLayer(kBlue, {{mParams.GetFirstFieldTime(), inset}});
    const auto bottom = MakeLayer(kRed);
    const auto producer =
        ProducerOf(MakeCompositor({{NodeRef(bottom.Get())}, {NodeRef(top.Get())}}), mParams);
    FrameRef general, output;
    ASSERT_EQ(producer->ProduceFrame(mParams.GetFrameTime(), mParams, general),
              QRT::kResult_Success);
    // ProduceFrame returns the float linear frame, not the 8-bit one.
    EXPECT_EQ(general->GetPixelFormat(), mvxmediatypes::kPixelFormat_BGRP_4444_32f_Linear);
    ASSERT_EQ(QRT::QueryRef<ML::IRenderableNodeOutputProducer>(producer)->ProduceOutputFrame(
                  mParams.GetFrameTime(), mParams, output),
              QRT::kResult_Success);
    ASSERT_EQ(output->GetPixelFormat(), mvxmediatypes::kPixelFormat_BGRA_4444_8u);
    // The float result, conformed to the requested format, is the reference that the 8-bit output
    // must match within one code per channel.
    const FrameRef conformed = ML::CutlistRenderer::ConformFrameToOutput(
        general, mParams, mParams.mPixelFormat, {mParams.mPixelFormat});
    int blended = 0;
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
            {
                const int want = PixelAt(*conformed, x, y)[c];
                EXPECT_NEAR(PixelAt(*output, x, y)[c], want, 1) << x << "," << y << " " << c;
                // Counts blue-channel values strictly between 0 and 255 in the reference, i.e.
                // places where the inset was actually blended.
                blended += c == 0 && want != 0 && want != 255;
            }
    // At least one blended value must exist, so the comparison covers real blending and not only
    // pure red or blue.
    EXPECT_GT(blended, 0);
}

// A layer drawn at half size or less is rendered, read ahead and hashed at half
// size, and drawn at twice the scale: the picture is the full route's.
TEST_F(CompositorTest, ALayerDrawnAtHalfSizeOrLessIsRenderedAtHalfSize)
{
    mParams.mQuality = mvxmediatypes::kRenderQuality_High;
    const ML::MotionRecord half{.mScaleX = 0.5f, .mScaleY = 0.5f};
    // The expected width of the top's render is 4 when the layer is drawn at half size or less,
    // progressive, at high or max quality. It is 8 when the layer is wider than half, rotated,
    // draft or interlaced.
    const struct
    {
        const char* mName;
        ML::MotionRecord mMotion;
        std::uint32_t mQuality;
        std::uint32_t mFieldType;
        std::uint32_t mExpectedWidth;
    } cases[] = {
        {"half", half, mvxmediatypes::kRenderQuality_High, 0, 4},
        {"less than half",
         {.mScaleX = 0.3f, .mScaleY = 0.5f},
         mvxmediatypes::kRenderQuality_Max,
         0,
         4},
        {"wider than half",
         {.mScaleX = 0.6f, .mScaleY = 0.5f},
         mvxmediatypes::kRenderQuality_High,
         0,
         8},
        {"rotated",
         {.mScaleX = 0.5f, .mScaleY = 0.5f, .mRotation = 90.0},
         mvxmediatypes::kRenderQuality_High,
         0,
         8},
        {"draft", half, mvxmediatypes::kRenderQuality_Low, 0, 8},
        {"interlaced", half, mvxmediatypes::kRenderQuality_High,
         mvxmediatypes::kFieldType_UpperFirst, 8},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.mName);
        ML::CutlistRenderParams params = mParams;
        params.mQuality = testCase.mQuality;
        params.mFieldType = testCase.mFieldType;
        const auto top = MakeLayer(kBlue, {{params.GetFirstFieldTime(), testCase.mMotion},
                                           {params.GetSecondFieldTime(), testCase.mMotion}});
        const NodeRef compositor =
            MakeCompositor({{ML::CreateSolidColorNode(kRedColor)}, {NodeRef(top.Get())}});
        const FrameRef frame = Render(compositor, params);
        ASSERT_TRUE(frame);
        // The producer's last request has width w, height w / 2 and horizontal scale w / 8: 4, 2
        // and 0.5 at half size, or 8, 4 and 1 at full size.
        const ML::CutlistRenderParams asked = top->mTest->LastParams();
        EXPECT_EQ(asked.mWidth, testCase.mExpectedWidth);
        EXPECT_EQ(asked.mHeight, testCase.mExpectedWidth / 2);
        EXPECT_EQ(asked.mHorizontalScale, testCase.mExpectedWidth / 8.0);
        // The read-ahead through the compositor must ask the top for the same width as the render
        // did.
        ML::RenderableNodePrefetchList prefetches;
        QRT::QueryRef<ML::IRenderableNodePrefetchProvider>(compositor)
            ->Prefetch({params.GetFirstFieldTime(), params.GetSecondFieldTime()}, params,
                       prefetches);
        EXPECT_EQ(top->mPrefetchWidth, testCase.mExpectedWidth);
    }
    // Blue at half scale over red covers the middle 4x2 pixels, as the full
    // size route draws it.
    const auto top = MakeLayer(kBlue, {{mParams.GetFirstFieldTime(), half}});
    const NodeRef compositor =
        MakeCompositor({{ML::CreateSolidColorNode(kRedColor)}, {NodeRef(top.Get())}});
    // The 4x2 blue block lands in columns 2 to 5 of rows 1 and 2.
    EXPECT_EQ(Letters(Render(compositor, mParams)), "RRRRRRRR|RRBBBBRR|RRBBBBRR|RRRRRRRR");
}

// Layers their producers know to be opaque are drawn through premultiplied
// rows; the picture is the one drawn through straight rows.
TEST_F(CompositorTest, KnownOpaqueLayersDrawAsTheirStraightPictures)
{
    const ML::MotionRecord moved{.mPositionX = 0.45f, .mScaleX = 0.7f, .mScaleY = 0.8f};
    const auto render = [&](bool inMarked)
    {
        // Paints opaque colours derived from the seed and each pixel's position; inMarked alone
        // decides whether the frame is also marked as known opaque.
        const auto paint = [inMarked](int inSeed)
        {
            return [inMarked, inSeed](MF::IVideoFrame& ioFrame)
            {
                const QRT::ParamRect bounds = ioFrame.GetBounds();
                for (std::int32_t y = 0; y < bounds.Height(); ++y)
                    for (std::int32_t x = 0; x < bounds.Width(); ++x)
                    {
                        auto* pixel = static_cast<std::uint8_t*>(ioFrame.GetWritableBaseAddress()) +
                                      y * ioFrame.GetRowBytes() + 4 * x;
                        for (int c = 0; c < 3; ++c)
                            pixel[c] =
                                static_cast<std::uint8_t>(inSeed * (x + 3 * y + 5 * c) % 251);
                        pixel[3] = 255;
                    }
                if (inMarked)
                    ioFrame.MarkAlphaOpaque();
            };
        };
        const auto bottom = MakeLayer(kRed);
        const auto top = MakeLayer(kBlue, {{mParams.GetFirstFieldTime(), moved}});
        bottom->mTest->mPaint = paint(37);
        top->mTest->mPaint = paint(53);
        // Each render starts from an empty shared cache.
        VF::SharedVideoFrameCache::Clear();
        return Render(MakeCompositor({{NodeRef(bottom.Get())}, {NodeRef(top.Get())}}), mParams);
    };
    // The same layers are rendered once without and once with the opaque mark.
    const FrameRef straight = render(false), premultiplied = render(true);
    ASSERT_TRUE(straight && premultiplied);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(PixelAt(*premultiplied, x, y)[c], PixelAt(*straight, x, y)[c], 1)
                    << x << "," << y << " " << c;
    // Two opaque layers give a result that is itself marked as known opaque.
    EXPECT_TRUE(premultiplied->IsAlphaKnownOpaque());
}

// A layer drawn alone into recycled frame memory leaves transparent black around it: its
// draw clears what it does not cover, at every quality.
TEST_F(CompositorTest, LayerAloneInRecycledMemoryIsTransparentAroundIt)
{
    const ML::MotionRecord inset{.mScaleX = 0.5f, .mScaleY = 0.5f};
    const auto layer = MakeLayer(kBlue, {{mParams.GetFirstFieldTime(), inset}});
    const NodeRef compositor = MakeCompositor({{NodeRef(layer.Get())}});
    for (const std::uint32_t quality : {4u, 5u})
    {
        SCOPED_TRACE(quality);
        mParams.mQuality = quality;
        VF::SharedVideoFrameCache::Clear();
        // Frames of both formats that leave non-zero bytes in the pool.
        std::vector<FrameRef> used;
        // Four frames of each format are filled with 0x5A and then released, leaving non-zero
        // memory for the render to recycle.
        for (int copy = 0; copy < 4; ++copy)
            for (const auto format : {mvxmediatypes::kPixelFormat_BGRA_4444_8u,
                                      mvxmediatypes::kPixelFormat_BGRP_4444_32f_Linear})
            {
                used.push_back(
                    VF::CreateVideoFrame(format, 8, 4, mParams.mPixelAspectRatio, false, false));
                std::memset(used.back()->GetWritableBaseAddress(), 0x5A,
                            static_cast<std::size_t>(used.back()->GetRowBytes()) * 4);
            }
        used.clear();
        // The result is conformed to the requested 8-bit format, whichever route the quality took.
        const FrameRef frame = ML::CutlistRenderer::ConformFrameToOutput(
            Render(compositor, mParams), mParams, mParams.mPixelFormat, {mParams.mPixelFormat});
        ASSERT_TRUE(frame);
        // The half-size layer covers the middle 4x2 block; the rest is neither red nor blue.
        EXPECT_EQ(Letters(frame), "????????|??BBBB??|??BBBB??|????????");
        // Around the layer the alpha must be 0, not the 0x5A left in the pool.
        for (const std::int32_t x : {0, 1, 6, 7})
            EXPECT_EQ(PixelAt(*frame, x, 1)[3], 0) << x;
        EXPECT_EQ(PixelAt(*frame, 3, 0)[3], 0);
    }
}

TEST_F(CompositorTest, StillRangesAreTheShiftedUnionAndSmartTimesNeedOneInput)
{
    const auto first = graphtest::MakeMutable<graphtest::ScriptedProviderNode>("Still", 0);
    // The first input is still over [100, 200) and has a smart time at 120; placed at offset 50,
    // both shift by 50.
    first->mStillRanges = {graphtest::Range(100, 200)};
    first->mSmartTimes = {Ticks(120)};
    const auto second = graphtest::MakeMutable<graphtest::ScriptedProviderNode>("Still", 0);
    second->mStillRanges = {graphtest::Range(0, 30)};
    const NodeRef one = MakeCompositor({{graphtest::Seal(first), 50}});
    const NodeRef two = MakeCompositor({{NodeRef(first.Get()), 50}, {graphtest::Seal(second), 0}});
    const auto provider = [](const NodeRef& inNode)
    { return QRT::QueryRef<ML::IRenderableNodeProducerProvider>(inNode); };

    MF::TickTimeRangeList ranges;
    provider(two)->GetStillRanges(Ticks(0), Ticks(1000), ranges);
    // The union holds each input's ranges shifted by its offset: [150, 250) from the first and [0,
    // 30) from the second.
    EXPECT_EQ(ranges, (MF::TickTimeRangeList{graphtest::Range(150, 250), graphtest::Range(0, 30)}));
    // The question to the first input is shifted back into its own time: [0, 1000) less 50.
    EXPECT_EQ(first->mStillQuestions.back(), graphtest::Range(-50, 950));

    std::set<TickTime> times;
    provider(two)->GetSmartRenderTimes(Ticks(0), Ticks(1000), mParams.mFrameRate, false, times);
    // With two inputs no smart times are given.
    EXPECT_TRUE(times.empty());
    provider(one)->GetSmartRenderTimes(Ticks(0), Ticks(1000), mParams.mFrameRate, false, times);
    // With one input the smart times are shifted too: 120 + 50 = 170.
    EXPECT_EQ(times, (std::set<TickTime>{Ticks(170)}));
    EXPECT_EQ(first->mSmartQuestions.back(), graphtest::Range(-50, 950));
}

TEST_F(CompositorTest, OffsetCompositeClipsAtEveryEdgeAndGrowsTheVisibleContent)
{
    // Transparent but for its bottom-right pixel, so that a misplaced start shows.
    const FrameRef source = vrtest::MakeFrame(2, 2);
    // Row 1 starts GetRowBytes() bytes in, and pixel 1 of it 4 bytes further on, which is the
    // source's bottom-right pixel.
    std::copy(kBlue.begin(), kBlue.end(),
              static_cast<std::uint8_t*>(source->GetWritableBaseAddress()) + source->GetRowBytes() +
                  4);
    // Each case places the 2x2 source at an offset in a 4x4 red frame. mCovered is the part the
    // source lands on, clipped to the edges and empty when the source falls outside: offset (1, 1)
    // covers {1, 1, 3, 3}, while at (3, 2) the blue pixel falls past the right edge.
    const struct
    {
        std::int32_t mX, mY;
        QRT::ParamRect mCovered;
    } cases[] = {
        {1, 1, {1, 1, 3, 3}}, {-1, -1, {0, 0, 1, 1}}, {2, 2, {2, 2, 4, 4}},
        {3, 2, {3, 2, 4, 4}}, {-1, 3, {0, 3, 1, 4}},  {4, 0, {}},
        {0, -2, {}},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testing::Message() << testCase.mX << "," << testCase.mY);
        const FrameRef destination =
            VF::CreateVideoFrame(mvxmediatypes::kPixelFormat_BGRA_4444_8u, 4, 4,
                                 mvxmediatypes::kPixelAspectRatio_Square, true, true);
        vrtest::Fill(*destination, kRed);
        ASSERT_EQ(ML::CompositeFrameAtOffset(source, destination, testCase.mX, testCase.mY),
                  QRT::kResult_Success);
        std::string expected;
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 4; ++x)
                expected += std::string(y > 0 && x == 0 ? "|" : "") +
                            (x == testCase.mX + 1 && y == testCase.mY + 1 ? 'B' : 'R');
        EXPECT_EQ(Letters(destination), expected);
        // The destination's visible content grows to the covered rect.
        EXPECT_EQ(destination->GetVisibleContentRect(), testCase.mCovered);
    }
    // A null source frame breaks the contract.
    EXPECT_INPUT_CONTRACT(ML::CompositeFrameAtOffset({}, source, 0, 0), "inSourceFrame != NULL");
}

} // namespace
