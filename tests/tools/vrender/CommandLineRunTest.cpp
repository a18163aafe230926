// vrender as a user meets it: what the program tells and leaves behind for
// still patterns, deep formats, damaged images, options that cannot apply,
// and folders that hold an earlier render.

#include "VF/PngFile.h"
#include "VF/VideoFrame.h"
#include "VrenderTestSupport.h"
#include "mvxmediatypes/PixelFormat.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;
namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// The names of the files in inDirectory.
std::set<std::string> Names(const fs::path& inDirectory)
{
    // A set, so comparisons ignore the order in which the directory lists its entries.
    std::set<std::string> names;
    // This overload throws filesystem_error when inDirectory does not exist.
    for (const fs::directory_entry& entry : fs::directory_iterator(inDirectory))
        names.insert(entry.path().filename().string());
    return names;
}

using CommandLineRunTest = vrendertest::ScratchDirectoryTest;

TEST_F(CommandLineRunTest, PngDepthAndChannelsFollowTheFormatAndAlpha)
{
    const std::string opaque = "pattern:bars?size=14x2";
    const std::string translucent = opaque + "&alpha=straight&opacity=128";
    const std::tuple<const char*, std::string, int, int> cases[] = {
        {"BGRA_4444_8u", opaque, 8, 2},
        {"BGRA_4444_8u", translucent, 8, 6},
        {"BGRA_4444_16u", opaque, 16, 2},
        {"BGRA_4444_32f", translucent, 16, 6}};
    for (const auto& [format, media, depth, colorType] : cases)
    {
        SCOPED_TRACE(std::string(format) + " " + media);
        // One folder per case, so the frame_00000.png each case reads is its own; the four format
        // and colour type pairs are all distinct.
        const fs::path out = mDirectory / format / std::to_string(colorType);
        RunOk({"source", media, "--format", format, "-q", "--output-dir", out.string()});
        const std::string file = vrendertest::ReadText(out / "frame_00000.png");
        // IHDR: the bit depth and colour type follow width and height.
        ASSERT_GT(file.size(), 26u);
        // Offsets follow the PNG layout: an 8-byte signature, then IHDR's 4-byte length, 4-byte
        // type, 4-byte width and 4-byte height, so 8 + 4 + 4 + 4 + 4 = 24 is the bit depth and 25
        // the colour type (2 RGB, 6 RGB with alpha).
        EXPECT_EQ(std::pair(int(file[24]), int(file[25])), std::pair(depth, colorType));
    }
}

TEST_F(CommandLineRunTest, DamagedAndMissingMediaNameTheFileAndTheReason)
{
    const std::string path = (mDirectory / "cut.png").string();
    const FrameRef picture = VF::CreateVideoFrame(mt::kPixelFormat_BGRA_4444_8u, 32, 32,
                                                  mt::kPixelAspectRatio_Square, true, false);
    ASSERT_TRUE(VF::WritePngFile(path, picture).Succeeded());
    const std::string bytes = vrendertest::ReadText(path);
    // Cutting 20 bytes removes the 12-byte IEND chunk and the last 8 bytes of the chunk before it,
    // so the file ends inside its data.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 20);
    const vrendertest::RunResult run =
        Run({"source", path, "-o", (mDirectory / "f_%d.png").string()});
    EXPECT_EQ(run.mExitCode, 1);
    EXPECT_EQ(run.mErr, "vrender: frame 0: " + path + ": the file ends early (truncated)\n");
    // A missing input fails with the system's message even when the output is standard output.
    const vrendertest::RunResult missing = Run({"source", path + ".y4m", "-o", "-"});
    EXPECT_EQ(std::pair(missing.mExitCode, missing.mErr),
              std::pair(1, "vrender: " + path + ".y4m: No such file or directory\n"));
}

TEST_F(CommandLineRunTest, OptionsThatCannotApplyToAStillSourceWarnOnceEvenWhenQuiet)
{
    // Both warnings share this tail; each names its own option in front of it.
    const std::string still = " does not apply to a still source ('pattern:bars?size=8x8' shows "
                              "one picture at every time); ignored\n";
    const vrendertest::RunResult run = RunOk({"source", "pattern:bars?size=8x8", "--speed", "2",
                                              "--interlace-consecutive", "-q", "--y4m"});
    // Only the text before "Rendered" is compared; when that word is absent, find gives npos and
    // the whole of standard error is compared, so any extra line fails the test.
    EXPECT_EQ(run.mErr.substr(0, run.mErr.find("Rendered")),
              "vrender: warning: --speed" + still + "vrender: warning: --interlace-consecutive" +
                  still);
    // The same --speed on a moving pattern is accepted without a warning.
    const vrendertest::RunResult moving =
        RunOk({"source", "pattern:moving?size=8x8", "--count", "2", "--speed", "2", "--y4m"});
    EXPECT_EQ(moving.mErr.find("warning"), std::string::npos) << moving.mErr;
}

