// `vrender source -`: a Y4M stream on standard input, in a pipe between two
// ffmpeg commands, gives the frames that reading the same file gives; bad
// streams and options that need other frames are refused with a reason.

#include "VrenderTestSupport.h"

#include <algorithm>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;

// Compares vrender's Y4M output from files and from pipes through ffmpeg's framemd5 listings.
class StdinSourceTest : public vrendertest::ScratchDirectoryTest
{
protected:
    // The frame checksums of a framemd5 listing, without its comments.
    std::string Checksums(const std::string& inFile) const
    {
        // Only the per-frame checksum lines are kept, so the comment lines ffmpeg writes at the
        // top of a listing do not enter the comparison between the direct and piped runs.
        std::string lines;
        std::istringstream listing(vrendertest::ReadText(mDirectory / inFile));
        for (std::string line; std::getline(listing, line);)
            if (!line.empty() && line[0] != '#')
                lines += line + "\n";
        return lines;
    }
};

TEST_F(StdinSourceTest, PipedStreamGivesTheFramesOfTheFile)
{
    // command -v exits nonzero when ffmpeg is not on the path, and the ffmpeg cases are then
    // skipped, not failed.
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const struct
    {
        const char* mName;
        const char* mInput;
        const char* mOptions;
    } cases[] = {
        {"progressive 4:2:0", "format=yuv420p", ""},
        {"interlaced, deinterlaced", "format=yuv420p,setfield=tff", "--deinterlace"},
        {"progressive 4:2:0 scaled", "format=yuv420p", "--scale 32x24"},
        {"4:4:4", "format=yuv444p", ""},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mName);
        const std::string ffmpeg = "ffmpeg -nostdin -v error ";
        const std::string toMd5 = " --y4m | " + ffmpeg + "-i - -f framemd5 -y ";
        // A 23-frame 64x48 Y4M test clip is made with the case's filter, which sets the sampling
        // and, with setfield=tff, marks the frames top field first.
        ShellOk(ffmpeg + "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 23 -vf " + test.mInput +
                " -f yuv4mpegpipe -y in.y4m");
        ShellOk(Vrender() + " source in.y4m " + test.mOptions + toMd5 + "direct.md5");
        // ffmpeg copies the same file into a pipe and vrender reads it as "-", with the same
        // options and the same checksum step as the direct run.
        ShellOk(ffmpeg + "-i in.y4m -f yuv4mpegpipe - | " + Vrender() + " source - " +
                test.mOptions + toMd5 + "piped.md5");
        const std::string expected = Checksums("direct.md5");
        // Requiring 23 frame lines keeps two empty listings from comparing equal.
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 23);
        EXPECT_EQ(Checksums("piped.md5"), expected);
    }
}

TEST_F(StdinSourceTest, BadStreamsAndOptionsThatNeedOtherFramesAreRefused)
{
    // A 4x2 4:2:0 frame: "FRAME\n", 8 luma and 2 x 2 chroma bytes.
    const std::string header = "printf 'YUV4MPEG2 W4 H2 F25:1 Ip C420\\n";
    // 12 payload bytes: 8 luma and two 2-byte chroma planes of the 4x2 frame, so "0123" leaves
    // frame 1 at 4 of 12 bytes.
    const std::string frame = "FRAME\\n0123456789AB";
    const struct
    {
        std::string mInput;
        std::string mOptions;
        int mExitCode;
        std::string mMessage;
    } cases[] = {
        {header + frame + frame + "'", "", 0, "Rendered 2 frames"},
        {"printf ''", "", 1, "standard input: the stream is empty"},
        {header + frame + "FRAME\\n0123'", "", 1,
         "standard input: frame 1 is truncated: 4 of 12 bytes"},
        {header + "FRAMX\\n'", "", 1, "standard input: frame 0: expected a FRAME line"},
        {header + frame + "'", "--speed 2", 1, "--speed does not apply"},
        {header + frame + "'", "--interlace-consecutive", 1, "reads neighbouring frames"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mInput + " " + test.mOptions);
        const vrendertest::RunResult run =
            Shell(test.mInput + " | " + Vrender() + " source - " + test.mOptions + " --y4m");
        EXPECT_EQ(run.mExitCode, test.mExitCode) << run.mErr;
        // Only part of the message is matched, so the prefix and wording around the reason may
        // change.
        EXPECT_NE(run.mErr.find(test.mMessage), std::string::npos) << run.mErr;
    }
}

} // namespace
