// The bottom layer of a composite read as its media's 4:2:0 planes and
// converted straight into the composite: which stacks read it so, that the
// read-ahead asks for the same frames, and that the picture is the one drawn
// over the source's own BGRA frame.

#include "FX/EffectCatalogue.h"
#include "ML/IRenderableNodeIntrinsicParameterProvider.h"
#include "ML/IRenderableNodeOutputProducer.h"
#include "ML/RenderableNodeCompositorImpl.h"
#include "ML/RenderableNodes.h"
#include "MediaNodeTestSupport.h"
#include "QRT/Allocated.h"
#include "VF/SharedVideoFrameCache.h"
#include "VF/VideoFrameManipulators.h"
#include "graph/IRenderableNodeYUV420Planes.h"
#include "graph/RenderableNodeEffectImpl.h"
#include "render/VideoFrameCompositeUtilities.h"

#include <filesystem>
#include <fstream>

namespace graphtest
{
namespace
{

// A Y4M file of two frames of varied codes in inChroma sampling, removed with
// the object.
class Y4MFile
{
public:
    // The path depends only on the size and sampling: 64x36 in 4:2:0 gives
    // bottom-planes-64x36-420.y4m in the temporary directory.
    Y4MFile(std::uint32_t inWidth, std::uint32_t inHeight, const std::string& inChroma = "420")
        : mPath((std::filesystem::temp_directory_path() /
                 ("bottom-planes-" + std::to_string(inWidth) + "x" + std::to_string(inHeight) +
                  "-" + inChroma + ".y4m"))
                    .string())
    {
        // This is the byte count of each chroma plane. For 4:4:4 it is the full picture, and
        // otherwise each side is halved and rounded down: 64x36 gives 2304 for 4:4:4 and 32 * 18 =
        // 576 for 4:2:0.
        const std::uint32_t chroma =
            inChroma == "444" ? inWidth * inHeight : (inWidth / 2) * (inHeight / 2);
        std::ofstream file(mPath, std::ios::binary);
        // The Y4M stream header gives the size, 25 frames per second, progressive, square pixels
        // and the chroma sampling, e.g. C420.
        file << "YUV4MPEG2 W" << inWidth << " H" << inHeight << " F25:1 Ip A1:1 C" << inChroma
             << "\n";
        for (std::uint32_t frame = 0; frame < 2; ++frame)
        {
            file << "FRAME\n";
            // Each frame is one luma plane followed by two chroma planes, 2304 + 2 * 576 = 3456
            // bytes for 64x36 4:2:0. Every byte is below 251 and depends on its index, its row and
            // the frame number, so the two frames differ.
            for (std::uint32_t i = 0; i < inWidth * inHeight + 2 * chroma; ++i)
                file.put(static_cast<char>((i * 37 + i / inWidth * 11 + frame * 53) % 251));
        }
    }
    // The file is deleted with the object, so the media it backs can only be read while this
    // Y4MFile lives.
    ~Y4MFile() { std::filesystem::remove(mPath); }
    Y4MFile(const Y4MFile&) = delete;
    Y4MFile& operator=(const Y4MFile&) = delete;

