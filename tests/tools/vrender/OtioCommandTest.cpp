// vrender with OpenTimelineIO files: info prints each sample's timeline
// times, render renders frames of each (offline media as placeholders), and
// convert rewrites a timeline in either format without changing the edit.

#include "VrenderTestSupport.h"

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;

using OtioCommandTest = vrendertest::ScratchDirectoryTest;

std::string Sample(const std::string& inName)
{
    return std::string(VR_OTIO_SAMPLES) + "/" + inName;
}

// The info text without the line only OpenTimelineIO files have.
std::string WithoutTimelineLine(std::string inText)
{
    const std::size_t at = inText.find("Timeline: ");
    return at == std::string::npos ? inText : inText.erase(at, inText.find('\n', at) + 1 - at);
}

TEST_F(OtioCommandTest, InfoAndRenderTakeEverySample)
{
    // Lengths by hand: the longest track's children, gaps included, at 24
    // frames per second; frames where cuts, dissolves, nesting and holds are.
    const std::tuple<const char*, const char*, const char*, int> cases[] = {
        {"simple_cut.otio", "0.792 s (19 frames)", "12:13", 2},
        {"transition.otio", "0.792 s (19 frames)", "7:11", 5},
        {"clip_example.otio", "0.792 s (19 frames)", "8:10", 3},
        {"generator_reference_test.otio", "2.083 s (50 frames)", "0:1", 2},
        {"multitrack.otio", "136.750 s (3282 frames)", "1200:1201", 2},
        {"nested_example.otio", "26.500 s (636 frames)", "300:302", 3},
    };
    for (const auto& [file, lasts, frames, count] : cases)
    {
        SCOPED_TRACE(file);
        const vrendertest::RunResult info = Run({"info", Sample(file)});
        ASSERT_EQ(info.mExitCode, 0) << info.mErr;
        EXPECT_NE(info.mOut.find("\nTimeline: starts at 0.000 s (frame 0), lasts " +
                                 std::string(lasts) + "\n"),
                  std::string::npos)
            << info.mOut;
        const fs::path out = mDirectory / file;
        const vrendertest::RunResult render = Run({"render", Sample(file), "--frames", frames,
                                                   "--size", "32x18", "-q", "--output-dir", out});
        ASSERT_EQ(render.mExitCode, 0) << render.mErr;
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), count);
    }
}

TEST_F(OtioCommandTest, ConvertKeepsTheEditInEitherFormat)
{
    const std::string json = (mDirectory / "edit.json").string();
    std::ofstream(json) << R"({"sequences": [{"name": "E", "rate": 25, "size": [32, 18], "tracks": [
        {"items": [{"duration": "10f", "media": {"pattern": "pattern:bars?size=32x18"},
                    "clip": {"speed": 2, "in": "3f"}},
                   {"gap": "5f"},
                   {"duration": "10f", "media": {"color": "#FF336699"}, "clip": {"frameHold": {"at": 0}},
                    "transitions": [{"match": "TX.CrossDissolve", "start": "13f", "end": "17f"}]}]}]}]})";
    const std::string otio = (mDirectory / "edit.otio").string();
    const std::string back = (mDirectory / "back.json").string();
    const vrendertest::RunResult there = Run({"convert", json, otio});
    ASSERT_EQ(there.mExitCode, 0) << there.mErr;
    EXPECT_EQ(there.mErr, "vrender: wrote " + otio + "\n");
    ASSERT_EQ(Run({"convert", otio, back}).mExitCode, 0);
    const vrendertest::RunResult original = Run({"info", json});
    ASSERT_EQ(original.mExitCode, 0) << original.mErr;
    EXPECT_EQ(Run({"info", back}).mOut, original.mOut);
    EXPECT_EQ(WithoutTimelineLine(Run({"info", otio}).mOut), original.mOut);

    // A sample through our format: the same sequences and cutlist.
    const std::string cut = (mDirectory / "cut.json").string();
    ASSERT_EQ(Run({"convert", Sample("simple_cut.otio"), cut}).mExitCode, 0);
    EXPECT_EQ(Run({"info", cut}).mOut,
              WithoutTimelineLine(Run({"info", Sample("simple_cut.otio")}).mOut));

    const vrendertest::RunResult refused = Run({"convert", json, "edit.txt"});
    EXPECT_EQ(refused.mExitCode, 2);
    EXPECT_EQ(refused.mErr, "vrender: convert: edit.txt: the output must end in .json or .otio\n");
}

} // namespace
