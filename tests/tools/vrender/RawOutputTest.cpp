// vrender --raw: the frames of a timeline as raw bytes on standard output,
// checked against the PNG route of the same render, and a reader that goes
// away.

#include "VrenderTestSupport.h"

#include <array>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;
namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// Not a whole number of vectors: the last pixels of a row take the tail path.
constexpr int kWidth = 50;
constexpr int kHeight = 32;
constexpr int kFrames = 3;

// Colour bars at 60 % opacity over nothing: red, green and blue differ and the
// pixels are translucent.
constexpr char kTimeline[] = R"({"version": 1, "sequences": [{"name": "raw", "rate": 25,
    "size": [50, 32], "tracks": [{"items": [{"start": 0, "end": "3f",
    "media": {"pattern": "pattern:bars?size=50x32"}, "opacity": 60}]}]}]})";

struct LayoutCase
{
    const char* mName;
    // The BGRA byte each output byte of a pixel holds.
    std::array<int, 4> mOrder;
};

class RawOutputTest : public vrendertest::ScratchDirectoryTest,
                      public testing::WithParamInterface<LayoutCase>
{
};

TEST_P(RawOutputTest, HoldsThePixelsOfThePngRouteInTheLayoutsOrder)
{
    const std::string timeline = WriteFile("raw.json", kTimeline).string();
    const fs::path png = mDirectory / "png";
    RunOk({"render", timeline, "-q", "-o", (png / "f_%d.png").string()});
    const vrendertest::RunResult raw =
        RunOk({"render", timeline, "-q", "-j", "3", "--raw", "--format", GetParam().mName});
    ASSERT_EQ(raw.mOut.size(), std::size_t{kFrames} * kWidth * kHeight * 4);

    bool sawTranslucent = false;
    for (int i = 0; i < kFrames; ++i)
    {
        const FrameRef frame = vrendertest::ReadPng(png / ("f_" + std::to_string(i) + ".png"));
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->GetPixelFormat(), mt::kPixelFormat_BGRA_4444_8u);
        for (int y = 0; y < kHeight; ++y)
        {
            const auto* bgra = static_cast<const std::uint8_t*>(frame->GetBaseAddress()) +
                               y * frame->GetRowBytes();
            const auto* out = reinterpret_cast<const std::uint8_t*>(raw.mOut.data()) +
                              static_cast<std::size_t>((i * kHeight + y) * kWidth) * 4;
            for (int x = 0; x < kWidth; ++x)
            {
                sawTranslucent |= bgra[4 * x + 3] != 0 && bgra[4 * x + 3] != 255;
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(out[4 * x + c], bgra[4 * x + GetParam().mOrder[c]])
                        << "frame " << i << " at " << x << "," << y << " byte " << c;
            }
        }
    }
    EXPECT_TRUE(sawTranslucent) << "the frames carry straight alpha, not only opaque pixels";
}

INSTANTIATE_TEST_SUITE_P(Layouts, RawOutputTest,
                         testing::Values(LayoutCase{"rgba", {2, 1, 0, 3}},
                                         LayoutCase{"bgra", {0, 1, 2, 3}},
                                         LayoutCase{"abgr", {3, 0, 1, 2}},
                                         LayoutCase{"argb", {3, 2, 1, 0}}),
                         [](const auto& inInfo) { return std::string(inInfo.param.mName); });

using RawPipeTest = vrendertest::ScratchDirectoryTest;

// A reader that closes the pipe ends the render at once with the reason and
// status 1; it neither hangs nor dies of SIGPIPE.
TEST_F(RawPipeTest, AClosedReaderEndsTheRenderWithTheReason)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    const pid_t pid = Start(
        {"source", "pattern:moving?size=320x180", "--count", "100000", "-q", "--raw"}, pipeEnds[1]);
    close(pipeEnds[1]);
    EXPECT_EQ(WaitForExit(pid), 1);
    EXPECT_EQ(Err(), "vrender: writing standard output (raw rgba): the reader closed the pipe\n");
}

} // namespace