    // Each call makes a new file media object for the path; nothing is read until a render asks
    // for frames.
    BE::MediaRef Media() const
    {
        BE::MediaSettings settings;
        settings.mKind = BE::MediaKind::kFile;
        settings.mLocation = mPath;
        return MakeMedia(settings);
    }

private:
    std::string mPath;
};

// Exposes the parameters each input is read ahead with.
class Compositor : public ML::RenderableNodeCompositorImpl
{
public:
    using ML::RenderableNodeCompositorImpl::GetInputPrefetchParams;
};

// Each layer goes on its own track, numbered by its position and with no time offset, so
// inLayers.front() is the bottom layer.
QRT::InterfaceRef<Compositor> MakeCompositor(const std::vector<NodeRef>& inLayers)
{
    auto compositor = QRT::Allocated<Compositor>::CreateInstance();
    for (std::size_t track = 0; track < inLayers.size(); ++track)
        compositor->AddTrackInput(inLayers[track], Ticks(0), static_cast<std::uint32_t>(track));
    compositor->MakeImmutable();
    return compositor;
}

// Builds a clip over the item's media node that carries one ProcAmp effect at 25 fps. A failed
// creation is reported with its error, but the clip is still built.
NodeRef ClipWithEffect(const BE::TrackItemRef& inItem)
{
    BE::EffectSettings settings;
    settings.mMatchName = std::string(FX::kMatch_ProcAmp);
    const FX::EffectMade made = FX::CreateEffect(settings, std::nullopt);
    EXPECT_TRUE(made.mEffect) << made.mError;
    return ML::CreateClipNode(
        {.mTrackItem = inItem,
         .mInput = ML::CreateMediaNode(MediaSetup(inItem->GetMedia(), inItem)),
         .mOperators = {ML::CreateEffectNode({made.mEffect, mt::kFrameRate_Video25, "V1", {}})}});
}

// A layer that moves and shrinks to 60 % (drawn at its own size): what the
// bottom layer is drawn under.
NodeRef MovingLayer(const BE::MediaRef& inMedia)
{
    // Builds a point key at inFrames frames. The two keys move the layer from (-9, 4) at frame 0
    // to (9, -4) at frame 9.
    const auto key = [](double inFrames, double inX, double inY)
    {
        BE::CurveKey made;
        made.mTime = Frames(inFrames);
        made.mValue = {inX, inY};
        return made;
    };
    BE::TrackItemSettings moving;
    moving.mMotion.mPosition = BE::KeyframeCurve::Point({}, {key(0, -9, 4), key(9, 9, -4)});
    moving.mMotion.mScale = BE::KeyframeCurve::Scalar(60.0);
    return ClipOver(Item(inMedia, {}, moving));
}

// The shared frame cache is cleared before and after each test, so no test is served frames made
// by another.
class BottomLayerPlanesTest : public ::testing::Test
{
protected:
    void SetUp() override { VF::SharedVideoFrameCache::Clear(); }
    void TearDown() override { VF::SharedVideoFrameCache::Clear(); }

    // Every render here is at frame 1 with the given quality; callers change the field type or
    // frame time on the returned copy.
    ML::CutlistRenderParams Params(std::uint32_t inQuality) const
    {
        ML::CutlistRenderParams params = AtFrame(1);
        params.mQuality = inQuality;
        return params;
    }

