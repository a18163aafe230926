// The progress line, the closing summary and the display that draws them.

#include "Progress.h"

#include <cstdio>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace
{

using ProgressTest = ::testing::Test;

TEST_F(ProgressTest, LineAndSummaryShowCountRateAndEtaAndSurviveOddInput)
{
    // Each case traces the formulas: the bar holds width marks, done×width/total of them filled
    // (50 of 100 at width 10 gives 5), the rate is done/seconds (50/2.0 = 25.0 fps) and the ETA is
    // (total−done)/rate (50/25 = 2.0 s); no elapsed time or a negative count prints no rate or
    // ETA, and a zero total shows a full bar with ETA 0.0.
    const std::tuple<int, int, double, int, const char*> cases[] = {
        {0, 100, 0.0, 10, "[----------]   0/100"},
        {50, 100, 2.0, 10, "[#####-----]  50/100    25.0 fps  ETA 2.0 s"},
        {100, 100, 4.0, 10, "[##########] 100/100    25.0 fps  ETA 0.0 s"},
        {1, 3, 0.5, 3, "[#--] 1/3     2.0 fps  ETA 1.0 s"},
        {5, 0, 1.0, 4, "[####] 5/0     1.0 fps  ETA 0.0 s"},
        {-1, 10, 1.0, 4, "[----] -1/10"}};
    for (const auto& [done, total, seconds, width, line] : cases)
        EXPECT_EQ(vrender::FormatProgressLine(done, total, seconds, width), line);
    // The summary and the cancel message count one frame in the singular.
    EXPECT_EQ(vrender::FormatSummary(1, 0.5, "standard output"),
              "Rendered 1 frame in 0.50 s (2.0 fps) to standard output");
    EXPECT_EQ(vrender::FormatCancelled(1), "cancelled after 1 frame");
}

TEST_F(ProgressTest, DisabledDisplayWritesNothingEnabledOneErasesItsLine)
{
    // One anonymous temporary file takes both displays' output, so the second test reads back only
    // what the enabled display wrote.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // The inner scope destroys the quiet display before the check, so anything written on
        // destruction would also show in ftell.
        vrender::ProgressDisplay quiet(file, false, 10);
        quiet.Update(5);
        quiet.Clear();
    }
    EXPECT_EQ(std::ftell(file), 0);
    vrender::ProgressDisplay shown(file, true, 10);
    shown.Update(10);
    shown.Clear();
    // The stream was last written, so a positioning call is needed before reading it; rewind also
    // starts the read at the first byte.
    std::rewind(file);
    char text[256] = {};
    const std::string written(text, std::fread(text, 1, sizeof(text) - 1, file));
    std::fclose(file);
    // The drawn line starts with a carriage return so it overwrites the terminal line in place;
    // Clear ends with a carriage return and the ANSI erase-to-end-of-line sequence.
    EXPECT_EQ(written.rfind("\r[##############################] 10/10", 0), 0u) << written;
    EXPECT_EQ(written.substr(written.size() - 4), "\r\x1b[K");
}

} // namespace
