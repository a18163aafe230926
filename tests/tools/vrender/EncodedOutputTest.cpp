// vrender's encoded files read back with libavformat and libavcodec: what
// survives the round trip for each codec, FFV1's pixels against the Y4M
// writer's and the refusals before any frame (BrokenOutputTest has a render
// cut short).

#include "EncodedFileProbe.h"
#include "VrenderTestSupport.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using vrendertest::Probe;
using vrendertest::Probed;

// The stream and its frame count, or why the file cannot be read.
std::string Describe(const Probed& inProbed)
{
    return inProbed.mError.empty()
               ? inProbed.mStream + ", " + std::to_string(inProbed.mFrames.size()) + " frames"
               : inProbed.mError;
}

// The frames of a Y4M file, without their "FRAME\n" tags.
std::vector<std::string> Y4MFrames(const std::string& inText, std::size_t inFrameBytes)
{
    std::vector<std::string> frames;
    for (std::size_t at = inText.find('\n') + 1; at + 6 + inFrameBytes <= inText.size();
         at += 6 + inFrameBytes)
        frames.push_back(inText.substr(at + 6, inFrameBytes));
    return frames;
}

using EncodedOutputTest = vrendertest::ScratchDirectoryTest;

TEST_F(EncodedOutputTest, EachCodecKeepsTheCountSizeRateFieldOrderAndAspect)
{
    // The options after "source", the file, and what it holds (Describe).
    // ProRes 4444 decodes to 12 bits whatever the encoder took; a QuickTime
    // file keeps no field order for DNxHR, which codes whole frames only.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"pattern:moving?size=128x72&par=4:3 --field upper --rate 25", "a.mp4",
         "h264 yuv420p 128x72 25/1 tt 4:3 smpte170m tv, 7 frames"},
        {"pattern:moving?size=128x72&par=10:11 --field lower --rate 29.97", "b.mov",
         "prores yuv422p10le 128x72 30000/1001 bb 10:11 smpte170m tv, 7 frames"},
        {"pattern:moving?size=128x72&alpha=straight --field upper --rate 24 --profile 4444",
         "c.mov", "prores yuva444p12le 128x72 24/1 tt 1:1 smpte170m tv, 7 frames"},
        {"pattern:moving?size=128x72&par=4:3 --rate 50 --codec ffv1", "d.mkv",
         "ffv1 yuv420p 128x72 50/1 progressive 4:3 smpte170m tv, 7 frames"},
        {"pattern:moving?size=256x144&par=16:15 --codec dnxhd", "e.mov",
         "dnxhd yuv422p 256x144 25/1 unknown 16:15 smpte170m tv, 7 frames"},
        {"pattern:moving?size=1280x720 --count 2 --codec h264", "f.mkv",
         "h264 yuv420p 1280x720 25/1 progressive 1:1 bt709 tv, 2 frames"},
    };
    for (const auto& [options, file, expected] : cases)
    {
        SCOPED_TRACE(file);
        const fs::path path = mDirectory / file;
        Args arguments = vrendertest::Words(options);
        arguments.insert(arguments.begin(), {"source", "-q", "-o", path.string()});
        if (std::string(options).find("--count") == std::string::npos)
            arguments.insert(arguments.end(), {"--count", "7", "--start", "3"});
        RunOk(arguments);
        EXPECT_EQ(Describe(Probe(path)), expected);
    }
}

TEST_F(EncodedOutputTest, FfvOneHoldsTheSamplesOfTheY4MStreamBitForBit)
{
    // A source's own 4:2:0 and 4:4:4 samples, and composited float frames.
    const std::pair<const char*, std::size_t> cases[] = {
        {"source pattern:moving?size=96x54 --count 4 --chroma 420", 96 * 54 * 3 / 2},
        {"source pattern:moving?size=96x54 --count 4 --chroma 444", 96 * 54 * 3},
        {"demo --size 96x54 --frames 20:23", 96 * 54 * 3 / 2}};
    for (const auto& [options, frameBytes] : cases)
    {
        SCOPED_TRACE(options);
        const Args words = vrendertest::Words(options);
        const fs::path clip = mDirectory / "clip.y4m";
        const fs::path encoded = mDirectory / "clip.mkv";
        Args y4m = words;
        y4m.insert(y4m.end(), {"-q", "-y", "-o", clip.string()});
        Args ffv1 = words;
        ffv1.insert(ffv1.end(), {"-q", "-y", "-o", encoded.string(), "--codec", "ffv1"});
        RunOk(y4m);
        RunOk(ffv1);
        const std::vector<std::string> expected =
            Y4MFrames(vrendertest::ReadText(clip), frameBytes);
        ASSERT_EQ(expected.size(), 4u);
        EXPECT_TRUE(Probe(encoded).mFrames == expected);
    }
    // A deeper render keeps 16 bits a sample.
    const fs::path deep = mDirectory / "deep.mkv";
    ASSERT_EQ(Run({"source", "pattern:gradient?size=32x16", "--format", "BGRA_4444_16u", "-q",
                   "--codec", "ffv1", "-o", deep.string()})
                  .mExitCode,
              0);
    EXPECT_EQ(Probe(deep).mPixelFormat, "yuv420p16le");
}

TEST_F(EncodedOutputTest, OutputsThatCannotBeWrittenAreRefusedBeforeAnyFrame)
{
    const std::string existing = WriteFile("old.mp4", "keep").string();
    // The source and its options, the output file, and the message; "@" stands
    // for the output's path in quotes.
    const std::tuple<const char*, const char*, std::string> cases[] = {
        {"pattern:moving?size=127x72", "odd.mp4",
         "@: h264 in yuv420p needs an even width (the output is 127x72; --size sets it)"},
        {"pattern:moving?size=128x72 --codec dnxhd", "s.mov",
         "@: the dnxhd encoder refuses a 128x72 stream (Input dimensions too small, input must be "
         "at least 256x120)"},
        {"pattern:moving?size=128x72", "old.mp4", "@ exists; give --overwrite to replace it"},
        {"pattern:moving?size=128x72", "old.mp4/x.mkv",
         "cannot create directory '" + existing + "': Not a directory"},
        {"pattern:moving?size=256x144 --field lower --codec dnxhd", "i.mov",
         "@: dnxhd codes progressive frames only and the output is interlaced (lower field first); "
         "--field progressive renders whole frames"},
    };
    for (const auto& [options, file, message] : cases)
    {
        SCOPED_TRACE(message);
        const std::string path = (mDirectory / file).string();
        Args words = vrendertest::Words(std::string("source ") + options);
        words.insert(words.end(), {"-o", path});
        std::string expected = message;
        if (const std::size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, "'" + path + "'");
        const vrendertest::RunResult run = Run(words);
        EXPECT_EQ(std::pair(run.mExitCode, run.mErr), std::pair(1, "vrender: " + expected + "\n"));
    }
    EXPECT_EQ(vrendertest::ReadText(existing), "keep");
    EXPECT_FALSE(fs::exists(mDirectory / "odd.mp4"));
    EXPECT_FALSE(fs::exists(mDirectory / "s.mov"));
}

} // namespace
