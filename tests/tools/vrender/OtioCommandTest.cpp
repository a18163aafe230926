// vrender with OpenTimelineIO files: info prints each sample's timeline
// times, render renders frames of each (offline media as placeholders), and
// convert rewrites a timeline in either format without changing the edit.

#include "BE/TimelineFile.h"
#include "Convert.h"
#include "VrenderTestSupport.h"

#include <cstdio>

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

// The "A s to B s" of each cutlist segment that vrender info prints.
std::vector<std::string> SegmentTimes(const std::string& inInfo)
{
    std::vector<std::string> times;
    for (std::size_t at = inInfo.find("\n  ["); at != std::string::npos;
         at = inInfo.find("\n  [", at + 1))
    {
        const std::size_t from = inInfo.find("] ", at) + 2;
        times.push_back(inInfo.substr(from, inInfo.find(", offset", from) - from));
    }
    return times;
}

struct SampleCase
{
    const char* mFile;
    const char* mLasts;
    // Cutlist segments, "FIRST-END" in frames at 24 per second.
    const char* mSegments;
    const char* mFrames;
    long mFrameCount;
};

TEST_F(OtioCommandTest, InfoAndRenderTakeEverySample)
{
    // By hand from the files: the longest track's children, gaps included;
    // segments where items, gaps and dissolves begin and end; frames to
    // render where cuts, dissolves, nesting and holds are.
    const SampleCase cases[] = {
        {"simple_cut.otio", "0.792 s (19 frames)", "0-3 3-9 9-13 13-19", "12:13", 2},
        {"transition.otio", "0.792 s (19 frames)", "0-3 3-7 7-12 12-13 13-19", "7:11", 5},
        // Its track ends in a gap: frames 12 to 18 are rendered empty.
        {"clip_example.otio", "0.792 s (19 frames)", "8-9 9-12", "8:18", 11},
        {"generator_reference_test.otio", "2.083 s (50 frames)", "0-50", "0:1", 2},
        {"multitrack.otio", "136.750 s (3282 frames)",
         "0-482 482-720 720-803 803-962 962-1198 1198-1525 1525-1838 1957-2677", "1200:1201", 2},
        {"nested_example.otio", "26.500 s (636 frames)",
         "0-238 238-269 269-302 302-331 331-394 394-398 398-636", "300:302", 3},
    };
    for (const SampleCase& sample : cases)
    {
        SCOPED_TRACE(sample.mFile);
        const vrendertest::RunResult info = RunOk({"info", Sample(sample.mFile)});
        EXPECT_NE(info.mOut.find("\nTimeline: starts at 0.000 s (frame 0), lasts " +
                                 std::string(sample.mLasts) + "\n"),
                  std::string::npos)
            << info.mOut;
        std::vector<std::string> segments;
        for (const std::string& segment : vrendertest::Words(sample.mSegments))
        {
            char text[64];
            const int dash = static_cast<int>(segment.find('-'));
            std::snprintf(text, sizeof(text), "%.3f s to %.3f s", std::stoi(segment) / 24.0,
                          std::stoi(segment.substr(dash + 1)) / 24.0);
            segments.push_back(text);
        }
        EXPECT_EQ(SegmentTimes(info.mOut), segments);
        const fs::path out = mDirectory / sample.mFile;
        RunOk({"render", Sample(sample.mFile), "--frames", sample.mFrames, "--size", "32x18", "-q",
               "--output-dir", out});
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
                  sample.mFrameCount);
    }
}

TEST(OtioTimelineTimes, NameTheStartFrameAndTheLength)
{
    BE::TimelineLoadResult loaded = BE::LoadTimelineFile(Sample("transition.otio"));
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    const mvxmediatypes::TickTime frame = mvxmediatypes::TickTime::FromSeconds(1.0 / 24);
    const std::tuple<mvxmediatypes::TickTime, std::optional<mvxmediatypes::TickTime>, const char*>
        cases[] = {
            {-frame, frame * 37 / 2,
             "Timeline: starts at -0.042 s (frame -1), lasts 0.771 s (18.500 frames)\n"},
            // Our own files give no length beyond their sequence's.
            {frame, std::nullopt, ""},
        };
    for (const auto& [start, duration, text] : cases)
    {
        std::tie(loaded.mStartTime, loaded.mTimelineDuration) = std::tie(start, duration);
        EXPECT_EQ(vrender::DescribeTimelineTimes(loaded), text);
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
    EXPECT_EQ(RunOk({"convert", json, otio}).mErr, "vrender: wrote " + otio + "\n");
    RunOk({"convert", otio, back});
    const vrendertest::RunResult original = RunOk({"info", json});
    EXPECT_EQ(Run({"info", back}).mOut, original.mOut);
    EXPECT_EQ(WithoutTimelineLine(Run({"info", otio}).mOut), original.mOut);

    // A sample through our format: the same sequences and cutlist.
    const std::string cut = (mDirectory / "cut.json").string();
    RunOk({"convert", Sample("simple_cut.otio"), cut});
    EXPECT_EQ(Run({"info", cut}).mOut,
              WithoutTimelineLine(Run({"info", Sample("simple_cut.otio")}).mOut));

    const vrendertest::RunResult refused = Run({"convert", json, "edit.txt"});
    EXPECT_EQ(refused.mExitCode, 2);
    EXPECT_EQ(refused.mErr, "vrender: convert: edit.txt: the output must end in .json or .otio\n");
}

} // namespace
