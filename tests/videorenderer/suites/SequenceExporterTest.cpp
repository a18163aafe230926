// The sample sequence exporter run by `vrender plugin-run`'s own code, in
// this process, on a timeline of two clips with a cut: its Y4M frames equal
// those `vrender render --chroma 444` writes of the same timeline, and it
// gives back every suite and frame handle it had.

#include "BrambleSupport/BrambleSupport.h"
#include "ML/RenderExecutors.h"
#include "ML/VideoRenderer.h"
#include "PluginRun.h"
#include "PluginSupport/PluginSuites.h"
#include "VF/OvPix.h"
#include "VRSuites/SequenceRenderSuite.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;

// A single sequence at 25 frames per second, 32 by 18, with one track of two items. The first ends
// at 0.12 s, which is three frames. The second ends at 0.28 s, four frames later. That gives the
// seven frames counted below.
const char kTimeline[] = R"({"version": 1, "main": "Cut", "sequences": [{
  "name": "Cut", "rate": 25, "size": [32, 18],
  "tracks": [{"items": [
    {"end": 0.12, "media": {"pattern": "pattern:moving?size=32x18&rate=25"}},
    {"end": 0.28, "media": {"pattern": "pattern:bars?size=32x18"}}]}]}]})";

std::string ReadFile(const fs::path& inPath)
{
    // The stream is opened in binary mode so the Y4M bytes come back unchanged. A file that cannot
    // be opened reads as an empty string, which is also how an empty err.txt shows up in a failure
    // message.
    std::ifstream stream(inPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The header's size, rate and chroma words, then an FNV-1a checksum of each
// frame's samples.
std::vector<std::string> Describe(const std::string& inY4M)
{
    std::vector<std::string> lines;
    // The header runs up to the first newline. With no newline, npos makes substr take the whole
    // text.
    const std::size_t headerEnd = inY4M.find('\n');
    const std::string header = inY4M.substr(0, headerEnd);
    // Each word keeps its leading space and runs up to the next space, or to the end when none
    // follows. A word that is absent adds an empty line, so there are always four header lines
    // before the frame lines.
    for (const char* word : {" W", " H", " F", " C"})
    {
        const std::size_t at = header.find(word);
        lines.push_back(at == std::string::npos ? ""
                                                : header.substr(at, header.find(' ', at + 1) - at));
    }
    const std::string tag = "FRAME\n";
    // Each frame's samples run from just after its "FRAME\n" tag to the next tag, or to the end of
    // the text for the last frame.
    for (std::size_t at = inY4M.find(tag, headerEnd); at != std::string::npos;)
    {
        const std::size_t next = inY4M.find(tag, at + tag.size());
        // These are the 64-bit FNV-1a offset basis and prime. Each byte is XORed in before
        // multiplying.
        std::uint64_t hash = 14695981039346656037ull;
        for (std::size_t i = at + tag.size(); i < (next == std::string::npos ? inY4M.size() : next);
             ++i)
            hash = (hash ^ static_cast<unsigned char>(inY4M[i])) * 1099511628211ull;
        lines.push_back(std::to_string(hash));
        at = next;
    }
    return lines;
}

class SequenceExporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory name includes the process ID, so runs in separate processes do not share
        // files. TearDown removes the directory with everything in it.
        mDirectory = fs::temp_directory_path() / ("seqexport_" + std::to_string(getpid()));
        fs::create_directories(mDirectory);
        // The timeline is written before the renderer starts up, because both the reference run
        // and the plug-in run read this file.
        std::ofstream(mDirectory / "cut.json") << kTimeline;
        ML::Foundation::StartUp();
        ML::VideoRenderer::Initialize();
    }
    void TearDown() override
    {
        ML::VideoRenderer::Shutdown();
        fs::remove_all(mDirectory);
    }

    fs::path mDirectory;
};

TEST_F(SequenceExporterTest, FramesEqualThoseOfVrenderRender)
{
    const fs::path timeline = mDirectory / "cut.json";
    const fs::path reference = mDirectory / "render.y4m";
    // Every path is single-quoted for the shell, and stderr goes to err.txt so a non-zero exit can
    // show why.
    const std::string command = std::string("'") + VRENDER_BINARY + "' render '" +
                                timeline.string() + "' --chroma 444 -o '" + reference.string() +
                                "' 2> '" + (mDirectory / "err.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(mDirectory / "err.txt");

    vrender::RenderOptions options;
    options.mPlugin = VR_SEQUENCE_EXPORTER;
    options.mMedia = timeline.string();
    options.mOutputPath = (mDirectory / "exported.y4m").string();
    vrender::RenderEnvironment environment;
    // The same timeline is run in-process through the exporter plug-in, and its output is written
    // beside the reference.
    const vrender::PluginRunOutcome outcome = vrender::RunPluginRun(options, environment);
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mError;

    const std::vector<std::string> expected = Describe(ReadFile(reference));
    EXPECT_EQ(expected.size(), 4u + 7u)
        << "seven frames: three of the first clip, four of the second";
    EXPECT_EQ(Describe(ReadFile(options.mOutputPath)), expected);
    // A live count of zero shows that the exporter disposed of every frame handle. The acquire
    // counts show it released each suite it acquired.
    EXPECT_EQ(VF::GetLiveOvPixCount(), 0u);
    for (const auto& [name, version] :
         {std::pair{VR_SEQUENCE_RENDER_SUITE_NAME, VR_SEQUENCE_RENDER_SUITE_VERSION},
          std::pair{VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION},
          std::pair{PLUGIN_FRAME_SUITE_NAME, PLUGIN_FRAME_SUITE_VERSION}})
        EXPECT_EQ(BrambleSupport::GetSuiteAcquireCount(name, version), 0u) << name;
}

TEST_F(SequenceExporterTest, FailuresNameThePlugin)
{
    struct Case
    {
        std::string mPlugin;
        std::string mOutput;
        std::string mError;
    };
    // The solid plug-in lacks the run entry point. The exporter is given an output path in a
    // directory that does not exist, so its run answers 1.
    const Case cases[] = {
        {VR_SOLID_PLUGIN, "-", "has no entry point VRSamplePluginRun"},
        {VR_SEQUENCE_EXPORTER, (mDirectory / "missing" / "out.y4m").string(), "(it answered 1)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mPlugin);
        vrender::RenderOptions options;
        options.mPlugin = c.mPlugin;
        options.mMedia = (mDirectory / "cut.json").string();
        options.mOutputPath = c.mOutput;
        const vrender::PluginRunOutcome outcome =
            vrender::RunPluginRun(options, vrender::RenderEnvironment{});
        EXPECT_EQ(outcome.mExitCode, 1);
        EXPECT_NE(outcome.mError.find(c.mError), std::string::npos) << outcome.mError;
        // The message must start with the plug-in's name: find must answer 0, not merely find it
        // somewhere.
        EXPECT_EQ(outcome.mError.find(c.mPlugin), 0u) << outcome.mError;
    }
}

} // namespace
