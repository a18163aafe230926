// The factory's preview cutlists over preview material in a Y4M file: where
// the segment lies, which file frame shows when, the preview node's keys,
// its two render paths, pulldown removal, and the refusal of other objects.

#include "BE/Preview.h"
#include "BE/Sequence.h"
#include "FactoryTestSupport.h"
#include "VF/SharedVideoFrameCache.h"
#include "graph/RenderableNodePreviewImpl.h"
#include "mvxcore/debug/DebugDatabase.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;
using CutlistRef = QRT::InterfaceRef<MF::IRenderableCutlist>;
using PreviewRef = QRT::InterfaceRef<BE::IPreviewNode>;
using mvxcore::debug::DebugDatabase;
using vrtest::FrameRef;
// kRange previews become cutlists through CreatePreviewCutlist and lie at the material's place in
// the sequence. kFile previews go through CreatePreviewSourceCutlist and start at zero, as Build
// and the first test show.
constexpr auto kRange = BE::PreviewKind::kSequenceRange;
constexpr auto kFile = BE::PreviewKind::kFileSource;

// Converts a count of 29.97 fps frames, fractions allowed, to ticks by multiplying by the ticks
// per frame and truncating; Video(3.75) lands three quarters of the way into frame 3.
mt::TickTime Video(double inFrames)
{
    return mt::TickTime::TicksToTime(
        static_cast<std::int64_t>(inFrames * mt::kFrameRate_Video2997.GetTicksPerFrame()));
}

class PreviewCutlistTest : public ::testing::Test
{
protected:
    // Six 16x8 frames at 29.97, frame n of grey level 30 + 35 n.
    void SetUp() override
    {
        // The frame cache is shared, so it is emptied before each test to keep frames rendered by
        // an earlier test out of these renders.
        VF::SharedVideoFrameCache::Clear();
        std::ofstream file(mPath, std::ios::binary);
        // Y4M header for 16x8 progressive 4:4:4 at 30000/1001 fps. Each FRAME then holds 128 luma
        // bytes (16 x 8) and 256 chroma bytes of 0x80, so frames 0 to 5 are flat greys 30, 65,
        // 100, 135, 170 and 205.
        file << "YUV4MPEG2 W16 H8 F30000:1001 Ip A1:1 C444\n";
        for (int frame = 0; frame < 6; ++frame)
            file << "FRAME\n"
                 << std::string(128, static_cast<char>(30 + 35 * frame))
                 << std::string(256, '\x80');
    }
    void TearDown() override
    {
        // Clearing the debug values keeps a DisableNewMediaNodeRenderer switch set by one case
        // from reaching the next test.
        DebugDatabase::ClearAll();
        std::filesystem::remove(mPath);
    }

    // The material over sequence frames [10, 16).
    BE::PreviewSettings Settings() const
    {
        // The stream mirrors the file header, and the range [10, 16) is exactly as long as its six
        // frames.
        return {.mPath = mPath,
                .mStream = {mt::kFrameRate_Video2997, 16, 8, mt::kPixelAspectRatio_Square,
                            mt::kFieldType_Progressive, mt::kAlphaChannel_None},
                .mStart = Video(10),
                .mEnd = Video(16)};
    }

    QRT::Result Build(const QRT::InterfaceRef<QRT::QRTUnknown>& inObject, BE::PreviewKind inKind,
                      CutlistRef& outCutlist) const
    {
        // Either call answers kResult_NotFound for an object that is not a preview of the matching
        // kind, as the refusal test checks.
        return inKind == kRange ? mFactory->CreatePreviewCutlist(inObject, outCutlist)
                                : mFactory->CreatePreviewSourceCutlist(inObject, outCutlist);
    }

    // The cutlist's 16x8 BGRA frame at inTime.
    static FrameRef RenderAt(const CutlistRef& inCutlist, mt::TickTime inTime)
    {
        // The rate is set to the material's 29.97 so that it matches the Video() times the tests
        // ask for.
        CutlistRenderParams params = vrtest::MakeParams(16, 8, MF::FrameTime(inTime));
        params.mFrameRate = mt::kFrameRate_Video2997;
        return factorytest::RenderAt(inCutlist, params);
    }

