// vrender play: the latency summary, and the program playing and scrubbing a
// small timeline. Only counts and formats are checked, never how fast.

#include "Play.h"

#include "VrenderTestSupport.h"

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using PlayTest = vrendertest::ScratchDirectoryTest;

TEST_F(PlayTest, PlaybackAccountsForEveryDisplayTimeWritesOnlyWhenAskedAndScrubsReportSeeks)
{
    const std::string timeline =
        WriteFile("t.json", R"({"sequences": [{"name": "T", "size": [32, 16], "rate": 25,
            "tracks": [{"items": [{"start": 0, "end": "10f",
                                   "media": {"pattern": "pattern:moving?size=32x16"}}]}]}]})")
            .string();
    // 1.2 s at 25 fps over a 10-frame timeline: 30 display times, looping.
    const auto played = RunOk({"play", timeline, "--fps", "25", "--seconds", "1.2"});
    long long shown = -1, dropped = -1, measured = -1;
    ASSERT_EQ(
        std::sscanf(played.mOut.c_str(),
                    "vrender: frames shown %lld, dropped %lld; request to frame (%lld frames):",
                    &shown, &dropped, &measured),
        3)
        << played.mOut;
    EXPECT_EQ(shown + dropped, 30);
    EXPECT_GE(measured, shown);
    EXPECT_EQ(played.mOut.find("written"), std::string::npos) << played.mOut;

    // With --y4m the stream holds the picture of every display time.
    const auto streamed = RunOk({"play", timeline, "--seconds", "0.4", "--chroma", "444", "--y4m"});
    const std::string header = "YUV4MPEG2 W32 H16 F25:1 Ip A1:1 C444 XCOLORRANGE=LIMITED\n";
    EXPECT_EQ(streamed.mOut.size(), header.size() + 10 * (6 + 3 * 32 * 16));
    EXPECT_NE(streamed.mErr.find("frames shown"), std::string::npos) << streamed.mErr;

    const auto scrubbed = RunOk({"play", timeline, "--scrub", "6", "--seed", "3"});
    double median = -1, p95 = -1, max = -1;
    ASSERT_EQ(std::sscanf(scrubbed.mOut.c_str(),
                          "vrender: 6 seeks; first frame after a seek: median %lf ms, p95 %lf ms, "
                          "max %lf ms",
                          &median, &p95, &max),
              3)
        << scrubbed.mOut;
    EXPECT_TRUE(median >= 0 && median <= p95 && p95 <= max) << scrubbed.mOut;
}

} // namespace
