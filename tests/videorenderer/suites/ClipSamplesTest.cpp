// The sample clip plug-ins run by `vrender plugin-run`'s own code on a
// timeline of a solid, a pattern, a roll and a crawl: the title reader's text
// boxes follow the titles' geometry (the leading edge enters by one step and
// moves on by the speed each frame); the smart exporter copies plain cuts and
// writes what the sequence exporter renders; the legacy stills are each
// stream's first frame and the sequence's; the sequence exporter writes what
// `vrender render` does. All give back every suite and frame handle.

#include "BE/RollCrawl.h"
#include "BE/TimelineFile.h"
#include "BrambleSupport/BrambleSupport.h"
#include "ML/VideoRenderer.h"
#include "PluginRun.h"
#include "PluginSupport/ClipSuiteObjects.h"
#include "PluginSupport/PluginSuites.h"
#include "TestFrames.h"
#include "VF/OvPix.h"
#include "VRSuites/ClipRenderSuite.h"
#include "VRSuites/RollCrawlSuite.h"
#include "VRSuites/SequenceRenderSuite.h"
#include "VRSuites/SmartRenderingSuite.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;
namespace mt = mvxmediatypes;

const char kTimeline[] = R"({"sequences": [{"name": "S", "rate": 25, "size": [64, 36],
  "tracks": [{"items": [
    {"start": "0f", "end": "5f", "media": {"color": "#FF2040C0"}},
    {"start": "5f", "end": "10f", "media": {"pattern": "pattern:moving?size=64x36"}},
    {"start": "10f", "end": "30f", "media": {"title": {"text": "Up", "size": 12, "roll": 3}}},
    {"start": "30f", "end": "50f", "media": {"title": {"text": "Left", "size": 12, "crawl": 5}}}
  ]}]}]})";

class ClipSamplesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDirectory = fs::temp_directory_path() / ("clipsamples_" + std::to_string(getpid()));
        fs::create_directories(mDirectory);
        std::ofstream(mDirectory / "clips.json") << kTimeline;
        ML::VideoRenderer::Initialize();
        const BE::TimelineLoadResult loaded = BE::ParseTimeline(kTimeline, "clips.json", ".");
        ASSERT_EQ(loaded.mError, "");
        mSequence = loaded.mMain;
    }
    void TearDown() override
    {
        EXPECT_EQ(VF::GetLiveOvPixCount(), 0u);
        for (const auto& [name, version] :
             {std::pair{VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION},
              std::pair{VR_ROLLCRAWL_SUITE_NAME, VR_ROLLCRAWL_SUITE_VERSION},
              std::pair{VR_SMART_RENDERING_SUITE_NAME, VR_SMART_RENDERING_SUITE_VERSION},
              std::pair{VR_SEQUENCE_RENDER_SUITE_NAME, VR_SEQUENCE_RENDER_SUITE_VERSION},
              std::pair{VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION},
              std::pair{PLUGIN_FRAME_SUITE_NAME, PLUGIN_FRAME_SUITE_VERSION}})
            EXPECT_EQ(BrambleSupport::GetSuiteAcquireCount(name, version), 0u) << name;
        ML::VideoRenderer::Shutdown();
        fs::remove_all(mDirectory);
    }

    // What the plug-in wrote for the timeline inTimeline (that of SetUp when
    // null).
    std::string Run(const char* inPlugin, const char* inTimeline = nullptr)
    {
        if (inTimeline)
            std::ofstream(mDirectory / "other.json") << inTimeline;
        vrender::RenderOptions options;
        options.mPlugin = inPlugin;
        options.mMedia = (mDirectory / (inTimeline ? "other.json" : "clips.json")).string();
        options.mOutputPath = (mDirectory / "out").string();
        const vrender::PluginRunOutcome outcome =
            vrender::RunPluginRun(options, vrender::RenderEnvironment{});
        EXPECT_EQ(outcome.mExitCode, 0) << outcome.mError;
        std::ifstream stream(options.mOutputPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    fs::path mDirectory;
    BE::SequenceRef mSequence;
};

TEST_F(ClipSamplesTest, TitleReaderFollowsTheTitlesGeometry)
{
    std::istringstream lines(Run(VR_TITLE_READER));
    const ML::SequenceClips clips(mSequence);
    for (std::size_t i = 2; i < 4; ++i)
    {
        const auto title = QRT::QueryRef<BE::IRollCrawl>(clips.GetClips()[i].mClip->GetMedia());
        ASSERT_TRUE(title);
        const BE::RollCrawlDescription& d = title->GetRollCrawlDescription();
        std::ostringstream header;
        header << "clip " << i << " track 0 " << (d.mRoll ? "roll flags 0x1" : "crawl flags 0x2")
               << " size " << d.mFrameWidth << "x" << d.mFrameHeight;
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, header.str());
        // Along the motion the near side is at the edge less the distance
        // travelled and the far side still beyond the picture; across it the
        // ink stays inside the centred block.
        const int extent = d.mRoll ? d.mFrameHeight : d.mFrameWidth;
        const int across = d.mRoll ? d.mFrameWidth : d.mFrameHeight;
        const int block = d.mRoll ? d.mBlockWidth : d.mBlockHeight;
        for (int n = 0; n < 4; ++n)
        {
            ASSERT_TRUE(std::getline(lines, line));
            std::istringstream words(line);
            std::string clip, frame, text;
            std::size_t index = 0;
            int number = -1, box[4] = {-1, -1, -1, -1};
            words >> clip >> index >> frame >> number >> text >> box[0] >> box[1] >> box[2] >>
                box[3];
            SCOPED_TRACE(line);
            EXPECT_EQ(index * 100 + static_cast<std::size_t>(number), i * 100 + n);
            const int lead = d.mRoll ? box[1] : box[0], trail = d.mRoll ? box[3] : box[2];
            const int low = d.mRoll ? box[0] : box[1], high = d.mRoll ? box[2] : box[3];
            EXPECT_EQ(lead, extent - d.mSpeed * (n + 1));
            EXPECT_EQ(trail, extent - 1);
            EXPECT_GE(low, (across - block) / 2);
            EXPECT_LE(high, (across + block) / 2);
        }
    }
    std::string rest;
    EXPECT_FALSE(std::getline(lines, rest)) << rest;
}