    // The first pixel of file frame inFrame as the file's own source gives it.
    static vrtest::Bgra FilePixel(const PreviewRef& inPreview, int inFrame)
    {
        FrameRef frame;
        // Reading straight from the preview's own video source gives the reference pixel that each
        // rendered frame must be filled with.
        EXPECT_EQ(inPreview->GetVideoSource()->GetVideoFrame(
                      Video(inFrame), {}, {}, {}, BE::Deprecated::kFrameRequestFlag_Read, frame),
                  0);
        // The first four bytes are taken as one BGRA pixel; the file frames are flat, so one pixel
        // stands for the whole frame.
        const auto* pixel = static_cast<const std::uint8_t*>(frame->GetBaseAddress());
        return {pixel[0], pixel[1], pixel[2], pixel[3]};
    }

    // Named after the running test, so each test writes and removes its own file under the test
    // temp directory.
    const std::string mPath = ::testing::TempDir() +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                              ".y4m";
    const QRT::InterfaceRef<MF::IRenderableCutlistFactory> mFactory = CreateCutlistFactory();
};

TEST_F(PreviewCutlistTest, OneSegmentOverThePreviewShowingTheFileFramesOnEitherPath)
{
    // kNew is the default. kSwitch turns the new renderer off through the debug database. The two
    // legacy paths set the preview's mLegacyRenderer or mLegacyFile flag.
    enum class Path
    {
        kNew,
        kSwitch,
        kLegacyRenderer,
        kLegacyFile
    };
    struct Case
    {
        const char* mName;
        BE::PreviewKind mKind;
        Path mPath;
        bool mPulldown;
        std::vector<std::pair<double, int>> mFileFrameAt; // cutlist frame, file frame
    };
    // Film frame 3 (3.75 video frames in) is the whole video frame 4 of an
    // AA cadence; read raw, that time falls in video frame 3.
    const std::vector<Case> cases = {
        {"range", kRange, Path::kNew, false, {{10, 0}, {13, 3}, {15.5, 5}}},
        {"file", kFile, Path::kNew, false, {{0, 0}, {4, 4}}},
        {"range, switch", kRange, Path::kSwitch, false, {{11, 1}}},
        {"legacy renderer", kFile, Path::kLegacyRenderer, false, {{2, 2}}},
        {"legacy file", kFile, Path::kLegacyFile, false, {{3, 3}}},
        {"pulldown", kFile, Path::kNew, true, {{0, 0}, {3.75, 4}}},
        {"pulldown, switch", kFile, Path::kSwitch, true, {{3.75, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // Cleared per case so that the switch of a kSwitch case does not stay set for the cases
        // after it.
        DebugDatabase::ClearAll();
        if (c.mPath == Path::kSwitch)
            DebugDatabase::SetValue("DisableNewMediaNodeRenderer", "true");
        BE::PreviewSettings settings = Settings();
        settings.mLegacyRenderer = c.mPath == Path::kLegacyRenderer;
        settings.mLegacyFile = c.mPath == Path::kLegacyFile;
        if (c.mPulldown)
            settings.mPulldownCadence = mt::kPulldownCadence_23_AA;
        const PreviewRef preview = BE::CreatePreview(settings, c.mKind).mPreview;
        CutlistRef cutlist;
        ASSERT_EQ(Build(preview, c.mKind, cutlist), QRT::kResult_Success);
        ASSERT_EQ(cutlist->GetSegmentCount(), 1u);
        mt::TickTime start, end, offset;
        QRT::Guid hash;
        QRT::InterfaceRef<MF::IRenderableNode> root, node;
        ASSERT_EQ(cutlist->GetSegment(0, start, end, offset, hash), 0);
        // A range preview sits at sequence frames [10, 16); a file preview covers the file's own
        // six frames from zero.
        EXPECT_EQ(start, Video(c.mKind == kRange ? 10 : 0));
        EXPECT_EQ(end, Video(c.mKind == kRange ? 16 : 6));
        ASSERT_EQ(cutlist->GetNodeByHash(hash, root), 0);
        // The segment's root holds the preview node as its input 0.
        ASSERT_EQ(root->GetInput(0, offset, node), 0);
        const auto* impl = dynamic_cast<const RenderableNodePreviewImpl*>(node.Get());
        ASSERT_NE(impl, nullptr);
        EXPECT_EQ(QRT::QueryRef<BE::IPreviewNode>(node)->GetVideoSource(),
                  preview->GetVideoSource());
        const bool newPath = c.mPath == Path::kNew;
        // Only the kNew path uses the new renderer; the debug switch and either legacy flag each
        // turn it off.
        EXPECT_EQ(impl->UsesNewRenderer(), newPath);
        // Pulldown removal is a hashed key, "1" only on the new path with a cadence. Elsewhere it
        // is "0" and the file is read raw, which is why the switch case shows file frame 3 at
        // 3.75.
        EXPECT_EQ(*impl->FindHashedProperty(
                      QRT::ImmutableString::CreateStatic("MediaNode::StreamRemovePulldown")),
                  newPath && c.mPulldown ? "1" : "0");
        for (const auto& [at, fileFrame] : c.mFileFrameAt)
        {
            SCOPED_TRACE(at);
            // Each listed time must render a full 16x8 frame filled with the listed file frame's
            // pixel; for a range preview, time 13 is 3 frames into the material, so file frame 3.
            const FrameRef frame = RenderAt(cutlist, Video(at));
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->GetBounds(), QRT::ParamRect(0, 0, 16, 8));
            EXPECT_TRUE(vrtest::IsFilledWith(frame, FilePixel(preview, fileFrame)));
        }
    }
}

TEST_F(PreviewCutlistTest, KeysFollowTheMediaNodesWithTheInstanceHashedAndFrameBlendNot)
{
    const auto node = CreatePreviewNode(BE::CreatePreview(Settings(), kFile).mPreview);

    const auto& impl = dynamic_cast<const RenderableNodePreviewImpl&>(*node);
    // A key, whether the hash covers it, and its value.
    const std::tuple<const char*, bool, std::string> keys[] = {
        {"MediaNode::MediaInstanceString", true, mPath},
        {"MediaNode::StreamFrameRate", true, "23543520"},
        {"MediaNode::ContentEnd", true, std::to_string(Video(6).GetTicks())},
        {"MediaNode::StreamFrameBlend", false, "0"}};
    for (const auto& [key, hashed, expected] : keys)
    {
        SCOPED_TRACE(key);
        const auto name = QRT::ImmutableString::CreateStatic(key);
        MF::RenderablePropertyValue value;
        ASSERT_EQ(node->GetProperty(name, value), QRT::kResult_Success);
        EXPECT_EQ(value, expected);
        // FindHashedProperty finds only the keys that take part in the hash, so it answers null
        // for the frame blend key and non-null for the other three.
        EXPECT_EQ(impl.FindHashedProperty(name) != nullptr, hashed);
    }
    // Its prefetch reaches the file through its own producer.
    RenderableNodePrefetchList prefetches;
    // Prefetching frames 0 to 3 yields a single entry, not one per frame.
    impl.Prefetch({Video(0), Video(3)}, vrtest::MakeParams(16, 8), prefetches);
    EXPECT_EQ(prefetches.size(), 1u);
}

TEST_F(PreviewCutlistTest, ObjectsThatAreNotThatKindOfPreviewAreRefused)
{
    BE::MediaSettings bars;
    bars.mKind = BE::MediaKind::kPattern;
    bars.mLocation = "pattern:bars";
    const QRT::InterfaceRef<QRT::QRTUnknown> media = BE::CreateMedia(bars).mMedia;
    const QRT::InterfaceRef<QRT::QRTUnknown> range = BE::CreatePreview(Settings(), kRange).mPreview;
    const QRT::InterfaceRef<QRT::QRTUnknown> file = BE::CreatePreview(Settings(), kFile).mPreview;
    // Each pair hands a non-preview to either builder, or a preview to the builder of the other
    // kind; all four answer kResult_NotFound and leave the cutlist empty.
    for (const auto& [object, kind] :
         std::vector<std::pair<QRT::InterfaceRef<QRT::QRTUnknown>, BE::PreviewKind>>{
             {media, kRange}, {media, kFile}, {file, kRange}, {range, kFile}})
    {
        CutlistRef cutlist;
        EXPECT_EQ(Build(object, kind, cutlist), QRT::kResult_NotFound);
        EXPECT_FALSE(cutlist);
    }
    // Material that cannot be opened, or a range backwards, makes no preview.
    BE::PreviewSettings missing = Settings(), backwards = Settings();
    missing.mPath += ".missing.y4m";
    // An end at frame 1 lies before the start at frame 10.
    backwards.mEnd = Video(1);
    EXPECT_FALSE(BE::CreatePreview(missing, kFile).mPreview);
    EXPECT_FALSE(BE::CreatePreview(backwards, kFile).mPreview);
}

} // namespace
} // namespace ML
