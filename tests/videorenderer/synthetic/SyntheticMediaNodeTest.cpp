// Synthetic media in sequences: media nodes over bitmap, push-pull and
// generated media render their current content, and their frame hashes
// follow that content.

#include "BE/MediaGenerators.h"
#include "ML/BitmapMedia.h"
#include "ML/PushPullMedia.h"
#include "MediaNodeTestSupport.h"
#include "synthetic/SyntheticMedia.h"

#include <gtest/gtest.h>

namespace
{

using namespace graphtest;

// 64x36 matches the stream size the media nodes are set up with.
FrameRef Filled(const vrtest::Bgra& inColor)
{
    FrameRef frame = vrtest::MakeFrame(64, 36);
    vrtest::Fill(*frame, inColor);
    return frame;
}

// A media node over whatever source inSource is, through a generator
// registered for the test.
NodeRef NodeOver(const BE::VideoSourceRef& inSource)
{
    // Answers the given source whatever settings it is asked with. The generator is unregistered
    // once the media is made and before the node is built, so each call can register the name
    // again.
    BE::RegisterMediaGenerator("test-source",
                               [inSource](const BE::StreamSettings&) { return inSource; });
    BE::MediaSettings settings;
    settings.mKind = BE::MediaKind::kPattern;
    settings.mLocation = "generator:test-source";
    settings.mStream = BE::StreamSettings{mt::kFrameRate_Video25, 64, 36};
    const BE::MediaRef media = MakeMedia(settings);
    BE::UnregisterMediaGenerator("test-source");
    return ML::CreateMediaNode(MediaSetup(media, Item(media)));
}

TEST(SyntheticMediaNodeTest, BitmapReplacementChangesTheFrameHashAndThePicture)
{
    const auto media = ML::CreateBitmapMedia(Filled({10, 20, 30, 255}), nullptr, 0, u"title");
    const NodeRef node = NodeOver(media->GetVideoSource(MF::kMediaType_Video, 0));
    // The frame hash of frame 1 is taken twice to show it stays the same while the content does
    // not change.
    const QRT::Guid before = FrameHash(node, AtFrame(1));
    EXPECT_EQ(FrameHash(node, AtFrame(1)), before);
    EXPECT_TRUE(vrtest::IsFilledWith(Render(node, AtFrame(1)), {10, 20, 30, 255}));

    QRT::InterfaceRef<ML::IBitmapMedia>(media)->SetFrame(Filled({40, 50, 60, 255}));
    // Replacing the bitmap changes the hash without rebuilding the node.
    EXPECT_NE(FrameHash(node, AtFrame(1)), before);
    EXPECT_TRUE(vrtest::IsFilledWith(Render(node, AtFrame(1)), {40, 50, 60, 255}));

    // Another media of the same picture shares the hash: it follows the
    // content, not the instance.
    const auto twin = ML::CreateBitmapMedia(Filled({10, 20, 30, 255}), nullptr, 0, u"title");
    EXPECT_EQ(FrameHash(NodeOver(twin->GetVideoSource(MF::kMediaType_Video, 0)), AtFrame(1)),
              before);
}

TEST(SyntheticMediaNodeTest, PushPullFrameHashFollowsThePullPositionAndTheTime)
{
    // Video only, queue capacity 4, at the node's 64x36 size.
    const auto media = ML::CreatePushPullMedia(
        true, 64, 36, mt::kPixelFormat_BGRA_4444_8u, mt::kFieldType_Progressive,
        mt::kPixelAspectRatio_Square, mt::kAlphaChannel_None, mt::kFrameRate_Video25, 4, false,
        mt::kFrameRate_Zero, MF::kAudioChannelType_Mono, MF::kAudioSampleType_Int32, 0, u"live");
    const QRT::InterfaceRef<ML::IPushPullMedia> push(media);
    const NodeRef node = NodeOver(media->GetVideoSource(MF::kMediaType_Video, 0));
    const QRT::Guid first = FrameHash(node, AtFrame(1));
    // Frames 1 and 2 hash apart even before anything is pushed, since the hash also follows the
    // time.
    EXPECT_NE(FrameHash(node, AtFrame(2)), first);
    ASSERT_EQ(push->PushVideoFrame(Filled({1, 2, 3, 255})), 0);
    ASSERT_EQ(push->PushVideoFrame(Filled({4, 5, 6, 255})), 0);
    // Rendering frame 1 pulls the first queued picture.
    EXPECT_TRUE(vrtest::IsFilledWith(Render(node, AtFrame(1)), {1, 2, 3, 255}));
    // The pull moved the queue position, so the same time now hashes apart from before.
    EXPECT_NE(FrameHash(node, AtFrame(1)), first);
    // The same time renders the next queued picture, {4, 5, 6}.
    EXPECT_TRUE(vrtest::IsFilledWith(Render(node, AtFrame(1)), {4, 5, 6, 255}));
}

TEST(SyntheticMediaNodeTest, CounterGeneratorDrawsEachFrameNumberOnce)
{
    // The built-in generators are needed only while the media and node are made; they are
    // unregistered right after.
    ML::RegisterMediaGenerators();
    BE::MediaSettings settings;
    settings.mKind = BE::MediaKind::kPattern;
    settings.mLocation = "generator:counter";
    settings.mStream = BE::StreamSettings{mt::kFrameRate_Video25, 64, 36};
    const BE::MediaRef media = MakeMedia(settings);
    const NodeRef node = ML::CreateMediaNode(MediaSetup(media, Item(media)));
    ML::UnregisterMediaGenerators();
    struct Case
    {
        double mA, mB;
        bool mSame;
    };
    // Frame 3 against itself must match in both pixels and hash; frames 3 and 8, and 1 and 7, must
    // differ in both.
    for (const Case& test : {Case{3, 3, true}, Case{3, 8, false}, Case{1, 7, false}})
    {
        SCOPED_TRACE(std::to_string(test.mA) + " vs " + std::to_string(test.mB));
        EXPECT_EQ(SamePixels(Render(node, AtFrame(test.mA)), Render(node, AtFrame(test.mB))),
                  test.mSame);
        EXPECT_EQ(FrameHash(node, AtFrame(test.mA)) == FrameHash(node, AtFrame(test.mB)),
                  test.mSame);
    }
    BE::VideoSourceRef none;
    // After the unregister the counter generator can no longer be opened.
    EXPECT_FALSE(BE::OpenGeneratedSource("generator:counter", {}, none).Succeeded());
}

} // namespace
