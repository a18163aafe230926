// Outputs that end early: a render cut short by SIGINT or SIGTERM, and
// writes that fail because the device is full (/dev/full) or the file may
// grow no further (a file-size limit in the child, SIGXFSZ ignored, so that
// writes fail with EFBIG). Each must leave only whole frames (or nothing)
// behind, name the output in its message and end with a failure status. An
// encoded file cut short by a signal is flushed and finished, so that it
// plays and holds every frame the message counts.

#include "EncodedFileProbe.h"
#include "VrenderTestSupport.h"

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

constexpr std::uint32_t kWidth = 320, kHeight = 180;
constexpr std::size_t kY4MFrame = 6 + kWidth * kHeight * 3 / 2;
constexpr std::size_t kRawFrame = kWidth * kHeight * 4;

class BrokenOutputTest : public vrendertest::ScratchDirectoryTest
{
protected:
    // Starts vrender rendering a moving pattern with inOutput, its standard
    // output in the file inStdout, its files no larger than inLimit bytes
    // when inLimit is not 0.
    pid_t Start(const Args& inOutput, const fs::path& inStdout, rlim_t inLimit = 0) const
    {
        Args words{"source", "pattern:moving?size=320x180", "--count", "100000", "-q"};
        words.insert(words.end(), inOutput.begin(), inOutput.end());
        const int out = open(inStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const pid_t pid = ScratchDirectoryTest::Start(words, out, inLimit);
        close(out);
        return pid;
    }
};

struct OutputCase
{
    const char* mName;
    Args mOutput;       // "@" stands for the output file
    bool mToStdout;     // the output file is the standard output
    std::size_t mFrame; // bytes of a frame; 0 for PNG files and encoded files
    bool mY4M;
};

// The number of whole frames a case left in inPath: PNG files that read in
// its folder, frames an encoded file decodes to, or frames after the Y4M
// header; -1 when one is not whole (or the encoded file does not play).
long WholeFrames(const OutputCase& inCase, const fs::path& inPath)
{
    if (inPath.extension() == ".mp4" || inPath.extension() == ".mkv")
    {
        const vrendertest::Probed probed = vrendertest::Probe(inPath);
        EXPECT_EQ(probed.mError, "");
        return probed.mError.empty() ? static_cast<long>(probed.mFrames.size()) : -1;
    }
    if (inPath.extension() == ".png")
    {
        long files = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(inPath.parent_path(), error))
        {
            if (entry.path().extension() != ".png" || !vrendertest::ReadPng(entry.path()))
                return -1;
            ++files;
        }
        return files;
    }
    const std::string text = vrendertest::ReadText(inPath);
    const std::size_t header = inCase.mY4M ? text.find('\n') + 1 : 0;
    if ((inCase.mY4M && (header == 0 || text.rfind("YUV4MPEG2 ", 0) != 0)) ||
        (text.size() - header) % inCase.mFrame != 0)
        return -1;
    return static_cast<long>((text.size() - header) / inCase.mFrame);
}

Args WithPath(Args inArgs, const fs::path& inPath)
{
    for (std::string& word : inArgs)
        if (word.starts_with("@"))
            word = inPath.string() + word.substr(1);
    return inArgs;
}

// The file the case writes, named after inPath.
fs::path OutputFile(const OutputCase& inCase, const fs::path& inPath)
{
    return inCase.mToStdout ? inPath : fs::path(WithPath({inCase.mOutput.back()}, inPath)[0]);
}

const OutputCase kStreams[] = {
    {"y4m file", {"-o", "@.y4m"}, false, kY4MFrame, true},
    {"y4m stream", {"--y4m"}, true, kY4MFrame, true},
    {"raw stream", {"--raw"}, true, kRawFrame, false},
    {"png files", {"-o", "@/f_%06d.png"}, false, 0, false},
    {"mp4 file", {"--crf", "30", "-o", "@.mp4"}, false, 0, false},
    {"mkv file", {"-o", "@.mkv"}, false, 0, false},
};

