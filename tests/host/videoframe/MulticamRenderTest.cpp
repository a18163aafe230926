// Multicam pictures: the selected angle alone, the grid of every angle with
// the selected one outlined (amber, red while recording), empty angles and
// cells, and the cached picture of non-multicam material.

#include "VF/MulticamRender.h"

#include "FrameTestSupport.h"
#include "VF/SharedVideoFrameCache.h"
#include "VF/VideoFrameManipulators.h"

#include <gtest/gtest.h>

namespace
{

using namespace vftest;

// Every colour has alpha 0xFF, and angle i is filled with kColors[i].
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kColors[] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};

Frame Solid(uint32_t inColor)
{
    Frame frame = MakeFrame(mt::kPixelFormat_BGRA_4444_8u, 12, 12);
    EXPECT_EQ(VF::VideoFrameManipulators::FillWithColor(frame, inColor), QRT::kResult_Success);
    return frame;
}

uint32_t PixelAt(const Frame& inFrame, int32_t inX, int32_t inY)
{
    const uint8_t* p = Row(inFrame, inY, inX);
    // Packs the B, G, R, A bytes in memory as 0xAARRGGBB to match the constants; for example,
    // bytes 0x30, 0x20, 0x10, 0xFF read as kColors[0].
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

VF::MultiCamRenderParams Params36()
{
    // A 36 × 36 output, so a 2 × 2 grid has 18 × 18 cells: x and y 0–17 and 18–35.
    return VF::SelectedRenderParams(mt::kPixelFormat_BGRA_4444_8u, 36, 36,
                                    mt::kPixelAspectRatio_Square, mt::kRenderQuality_Draft);
}

struct Probe
{
    int32_t mX;
    int32_t mY;
    uint32_t mColor;
};

struct MulticamCase
{
    const char* mName;
    std::size_t mAngles;
    int mMissing; // the angle without a frame, or -1
    uint64_t mSelected;
    char mMode; // 's': the selected angle alone, 'g': the grid, 'r': the grid while recording
    std::vector<Probe> mProbes;
};

TEST(MulticamRenderTest, DrawsTheSelectedAngleOrTheOutlinedGrid)
{
    const uint32_t amber = VF::kMulticamOutlineColor, red = VF::kMulticamRecordingColor;
    // Taking "grid rim" as an example, angle 2 is the bottom-left cell (x 0–17, y 18–35). Points
    // (0, 18) and (17, 35) are on its rim, and (3, 20) lies just inside the 2-pixel rim.
    const MulticamCase cases[] = {
        {"selected alone", 3, -1, 1, 's', {{0, 0, kColors[1]}, {35, 35, kColors[1]}}},
        {"selected angle missing", 3, 1, 1, 's', {{17, 17, kBlack}}},
        // 2x2 cells of 18x18; the selected bottom-left one has a 2-pixel rim.
        {"grid", 4, -1, 2, 'g', {{9, 9, kColors[0]}, {27, 9, kColors[1]}, {27, 27, kColors[3]}}},
        {"grid rim", 4, -1, 2, 'g', {{0, 18, amber}, {17, 35, amber}, {3, 20, kColors[2]}}},
        {"recording", 4, -1, 0, 'r', {{1, 1, red}, {9, 9, kColors[0]}}},
        {"three angles leave a cell empty", 3, -1, 0, 'g', {{9, 27, kColors[2]}, {27, 27, kBlack}}},
        {"missing angle in the grid", 4, 3, 0, 'g', {{27, 27, kBlack}, {27, 9, kColors[1]}}},
    };
    for (const MulticamCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        VF::MulticamFrames frames;
        for (std::size_t i = 0; i < c.mAngles; ++i)
            frames.push_back(int(i) == c.mMissing ? Frame() : Solid(kColors[i]));
        const Frame out =
            VF::RenderMulticam(frames, c.mSelected, c.mMode != 's', c.mMode == 'r', Params36());
        ASSERT_TRUE(out);
        EXPECT_EQ(out->GetBounds().Width(), 36);
        for (const Probe& probe : c.mProbes)
            EXPECT_EQ(PixelAt(out, probe.mX, probe.mY), probe.mColor)
                << probe.mX << "," << probe.mY;
    }
}

TEST(MulticamRenderTest, AFittingSelectedFrameIsAnsweredItself)
{
    const Frame fitting = MakeFrame(mt::kPixelFormat_BGRA_4444_8u, 36, 36);
    // The selected frame already has the requested format and size, so the very same frame object
    // is expected back.
    EXPECT_EQ(VF::RenderMulticam({Solid(kColors[0]), fitting}, 1, false, false, Params36()),
              fitting);
}

TEST(MulticamRenderTest, NonMulticamGridHasNoOutlineAndIsKeptUnderItsKey)
{
    const mvxcore::utility::Guid key("{5a0c1f22-7e3b-4d19-b8a6-0c2f9e4d7b31}");
    const Frame grid =
        VF::RenderNonMulticam({Solid(kColors[0]), Solid(kColors[1])}, true, Params36(), key);
    ASSERT_TRUE(grid);
    EXPECT_EQ(PixelAt(grid, 0, 0), kColors[0]);
    EXPECT_EQ(PixelAt(grid, 35, 0), kColors[1]);
    // Given the same key, a different single frame still answers the grid already kept.
    EXPECT_EQ(VF::RenderNonMulticam({Solid(kColors[2])}, false, Params36(), key), grid);
    // Without a key, the picture is drawn anew.
    const Frame alone = VF::RenderNonMulticam({Solid(kColors[2])}, false, Params36(), {});
    EXPECT_EQ(PixelAt(alone, 20, 20), kColors[2]);
}

} // namespace
