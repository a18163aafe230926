// The multicam node: its keys and flags, the picture of the selected angle
// or of the outlined grid of every angle, the non-multicam picture, and the
// exact frame hash, which follows the selected track.

#include "ML/RenderableNodes.h"
#include "TestFrames.h"
#include "TestNodeKinds.h"
#include "VF/MulticamRender.h"
#include "graph/RenderableNodeMulticamImpl.h"

#include <tuple>

#include <gtest/gtest.h>

namespace graphtest
{
namespace
{

// One opaque colour per angle; angle i of a Multicam node is a solid-colour node of kColors[i], so
// the tests here build at most four angles.
constexpr std::uint32_t kColors[] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};

// Builds a sealed multicam node from the setup fields as given; for example, Multicam(2, 1, true,
// true) has two angles, selects the second, shows the program and records.
NodeRef Multicam(std::size_t inAngles, std::uint64_t inSelected, bool inShowProgram = false,
                 bool inRecording = false, bool inIsNonMultiCam = false)
{
    ML::MulticamNodeSetup setup;
    for (std::size_t i = 0; i < inAngles; ++i)
        setup.mAngles.push_back(ML::CreateSolidColorNode(kColors[i]));
    setup.mSelectedTrack = inSelected;
    setup.mShowProgram = inShowProgram;
    setup.mRecording = inRecording;
    setup.mIsNonMultiCam = inIsNonMultiCam;
    return ML::CreateMulticamNode(setup);
}

// A square 36x36 render, so the four-angle grid below splits into 2x2 cells of 18x18 pixels.
const ML::CutlistRenderParams kParams = vrtest::MakeParams(36, 36);

std::uint32_t PixelAt(const FrameRef& inFrame, int inX, int inY)
{
    const vrtest::Bgra p = vrtest::PixelAt(*inFrame, inX, inY);
    // Repacks the probed bytes, stored blue first and alpha last, into 0xAARRGGBB so they compare
    // directly with kColors and the outline colour.
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

TEST(MulticamNodeTest, KeysAndFlagsFollowTheKindOfNode)
{
    const NodeRef multicam = Multicam(2, 1, true, true);
    // The same two angles, but flagged as not a multicam; its SelectedTrack and Recording come
    // back empty and ShowProgram comes back "0".
    const NodeRef plain = Multicam(2, 1, false, true, true);
    EXPECT_EQ(multicam->GetRenderFlags(), 0u);
    // Key, its value on a multicam node and on a node that is not one.
    const std::tuple<const char*, const char*, const char*> keys[] = {
        {"MulticamNode::SelectedTrack", "1", ""},
        {"MulticamNode::ShowProgram", "1", "0"},
        {"MulticamNode::Recording", "1", ""},
        {"MulticamNode::IsNonMultiCam", "0", "1"}};
    for (const auto& [key, onMulticam, onPlain] : keys)
    {
        EXPECT_EQ(Property(multicam, key), onMulticam) << key;
        EXPECT_EQ(Property(plain, key), onPlain) << key;
    }
}

TEST(MulticamNodeTest, ThePictureIsTheSelectedAngleOrTheGridOfEveryAngle)
{
    // Pixels probed: x, y and the colour there.
    using Probes = std::vector<std::tuple<int, int, std::uint32_t>>;
    // Grid cells are 18x18; the selected bottom-right one is outlined.
    const std::tuple<const char*, NodeRef, Probes> cases[] = {
        {"angle 0", Multicam(3, 0), {{0, 0, kColors[0]}, {35, 35, kColors[0]}}},
        {"angle 2", Multicam(3, 2), {{0, 0, kColors[2]}, {35, 35, kColors[2]}}},
        {"grid",
         Multicam(4, 3, true),
         {{9, 9, kColors[0]},
          {27, 9, kColors[1]},
          {9, 27, kColors[2]},
          {27, 27, kColors[3]},
          {18, 18, VF::kMulticamOutlineColor}}},
        {"not a multicam", Multicam(3, 2, false, false, true), {{20, 20, kColors[0]}}},
    };
    for (const auto& [name, node, probes] : cases)
    {
        SCOPED_TRACE(name);
        // Every case renders at kParams, so the selected-angle, grid and plain pictures all share
        // the 36-pixel width checked next.
        const FrameRef frame = Render(node, kParams);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->GetBounds().Width(), 36);
        for (const auto& [x, y, color] : probes)
            EXPECT_EQ(PixelAt(frame, x, y), color) << x << "," << y;
    }
}

TEST(MulticamNodeTest, FrameHashMixesTheAnglesTheSelectedTrackAndTheFlags)
{
    // The expected hash runs in order: the seed text, each angle's own frame hash, the selected
    // track as 64 bits, then three flag bytes.
    ByteRuns runs = {"RenderableNodeMulticamImpl"};
    for (std::uint32_t color : {kColors[0], kColors[1]})
        runs.push_back(BytesOf(FrameHash(ML::CreateSolidColorNode(color), kParams)));
    runs.push_back(BytesOf(std::uint64_t{1}));
    // One byte each for show-program, recording and non-multicam, matching Multicam(2, 1, true,
    // false, nonMulticam): 1, 0, then 0 or 1.
    const std::string flags[] = {std::string("\x01\x00\x00", 3), std::string("\x01\x00\x01", 3)};
    for (bool nonMulticam : {false, true})
    {
        ByteRuns all = runs;
        // A bool indexes the array: false picks the first flag run and true picks the second.
        all.push_back(flags[nonMulticam]);
        EXPECT_EQ(FrameHash(Multicam(2, 1, true, false, nonMulticam), kParams), HashOfRuns(all));
    }

    // Only the recording flag differs between these two nodes, yet it still changes the hash.
    EXPECT_NE(FrameHash(Multicam(2, 1), kParams), FrameHash(Multicam(2, 1, false, true), kParams));
}

} // namespace
} // namespace graphtest