TEST_F(CommandLineRunTest, EarlierFramesStopTheRenderOrGiveWayToOverwrite)
{
    const fs::path out = mDirectory / "out";
    // With %02d and frames 10:14 the files are f_10.png to f_14.png.
    const std::string pattern = (out / "f_%02d.png").string();
    const std::string media = "pattern:moving?size=8x8";
    // Files are numbered by source frame.
    RunOk({"source", media, "--frames", "10:14", "-o", pattern});
    // Names that do not match the pattern are never touched.
    for (const char* other : {"notes.txt", "f_7.png", "f_09.png.bak"})
        std::ofstream(out / other) << "keep";
    const std::set<std::string> before = Names(out);
    EXPECT_EQ(before, (std::set<std::string>{"f_10.png", "f_11.png", "f_12.png", "f_13.png",
                                             "f_14.png", "notes.txt", "f_7.png", "f_09.png.bak"}));

    const std::string larger = "pattern:moving?size=16x16";
    // A larger render of an overlapping range, without --overwrite, must refuse before writing
    // anything.
    const vrendertest::RunResult refused =
        Run({"source", larger, "--frames", "12:13", "-o", pattern});
    EXPECT_EQ(refused.mExitCode, 1);
    // The first earlier frame is named and the other four of the five are counted.
    EXPECT_EQ(refused.mErr, "vrender: '" + (out / "f_10.png").string() + "' and 4 more frames of " +
                                pattern +
                                " from an earlier render exist; give --overwrite to replace them "
                                "(the earlier frames outside the new range are then removed)\n");
    EXPECT_EQ(Names(out), before);

    RunOk({"source", larger, "--frames", "12:13", "--overwrite", "-o", pattern});
    // With --overwrite, f_12 and f_13 are replaced and f_10, f_11 and f_14, outside the new range,
    // are removed, while the three non-matching names stay.
    EXPECT_EQ(Names(out), (std::set<std::string>{"f_12.png", "f_13.png", "notes.txt", "f_7.png",
                                                 "f_09.png.bak"}));
    FrameRef frame;
    ASSERT_TRUE(VF::ReadPngFile((out / "f_13.png").string(), frame).Succeeded());
    // A width of 16 rather than 8 shows the file holds the new render, not the earlier one.
    EXPECT_EQ(frame->GetBounds().Width(), 16) << "the new render's frame";

    // A Y4M file is not replaced without --overwrite either.
    const std::string clip = (out / "notes.txt").string() + ".y4m";
    // A single-file output at a path that already exists, inside the same folder.
    std::ofstream(clip) << "keep";
    const vrendertest::RunResult y4m = Run({"source", media, "--count", "1", "-o", clip});
    EXPECT_EQ(std::pair(y4m.mExitCode, y4m.mErr),
              std::pair(1, "vrender: '" + clip + "' exists; give --overwrite to replace it\n"));
    // -y replaces the file just as --overwrite would.
    RunOk({"source", media, "--count", "1", "-y", "-o", clip});
    // The header's W8 H8 shows the 8x8 pattern was written over the "keep" text.
    EXPECT_EQ(vrendertest::ReadText(clip).rfind("YUV4MPEG2 W8 H8 ", 0), 0u);
}

TEST_F(CommandLineRunTest, HelpNamesEveryFormatTheExitCodesAndTheNumbering)
{
    const vrendertest::RunResult help = RunOk({"--help"});
    for (const mt::PixelFormat format : mt::GetPixelFormatCatalogue())
    {
        const std::string name(mt::GetPixelFormatName(format));
        // A name counts as listed when it follows a space and is followed by a comma or the end of
        // a line, so a name that is only the prefix of a longer one is not matched.
        const bool listed = help.mOut.find(" " + name + ",") != std::string::npos ||
                            help.mOut.find(" " + name + "\n") != std::string::npos;
        // Exactly the raster, non-planar formats must appear; a listed planar or non-raster format
        // fails as surely as a missing one.
        EXPECT_EQ(listed, format.IsRaster() && !format.IsPlanar()) << name;
    }
    // Fragments of the exit status table, the numbering example and the wrapped default count
    // text, each of which must appear verbatim, including its spacing and line breaks.
    for (const char* text :
         {"Exit status:\n  0 ", "\n  1 ", "\n  2    bad arguments", "\n  130  cancelled",
          "\n  143  cancelled", "--frames 10:19 writes frame_00010.png",
          "1\n                      for a still image or a still pattern; 50 for\n"
          "                      pattern:moving"})
        EXPECT_NE(help.mOut.find(text), std::string::npos) << text;
}

} // namespace