TEST_F(BrokenOutputTest, ASignalLeavesWholeFramesAndCountsThem)
{
    for (const OutputCase& c : kStreams)
        for (const auto& [signal, exitCode] : {std::pair{SIGINT, 130}, {SIGTERM, 143}})
        {
            SCOPED_TRACE(std::string(c.mName) + " " + std::to_string(signal));
            const fs::path base =
                mDirectory / ("cut" + std::to_string(signal) + "_" + std::to_string(&c - kStreams));
            const fs::path path = OutputFile(c, base);
            const pid_t child =
                Start(WithPath(c.mOutput, base), c.mToStdout ? path : mDirectory / "out.txt");
            // Three frames in, or the first packets once an encoder's look-ahead is full.
            EXPECT_TRUE(Await(
                [&]
                {
                    std::error_code error;
                    return path.extension() == ".png"
                               ? fs::exists(path.parent_path() / "f_000000.png")
                               : fs::file_size(path, error) >
                                         std::max<std::size_t>(3 * c.mFrame, 8192) &&
                                     !error;
                }));
            kill(child, signal);
            ASSERT_EQ(WaitForExit(child), exitCode);
            const std::string message = Err();
            ASSERT_EQ(message.rfind("vrender: cancelled after ", 0), 0u) << message;
            const long frames = WholeFrames(c, path);
            EXPECT_GT(frames, 0);
            EXPECT_EQ(frames, std::atol(message.c_str() + 25)) << message;
        }
}

struct FullCase
{
    OutputCase mOutput;
    rlim_t mLimit;        // 0: the output is /dev/full
    const char* mMessage; // the name the message gives, and why
};

TEST_F(BrokenOutputTest, AFullOutputFailsNamingItAndLeavesNothingHalfWritten)
{
    const char* kFull = "No space left on device";
    const char* kTooLarge = "File too large";
    const FullCase cases[] = {
        {kStreams[1], 0, "standard output"},
        {kStreams[2], 0, "standard output (raw rgba)"},
        {{"y4m file", {"-y", "-o", "@.y4m"}, false, kY4MFrame, true}, 0, ".y4m'"},
        {{"mkv file", {"-y", "-o", "@.mkv"}, false, 0, false}, 0, ".mkv'"},
        {{"y4m file", {"-o", "@.y4m"}, false, kY4MFrame, true}, 300'000, ".y4m'"},
        {kStreams[2], 500'000, "standard output (raw rgba)"},
        {{"mkv file", {"-o", "@.mkv"}, false, 0, false}, 2048, ".mkv'"},
        {{"png files", {"-o", "@/f_%05d.png"}, false, 0, false}, 1024, "f_00010.png: "},
    };
    int run = 0;
    for (const FullCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.mOutput.mName) + " limit " + std::to_string(c.mLimit));
        const fs::path base = mDirectory / ("o" + std::to_string(run++));
        const fs::path file = OutputFile(c.mOutput, base);
        if (c.mLimit == 0 && !c.mOutput.mToStdout)
            fs::create_symlink("/dev/full", file);
        const fs::path out = !c.mOutput.mToStdout ? mDirectory / "out.txt"
                             : c.mLimit == 0      ? fs::path("/dev/full")
                                                  : base;
        ASSERT_EQ(WaitForExit(Start(WithPath(c.mOutput.mOutput, base), out, c.mLimit)), 1);
        const std::string message = Err();
        EXPECT_NE(message.find(c.mMessage), std::string::npos) << message;
        EXPECT_NE(message.find(c.mLimit == 0 ? kFull : kTooLarge), std::string::npos) << message;
        if (c.mLimit == 0)
            continue;
        if (c.mOutput.mFrame == 0 && file.extension() != ".png")
            EXPECT_FALSE(fs::exists(file)) << "an encoded file that could not be finished";
        else
            EXPECT_GE(WholeFrames(c.mOutput, file), 0);
    }
}

} // namespace
