// `vrender info TIMELINE`: the printed form of a sequence.

#include "BE/TimelineFile.h"
#include "CutlistInfo.h"
#include "VrenderTestSupport.h"

#include <gtest/gtest.h>

namespace
{

TEST(SequenceInfoTest, PrintsTracksItemsMediaAndNestedSequences)
{
    // Times trace to the expected text: the first Top item ends at 2, the one-second gap moves the
    // next to 3, and its one-second duration ends it and the sequence at 4.000 s.
    const BE::TimelineLoadResult loaded = BE::ParseTimeline(R"({"main": "Top", "sequences": [
        {"name": "In", "rate": 50, "size": [64, 36], "tracks": [{"items": [
            {"end": 1, "media": {"pattern": "pattern:bars?size=64x36"}}]}]},
        {"name": "Top", "rate": "30000/1001", "size": [64, 36], "tracks": [
            {"items": [{"end": 2, "media": {"sequence": "In"}, "clip": {"speed": -2}},
                       {"gap": 1}, {"duration": 1, "media": {"sequence": "In"}, "blend": "screen"}]},
            {"muted": true, "items": [{"start": 0.5, "end": 1, "media": {"file": "/nope.y4m"},
                                       "adjustment": true, "opacity": 50}]}]}]})",
                                                            "info.json", "/");
    // The parse error goes into the failure message so a malformed literal is told apart from a
    // wrong description.
    ASSERT_TRUE(loaded.Succeeded()) << loaded.mError;
    // The offline file's stream line, which does not take the sequence's 64x36 size.
    const std::string kStream = "1920x1080, 25 fps, pixel aspect 1:1, progressive";
    // Both Top items refer to sequence "In" and so share media 1, the offline file is media 2, and
    // the nested sequence is described in full after the main one, with its own media list
    // numbered from 1 again.
    EXPECT_EQ(vrender::DescribeSequence(loaded.mMain),
              "Sequence \"Top\": 64x36, 29.970 fps (30000/1001), pixel aspect 1:1, progressive, "
              "ends at 4.000 s\n"
              "  Track 0: 2 items\n"
              "    0.000 s to 2.000 s: media 1, speed -2\n"
              "    3.000 s to 4.000 s: media 1, blend screen\n"
              "  Track 1 muted: 1 item\n"
              "    0.500 s to 1.000 s: media 2, adjustment layer, opacity set\n"
              "  Media:\n"
              "    1 sequence \"In\", duration 1.000 s\n"
              "      video stream 0: 64x36, 50 fps, pixel aspect 1:1, progressive, no source\n"
              "    2 file \"/nope.y4m\" [offline], duration endless\n"
              "      video stream 0: " +
                  kStream +
                  ", no source\n"
                  "Sequence \"In\": 64x36, 50 fps, pixel aspect 1:1, progressive, ends at 1.000 s\n"
                  "  Track 0: 1 item\n"
                  "    0.000 s to 1.000 s: media 1\n"
                  "  Media:\n"
                  "    1 pattern:bars?size=64x36 [still], duration endless\n"
                  "      video stream 0: 64x36, 25 fps, pixel aspect 1:1, progressive\n");
}

using SequenceInfoRunTest = vrendertest::ScratchDirectoryTest;

// Transitions are checked at load: a clamped parameter is warned of, an
// unknown transition refuses the file, each naming the file, line and place.
TEST_F(SequenceInfoRunTest, TransitionsAreCheckedAtLoad)
{
    const std::string place = ":3: /sequences/0/tracks/0/items/0/transitions/0";
    const struct
    {
        const char* mTransition;
        int mExitCode;
        std::string mErr;
    } cases[] = {
        {R"("TX.Wipe", "params": {"start": "150"})", 0,
         "vrender: warning: " + place +
             ": transition \"TX.Wipe\": parameter \"start\" 150 clamped to 100\n"},
        {R"("TX.Spin")", 2,
         "vrender: " + place + "/match: unknown transition match name \"TX.Spin\"\n"},
    };
    for (const auto& c : cases)
    {
        const std::string path = (mDirectory / "t.json").string();
        std::ofstream(path) << "{\"sequences\": [{\"name\": \"S\", \"tracks\": [{\"items\": [\n"
                               "  {\"end\": 1, \"media\": {\"color\": \"#102030\"},\n"
                               "   \"transitions\": [{\"start\": 0.5, \"end\": 1, \"match\": "
                            << c.mTransition << "}]}]}]}]}";
        // A clamped parameter only warns and exits 0; an unknown transition refuses the file with
        // status 2.
        const vrendertest::RunResult run = Run({"info", path});
        EXPECT_EQ(run.mExitCode, c.mExitCode);
        std::string expected = c.mErr;
        // Messages start with the file's path, known only once the scratch directory exists, so it
        // is inserted right before place's leading colon.
        expected.insert(expected.find(place), path);
        EXPECT_EQ(run.mErr, expected);
    }
}

} // namespace