// The first frame of each clip of the timeline, in BGRA.
std::vector<QRT::InterfaceRef<MF::IVideoFrame>> FirstFrames(const BE::SequenceRef& inSequence)
{
    std::vector<QRT::InterfaceRef<MF::IVideoFrame>> frames;
    const ML::SequenceClips clips(inSequence);
    for (const ML::SequenceClip& clip : clips.GetClips())
    {
        BE::VideoFrameRequest request;
        request.mPixelFormat = mt::kPixelFormat_BGRA_4444_8u;
        EXPECT_EQ(clip.mClip->GetVideoStream()->GetVideoSource()->GetVideoFrame(
                      mt::kTime_Zero, request, {}, {}, 0, frames.emplace_back()),
                  QRT::kResult_Success);
        EXPECT_EQ(frames.back()->GetPixelFormat(), mt::kPixelFormat_BGRA_4444_8u);
    }
    return frames;
}

// The B, G or R byte inChannel (0 red) of the pixel at inX, inY.
int Channel(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame, int inX, int inY, int inChannel)
{
    return vrtest::PixelAt(*inFrame, inX, inY)[static_cast<std::size_t>(2 - inChannel)];
}

// A P6 picture of inWidth x inHeight whose RGB samples inSample gives.
template <class Sample>
std::string Picture(int inWidth, int inHeight, Sample&& inSample)
{
    std::string picture =
        "P6\n" + std::to_string(inWidth) + " " + std::to_string(inHeight) + "\n255\n";
    for (int y = 0; y < inHeight; ++y)
        for (int x = 0; x < inWidth; ++x)
            for (int c = 0; c < 3; ++c)
                picture += static_cast<char>(inSample(x, y, c));
    return picture;
}

