// vrender's encoded files read back with libavformat and libavcodec: what
// survives the round trip for each codec, FFV1's pixels against the Y4M
// writer's, the refusals before any frame, and a Ctrl-C that leaves a file
// that plays.

#include "VrenderTestSupport.h"

#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace
{

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// What a file holds: its video stream's description and its decoded frames,
// each as its planes one after another (the layout of a Y4M frame's body).
struct Probed
{
    std::string mError;
    std::string mPixelFormat;
    // "h264 yuv420p 128x72 25/1 tt 4:3 smpte170m tv".
    std::string mStream;
    std::vector<std::string> mFrames;
};

Probed Probe(const fs::path& inPath)
{
    Probed probed;
    AVFormatContext* file = nullptr;
    if (avformat_open_input(&file, inPath.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(file, nullptr) < 0)
    {
        avformat_close_input(&file);
        probed.mError = "cannot read " + inPath.string();
        return probed;
    }
    const int index = av_find_best_stream(file, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
    {
        avformat_close_input(&file);
        probed.mError = "no video stream in " + inPath.string();
        return probed;
    }
    const AVStream* stream = file->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    probed.mPixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
    const AVFieldOrder order = parameters->field_order;
    std::ostringstream text;
    text << avcodec_get_name(parameters->codec_id) << " " << probed.mPixelFormat << " "
         << parameters->width << "x" << parameters->height << " " << stream->avg_frame_rate.num
         << "/" << stream->avg_frame_rate.den << " "
         << (order == AV_FIELD_PROGRESSIVE ? "progressive"
             : order == AV_FIELD_TT        ? "tt"
             : order == AV_FIELD_BB        ? "bb"
             : order == AV_FIELD_UNKNOWN   ? "unknown"
                                           : "other")
         << " " << stream->sample_aspect_ratio.num << ":" << stream->sample_aspect_ratio.den << " "
         << av_color_space_name(parameters->color_space) << " "
         << av_color_range_name(parameters->color_range);
    probed.mStream = text.str();
    AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(decoder, parameters);
    avcodec_open2(decoder, decoder->codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&]
    {
        while (avcodec_receive_frame(decoder, frame) == 0)
        {
            std::string& bytes = probed.mFrames.emplace_back(
                av_image_get_buffer_size(decoder->pix_fmt, frame->width, frame->height, 1), '\0');
            av_image_copy_to_buffer(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                    static_cast<int>(bytes.size()), frame->data, frame->linesize,
                                    decoder->pix_fmt, frame->width, frame->height, 1);
        }
    };
    while (av_read_frame(file, packet) >= 0)
    {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) == 0)
            receive();
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&file);
    return probed;
}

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
    const std::string existing = (mDirectory / "old.mp4").string();
    std::ofstream(existing) << "keep";
    const std::string blocked = (mDirectory / "old.mp4" / "x.mkv").string();
    const std::pair<Args, std::string> cases[] = {
        {{"pattern:moving?size=127x72", "-o", (mDirectory / "odd.mp4").string()},
         "'" + (mDirectory / "odd.mp4").string() +
             "': h264 in yuv420p needs an even width (the output is 127x72; --size sets it)"},
        {{"pattern:moving?size=128x72", "--codec", "dnxhd", "-o", (mDirectory / "s.mov").string()},
         "'" + (mDirectory / "s.mov").string() +
             "': the dnxhd encoder refuses a 128x72 stream (Input dimensions too small, input "
             "must be at least 256x120)"},
        {{"pattern:moving?size=128x72", "-o", existing},
         "'" + existing + "' exists; give --overwrite to replace it"},
        {{"pattern:moving?size=128x72", "-o", blocked},
         "cannot create directory '" + (mDirectory / "old.mp4").string() + "': Not a directory"},
        {{"pattern:moving?size=256x144", "--field", "lower", "--codec", "dnxhd", "-o",
          (mDirectory / "i.mov").string()},
         "'" + (mDirectory / "i.mov").string() +
             "': dnxhd codes progressive frames only and the output is interlaced (lower field "
             "first); --field progressive renders whole frames"},
    };
    for (const auto& [arguments, message] : cases)
    {
        SCOPED_TRACE(message);
        Args words = {"source"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const vrendertest::RunResult run = Run(words);
        EXPECT_EQ(std::pair(run.mExitCode, run.mErr), std::pair(1, "vrender: " + message + "\n"));
    }
    EXPECT_EQ(vrendertest::ReadText(existing), "keep");
    EXPECT_FALSE(fs::exists(mDirectory / "odd.mp4"));
    EXPECT_FALSE(fs::exists(mDirectory / "s.mov"));
}

// Ctrl-C in the middle of an encode: the encoder is flushed and the trailer
// written, so the file plays and holds every frame the message counts.
TEST_F(EncodedOutputTest, CtrlCLeavesAFileThatPlaysWithTheFramesItCounts)
{
    for (const char* name : {"cut.mp4", "cut.mkv"})
    {
        SCOPED_TRACE(name);
        const fs::path path = mDirectory / name;
        const pid_t child = Start({"source", "pattern:moving?size=128x72", "--count", "100000",
                                   "-q", "-o", path.string(), "--crf", "30"});
        // The first packets are in the file once the encoder's look-ahead is full.
        EXPECT_TRUE(Await(
            [&]
            {
                std::error_code error;
                return fs::file_size(path, error) > 8192 && !error;
            }));
        kill(child, SIGINT);
        const int exitCode = WaitForExit(child);
        const std::string message = Err();
        ASSERT_EQ(exitCode, 130) << message;
        ASSERT_EQ(message.rfind("vrender: cancelled after ", 0), 0u) << message;
        const long frames = std::atol(message.c_str() + 25);
        const Probed probed = Probe(path);
        ASSERT_EQ(probed.mError, "");
        EXPECT_GT(frames, 0);
        EXPECT_EQ(static_cast<long>(probed.mFrames.size()), frames);
    }
}

} // namespace
