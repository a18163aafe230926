// Runs the built vrender program the way a user does and checks what it
// leaves behind: the frames, the exit codes and the messages.

#include "VrenderTestSupport.h"

#include <string>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// An 8x8 4:4:4 clip of grey frames whose luma tells them apart: frame i
// has luma 40 (i + 1). The last frame loses inCut bytes.
fs::path WriteNumberedClip(const fs::path& inPath, int inFrames, std::size_t inCut = 0)
{
    std::string bytes = "YUV4MPEG2 W8 H8 F25:1 Ip A1:1 C444\n";
    for (int i = 0; i < inFrames; ++i)
    {
        bytes += "FRAME\n";
        bytes.append(64, char(40 * (i + 1)));
        bytes.append(128, char(128));
    }
    std::ofstream(inPath, std::ios::binary) << bytes.substr(0, bytes.size() - inCut);
    return inPath;
}

// The frame numbers of WriteNumberedClip in a 4:4:4 stream of such frames.
std::vector<int> NumberFrames(const std::string& inStream)
{
    std::vector<int> numbers;
    for (std::size_t at = inStream.find("FRAME\n"); at != std::string::npos;
         at = inStream.find("FRAME\n", at + 6 + 3 * 64))
        numbers.push_back((std::uint8_t(inStream[at + 6]) + 20) / 40 - 1);
    return numbers;
}

using EndToEndTest = vrendertest::ScratchDirectoryTest;

TEST_F(EndToEndTest, SpeedsPlayTheWholeClipAndReverseStartsAtItsEnd)
{
    const std::string clip = WriteNumberedClip(mDirectory / "clip.y4m", 5).string();
    const std::pair<Args, std::vector<int>> cases[] = {
        {{"-1"}, {4, 3, 2, 1, 0}}, {{"-1", "--frame-blend"}, {4, 3, 2, 1, 0}}, {{"2"}, {0, 2, 4}},
        {{"-2"}, {4, 2, 0}},       {{"0.5"}, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
    };
    for (const auto& [speed, expected] : cases)
    {
        SCOPED_TRACE(speed.front() + (speed.size() > 1 ? " " + speed.back() : ""));
        Args args{"source", clip, "--chroma", "444", "-o", "-", "--speed"};
        args.insert(args.end(), speed.begin(), speed.end());
        EXPECT_EQ(NumberFrames(RunOk(args).mOut), expected);
    }
    // Blending reaches past the clip's ends; the edge frames stand in.
    const auto blended = RunOk({"source", clip, "--speed", "-2", "--frame-blend", "-o", "-"});
    EXPECT_EQ(blended.mErr.rfind("Rendered 3 frames", 0), 0u) << blended.mErr;
}

TEST_F(EndToEndTest, ATimelineClipThatFailsToReadFailsItsFrameOnly)
{
    // The clip's cut frame 4 falls on the sequence's frame 6.
    const std::string clip = WriteNumberedClip(mDirectory / "cut.y4m", 5, 10).string();
    const std::string timeline = (mDirectory / "t.json").string();
    std::ofstream(timeline) << R"({"sequences": [{"name": "T", "size": [8, 8], "tracks": [
        {"items": [{"start": 0, "end": "8f", "media": {"color": "#404040"}}]},
        {"items": [{"start": "2f", "end": "7f", "media": {"file": "cut.y4m"}}]}]}]})";
    const std::string reason = "frame 6: " + clip + ": frame 4 is truncated: 182 of 192 bytes";
    const auto stopped = Run({"render", timeline, "-j", "1", "--chroma", "444", "-o", "-"});
    EXPECT_EQ(stopped.mExitCode, 1);
    EXPECT_EQ(stopped.mErr, "vrender: " + reason + "\n");
    // The solid reads as 1 in the numbering, black as -1.
    EXPECT_EQ(NumberFrames(stopped.mOut), (std::vector<int>{1, 1, 0, 1, 2, 3}));

    const auto going = Run({"render", timeline, "--keep-going", "--chroma", "444", "-o", "-"});
    EXPECT_EQ(going.mExitCode, 1);
    EXPECT_EQ(going.mErr,
              "vrender: " + reason + "; written black\nvrender: " + reason + " (written black)\n");
    EXPECT_EQ(NumberFrames(going.mOut), (std::vector<int>{1, 1, 0, 1, 2, 3, -1, 1}));

    // What the renderer cannot build is the timeline's fault, said as such at load.
    std::ofstream(timeline) << R"({"sequences": [{"name": "T", "tracks": [{"items": [{"end": 1,
        "media": {"color": "#404040"}, "transitions": [{"match": "X", "start": 0, "end": 1}]}]}]}]})";
    const auto refused = Run({"render", timeline, "-o", "-"});
    EXPECT_EQ(refused.mExitCode, 1);
    EXPECT_EQ(refused.mErr, "vrender: " + timeline +
                                ":2: /sequences/0/tracks/0/items/0/transitions/0/match: unknown "
                                "transition match name \"X\"\n");
}

// The first SIGINT or SIGTERM ends a render that waits on a pipe whose
// reader has stopped reading (BrokenOutputTest checks what is left behind).
TEST_F(EndToEndTest, ASignalEndsARenderStalledOnAFullPipe)
{
    for (const auto& [signal, exitCode] : {std::pair{SIGINT, 130}, {SIGTERM, 143}})
    {
        SCOPED_TRACE(signal);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t streaming =
            Start({"source", "pattern:moving?size=1920x1080", "--count", "2000", "--y4m", "-q"},
                  pipeEnds[1]);
        close(pipeEnds[1]);
        const int capacity = fcntl(pipeEnds[0], F_GETPIPE_SZ);
        EXPECT_TRUE(Await(
            [&]
            {
                int queued = 0;
                return ioctl(pipeEnds[0], FIONREAD, &queued) == 0 && queued >= capacity;
            }))
            << "the pipe fills up";
        kill(streaming, signal);
        EXPECT_EQ(WaitForExit(streaming), exitCode) << "the stalled writer is cut short";
        close(pipeEnds[0]);
    }
}

// Info prints the example cutlist, and every example timeline loads with the
// catalogues' checks, as a user's run does.
TEST_F(EndToEndTest, InfoPrintsTheExampleCutlistAndEveryExampleTimeline)
{
    const auto info = RunOk({"info"});
    EXPECT_EQ(info.mOut.rfind("Cutlist \"Example\" {", 0), 0u) << info.mOut;
    int examples = 0;
    for (const char* folder : {"timelines", "bench"})
        for (const auto& entry : fs::directory_iterator(fs::path(VR_EXAMPLES) / folder))
        {
            if (entry.path().extension() != ".json")
                continue;
            SCOPED_TRACE(entry.path().string());
            RunOk({"info", entry.path().string()});
            ++examples;
        }
    EXPECT_GE(examples, 6);
}

} // namespace