// Through the legacy table: each clip's first frame at its own size, the
// pixels its source reads (alternately into new and held images), then the
// sequence's first frame (the solid) at the first clip's size.
TEST_F(ClipSamplesTest, LegacyStillsAreEachStreamsFirstFrameThenTheSequences)
{
    const std::string picture = Run(VR_LEGACY_STILLS);
    auto frames = FirstFrames(mSequence);
    frames.push_back(frames.front());
    int width = 0, height = 0;
    for (const auto& frame : frames)
    {
        width = std::max(width, frame->GetBounds().Width());
        height += frame->GetBounds().Height();
    }
    const std::string expected = Picture(width, height,
                                         [&](int inX, int inY, int inC)
                                         {
                                             std::size_t i = 0;
                                             for (; inY >= frames[i]->GetBounds().Height(); ++i)
                                                 inY -= frames[i]->GetBounds().Height();
                                             return inX < frames[i]->GetBounds().Width()
                                                        ? Channel(frames[i], inX, inY, inC)
                                                        : 0;
                                         });
    EXPECT_TRUE(picture == expected)
        << picture.size() << " bytes, " << expected.size() << " expected";
}

TEST_F(ClipSamplesTest, SmartExporterCopiesPlainCutsAndWritesWhatARenderWould)
{
    // A plain cut at the sequence's size, one under an effect and one of
    // another size: only the first is copied.
    const char timeline[] = R"({"sequences": [{"name": "S", "rate": 25, "size": [64, 36],
      "tracks": [{"items": [
        {"start": "0f", "end": "5f", "media": {"pattern": "pattern:moving?size=64x36"}},
        {"start": "5f", "end": "10f", "media": {"pattern": "pattern:moving?size=64x36"},
         "effects": [{"match": "VR.Crop"}]},
        {"start": "10f", "end": "15f", "media": {"pattern": "pattern:moving?size=32x18"}}]}]}]})";
    testing::internal::CaptureStderr();
    const std::string smart = Run(VR_SMART_EXPORTER, timeline);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "smart-exporter: 5 copied, 10 rendered\n");
    const std::string rendered = Run(VR_SEQUENCE_EXPORTER, timeline);
    EXPECT_EQ(rendered.size(), smart.size());
    EXPECT_TRUE(smart == rendered) << "the copied frames differ from rendered ones";
}

// The sample sequence exporter on a timeline of two clips with a cut writes
// what `vrender render --chroma 444` writes of it.
TEST_F(ClipSamplesTest, SequenceExporterWritesWhatVrenderRenderWrites)
{
    const char timeline[] = R"({"version": 1, "main": "Cut", "sequences": [{
      "name": "Cut", "rate": 25, "size": [32, 18],
      "tracks": [{"items": [
        {"end": 0.12, "media": {"pattern": "pattern:moving?size=32x18&rate=25"}},
        {"end": 0.28, "media": {"pattern": "pattern:bars?size=32x18"}}]}]}]})";
    const std::string exported = Run(VR_SEQUENCE_EXPORTER, timeline);
    const fs::path reference = mDirectory / "render.y4m";
    const std::string command = std::string("'") + VRENDER_BINARY + "' render '" +
                                (mDirectory / "other.json").string() + "' --chroma 444 -o '" +
                                reference.string() + "' 2> '" + (mDirectory / "err").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream stream(reference, std::ios::binary);
    const std::string rendered{std::istreambuf_iterator<char>(stream),
                               std::istreambuf_iterator<char>()};
    // Seven 32 x 18 frames: three of the first clip, four of the second.
    EXPECT_EQ(rendered.size(), rendered.find('\n') + 1 + 7 * (6 + 32 * 18 * 3));
    EXPECT_TRUE(exported == rendered) << exported.size() << " bytes, " << rendered.size();
}

TEST_F(ClipSamplesTest, PluginRunFailuresNameThePlugin)
{
    const std::pair<std::string, std::string> cases[] = {
        {VR_SOLID_PLUGIN, "has no entry point VRSamplePluginRun"},
        {VR_SEQUENCE_EXPORTER, "(it answered 1)"}};
    for (const auto& [plugin, error] : cases)
    {
        SCOPED_TRACE(plugin);
        vrender::RenderOptions options;
        options.mPlugin = plugin;
        options.mMedia = (mDirectory / "clips.json").string();
        options.mOutputPath = (mDirectory / "missing" / "out").string();
        const vrender::PluginRunOutcome outcome =
            vrender::RunPluginRun(options, vrender::RenderEnvironment{});
        EXPECT_EQ(outcome.mExitCode, 1);
        EXPECT_NE(outcome.mError.find(error), std::string::npos) << outcome.mError;
        EXPECT_EQ(outcome.mError.find(plugin), 0u) << outcome.mError;
    }
}

} // namespace