    // Two 64x36 4:2:0 files are made: one for the bottom layer and one for the moving top layer in
    // the pixel test.
    const Y4MFile mFile{64, 36};
    const Y4MFile mTopFile{64, 36};
};

TEST_F(BottomLayerPlanesTest, OnlyAPlainBottomLayerUnderOthersIsReadAsPlanes)
{
    const Y4MFile smaller(32, 18), full444(64, 36, "444");
    const BE::MediaRef media = mFile.Media();
    const NodeRef top = MovingLayer(Pattern("moving"));
    BE::TrackItemSettings moved;
    moved.mMotion.mPosition = BE::KeyframeCurve::Point({2.0, 0.0});
    BE::TrackItemSettings faded;
    faded.mOpacity = BE::KeyframeCurve::Scalar(50.0);
    BE::ClipSettings inverted;
    inverted.mAlpha.mInvert = true;
    const NodeRef plain = ClipOver(Item(media));
    constexpr mt::FieldType kProgressive = mt::kFieldType_Progressive;
    // Each case gives the bottom layer, the quality, the field type, whether the bottom should be
    // read as planes, and whether it is composited alone. Planes are expected only for an unmoved,
    // unfaded, effect-free 4:2:0 file clip under another layer, in a progressive picture at
    // quality 3 to 5.
    const struct
    {
        const char* mName;
        NodeRef mBottom;
        std::uint32_t mQuality;
        mt::FieldType mField;
        bool mPlanes;
        bool mAlone = false;
    } cases[] = {
        {"under a moving layer", plain, 4, kProgressive, true},
        {"at quality 3", plain, 3, kProgressive, true},
        {"at quality 5", plain, 5, kProgressive, true},
        {"draft", plain, 2, kProgressive, false},
        {"alone", plain, 4, kProgressive, false, true},
        {"interlaced picture", plain, 4, mt::kFieldType_UpperFirst, false},
        {"moved", ClipOver(Item(media, {}, moved)), 4, kProgressive, false},
        {"faded", ClipOver(Item(media, {}, faded)), 4, kProgressive, false},
        {"alpha inverted", ClipOver(Item(media, inverted)), 4, kProgressive, false},
        {"with an effect", ClipWithEffect(Item(media)), 4, kProgressive, false},
        {"smaller media at its own size", ClipOver(Item(smaller.Media())), 4, kProgressive, true},
        {"4:4:4 media", ClipOver(Item(full444.Media())), 4, kProgressive, false},
        {"generated media", ClipOver(Item(Pattern("moving"))), 4, kProgressive, false},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.mName);
        // The moving top layer is added above unless the case is alone, so a lone bottom is
        // checked as the only layer.
        std::vector<NodeRef> layers{testCase.mBottom};
        if (!testCase.mAlone)
            layers.push_back(top);
        const auto compositor = MakeCompositor(layers);
        ML::CutlistRenderParams params = Params(testCase.mQuality);
        // The field type is set per case; an upper-first picture is expected to turn planes off.
        params.mFieldType = static_cast<std::uint32_t>(testCase.mField);
        const auto producer = ProducerOf(compositor->GetSelfReference(), params);
        ASSERT_TRUE(producer);
        // The producer's layer list is read directly: its first entry is the bottom, and its flag
        // tells whether that layer is read as planes.
        const auto& made = static_cast<const ML::CompositorProducer&>(*producer).GetLayers();
        ASSERT_EQ(made.size(), layers.size());
        EXPECT_EQ(made.front().mYUV420Planes, testCase.mPlanes);
        const mt::PixelFormat wanted =
            testCase.mPlanes ? mt::kPixelFormat_YUV_420_8u_Planar : mt::kPixelFormat_BGRA_4444_8u;
        // The read-ahead range spans the request's two field times.
        const MF::TickTimeRange range{params.GetFirstFieldTime(), params.GetSecondFieldTime()};
        // The bottom's read-ahead format must follow the render route: planar 4:2:0 when planes
        // are read, BGRA otherwise. The top is always read ahead as BGRA.
        EXPECT_EQ(compositor->GetInputPrefetchParams(layers.front(), range, params).mPixelFormat,
                  wanted);
        EXPECT_EQ(compositor->GetInputPrefetchParams(top, range, params).mPixelFormat,
                  mt::kPixelFormat_BGRA_4444_8u);
        // Every case must still render, whether it takes the planar route or not.
        EXPECT_TRUE(Render(compositor->GetSelfReference(), params));
    }
}

// The layers above are drawn into the converted planes exactly as they are
// drawn over a copy of the source's BGRA frame.
TEST_F(BottomLayerPlanesTest, TheCompositeIsTheOneDrawnOverTheSourcesFrame)
{
    const NodeRef bottom = ClipOver(Item(mFile.Media()));
    const NodeRef top = MovingLayer(mTopFile.Media());
    const auto compositor = MakeCompositor({bottom, top});
    // Every quality that reads planes is tried at frames 0 and 1, so both frames of the file are
    // compared.
    for (const std::uint32_t quality : {3u, 4u, 5u})
        for (const double frame : {0.0, 1.0})
        {
            SCOPED_TRACE(testing::Message() << "quality " << quality << ", frame " << frame);
            // Each pass starts from an empty shared cache, so frames from an earlier quality or
            // frame are not reused.
            VF::SharedVideoFrameCache::Clear();
            ML::CutlistRenderParams params = Params(quality);
            params.SetFrameTime(MF::FrameTime(Frames(frame)));
            const FrameRef composite = Render(compositor->GetSelfReference(), params);
            // The top layer's motion at both field times is fetched as the compositor would ask
            // for it, and it feeds the reference composite below.
            ML::MotionRecord first, second;
            const auto motion = QRT::QueryRef<ML::IRenderableNodeIntrinsicParameterProvider>(top);
            ASSERT_EQ(motion->GetIntrinsicParameters(params.GetFirstFieldTime(), params, first),
                      QRT::kResult_Success);
            ASSERT_EQ(motion->GetIntrinsicParameters(params.GetSecondFieldTime(), params, second),
                      QRT::kResult_Success);
            // The bottom rendered alone gives the source's own BGRA frame. The composite built
            // from planes must equal the top drawn over that frame.
            const FrameRef sourceFrame = Render(bottom, params);
            ASSERT_TRUE(sourceFrame);
            EXPECT_TRUE(sourceFrame->IsShared());
            const FrameRef topFrame = Render(top, params);
            EXPECT_TRUE(SamePixels(
                composite, ML::CompositeLayer(topFrame, first, second, sourceFrame, params)));
            // For the output, quality 5 draws the last layer into the 8-bit
            // picture below in linear light.
            if (quality < 5)
                continue;
            FrameRef output;
            ASSERT_EQ(QRT::QueryRef<ML::IRenderableNodeOutputProducer>(
                          ProducerOf(compositor->GetSelfReference(), params))
                          ->ProduceOutputFrame(params.GetFrameTime(), params, output),
                      QRT::kResult_Success);
            // The 8-bit reference route only applies if these frames take it, so that is asserted
            // before the output is compared.
            ASSERT_TRUE(ML::CompositesOntoEightBit(topFrame, sourceFrame, params));
            EXPECT_TRUE(SamePixels(output, ML::CompositeLayerOntoEightBit(topFrame, first, second,
                                                                          sourceFrame, params)));
        }
}

// The planes converted with the matrix the node answers are the source's own
// BGRA frame, on both sides of the matrices' row limit.
TEST_F(BottomLayerPlanesTest, ConvertedPlanesAreTheSourcesBGRAFrame)
{
    // The 64x36 clip is expected to answer the 601 matrix and the 16x720 clip not to, one on each
    // side of the row limit.
    const struct
    {
        std::int32_t mWidth, mHeight;
        bool mMatrix601;
    } cases[] = {{64, 36, true}, {16, 720, false}};
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.mHeight);
        const auto width = static_cast<std::uint32_t>(testCase.mWidth);
        const auto height = static_cast<std::uint32_t>(testCase.mHeight);
        const Y4MFile file(width, height);
        // The sequence matches the media size, so the clip is drawn at the source's own size.
        const BE::SequenceSettings sequence{mt::kFrameRate_Video25, testCase.mWidth,
                                            testCase.mHeight, mt::kPixelAspectRatio_Square,
                                            mt::kFieldType_Progressive};
        const NodeRef clip = ClipOver(Item(file.Media()), sequence);
        ML::CutlistRenderParams params =
            vrtest::MakeParams(width, height, MF::FrameTime(Frames(1)));
        params.mQuality = 4;
        // The flag starts as the opposite of the expected answer, so the check below proves that
        // DeliversYUV420Planes wrote it.
        bool matrix601 = !testCase.mMatrix601;
        const auto planes = QRT::QueryRef<ML::IRenderableNodeYUV420Planes>(clip);
        ASSERT_TRUE(planes && planes->DeliversYUV420Planes(params, matrix601));
        EXPECT_EQ(matrix601, testCase.mMatrix601);
        // The same request asking for planar 4:2:0 makes the clip deliver the planes themselves.
        ML::CutlistRenderParams planar = params;
        planar.mPixelFormat = mt::kPixelFormat_YUV_420_8u_Planar;
        const FrameRef read = Render(clip, planar);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->GetPixelFormat(), mt::kPixelFormat_YUV_420_8u_Planar);
        FrameRef converted;
        // Converting the planes with the answered matrix must give exactly the BGRA frame the clip
        // renders for the plain request, and that frame must be fully opaque.
        ASSERT_EQ(VF::VideoFrameManipulators::ConvertYUV420PlanesToBGRA(read, matrix601, converted),
                  QRT::kResult_Success);
        EXPECT_TRUE(converted->IsAlphaKnownOpaque());
        const FrameRef own = Render(clip, params);
        EXPECT_TRUE(SamePixels(converted, own));
        // The output starts non-null, so the null result shows that the conversion clears its
        // output when given a BGRA frame instead of planes.
        FrameRef none = own;
        EXPECT_EQ(VF::VideoFrameManipulators::ConvertYUV420PlanesToBGRA(own, matrix601, none),
                  VF::kResult_UnsupportedPixelFormat);
        EXPECT_FALSE(none);
        // Not the source's own size: the scaler answers, so no planes.
        ML::CutlistRenderParams reduced = params;
        // At half scale in both directions the clip is no longer read at the source's own size.
        reduced.mHorizontalScale = reduced.mVerticalScale = 0.5;
        EXPECT_FALSE(planes->DeliversYUV420Planes(reduced, matrix601));
    }
}

} // namespace
} // namespace graphtest
