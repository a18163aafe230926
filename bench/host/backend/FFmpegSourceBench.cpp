// The FFmpeg video source on a 1080p H.264 file (ffmpeg's testsrc2, 100
// frames at 25 fps, a keyframe every 2 seconds, B-frames), made by the
// ffmpeg command in the set-up:
// - DecodeThroughSource/planes: every frame in order through the source, as
//   planar 4:2:0 (the decoder's planes copied, no conversion);
// - DecodeThroughSource/bgra: the same as 8-bit BGRA (converted by swscale);
// - DecodeWithFFmpegCommand: `ffmpeg -i FILE -f null -` on the same file,
//   the whole command per iteration (its start-up included);
// - RandomSeek: reads of random frames (fixed seed) on one source, turn
//   about in the first and the second group of pictures, so each is a seek
//   and a decode forward from its keyframe; median and max.

#include "BE/VideoSources.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace
{

constexpr std::int64_t kFrames = 100;

// The generated file's path; empty when the ffmpeg command failed.
const std::string& ClipPath()
{
    static const std::string sPath = []
    {
        const std::string directory =
            (std::filesystem::temp_directory_path() / "vr_bench_ffmpeg").string();
        std::filesystem::create_directories(directory);
        const std::string path = directory + "/h264_1080p.mp4";
        if (std::filesystem::exists(path))
            return path;
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=4 -c:v libx264 "
            "-preset veryfast -pix_fmt yuv420p -g 50 -bf 3 " +
            path + " >" + directory + "/ffmpeg.log 2>&1";
        return std::system(command.c_str()) == 0 ? path : std::string();
    }();
    return sPath;
}

BE::VideoSourceRef OpenClip(benchmark::State& ioState)
{
    BE::VideoSourceRef source;
    if (ClipPath().empty())
    {
        ioState.SkipWithError("the ffmpeg command could not make the clip");
        return source;
    }
    const BE::OpenStatus status = BE::OpenVideoSource(ClipPath(), source);
    if (!status.Succeeded())
        ioState.SkipWithError(status.mMessage.c_str());
    return source;
}

bool ReadFrame(const BE::VideoSourceRef& inSource, std::int64_t inIndex,
               mvxmediatypes::PixelFormat inFormat = mvxmediatypes::kPixelFormat_YUV_420_8u_Planar)
{
    BE::VideoFrameRequest request;
    request.mPixelFormat = inFormat;
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    const QRT::Result status = inSource->GetVideoFrame(
        mvxmediatypes::TickTime::FromFrame(inIndex, inSource->GetFrameRate()), request,
        MF::BinaryData(), BE::ColorProfile(), BE::Deprecated::kFrameRequestFlag_Read, frame);
    benchmark::DoNotOptimize(frame);
    return QRT::Succeeded(status);
}

void DecodeThroughSource(benchmark::State& ioState, mvxmediatypes::PixelFormat inFormat)
{
    for (auto _ : ioState)
    {
        // A new source each time, so no frame is held from the last pass.
        const BE::VideoSourceRef source = OpenClip(ioState);
        if (!source)
            return;
        for (std::int64_t index = 0; index < kFrames; ++index)
            if (!ReadFrame(source, index, inFormat))
            {
                ioState.SkipWithError("a frame read failed");
                return;
            }
    }
    ioState.SetItemsProcessed(ioState.iterations() * kFrames);
}
BENCHMARK_CAPTURE(DecodeThroughSource, planes, mvxmediatypes::kPixelFormat_YUV_420_8u_Planar)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DecodeThroughSource, bgra, mvxmediatypes::kPixelFormat_BGRA_4444_8u)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void DecodeWithFFmpegCommand(benchmark::State& ioState)
{
    if (ClipPath().empty())
    {
        ioState.SkipWithError("the ffmpeg command could not make the clip");
        return;
    }
    const std::string command = "ffmpeg -nostdin -v error -i " + ClipPath() + " -f null - >" +
                                ClipPath() + ".null.log 2>&1";
    for (auto _ : ioState)
        if (std::system(command.c_str()) != 0)
        {
            ioState.SkipWithError("ffmpeg failed");
            return;
        }
    ioState.SetItemsProcessed(ioState.iterations() * kFrames);
}
BENCHMARK(DecodeWithFFmpegCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void RandomSeek(benchmark::State& ioState)
{
    const BE::VideoSourceRef source = OpenClip(ioState);
    if (!source)
        return;
    std::mt19937 random(7);
    std::vector<double> latencies;
    for (auto _ : ioState)
    {
        // Alternate between the two groups of pictures, so that no read
        // finds its frame among those the last one decoded.
        const auto index = static_cast<std::int64_t>(random() % (kFrames / 2)) +
                           (latencies.size() % 2 == 0 ? 0 : kFrames / 2);
        const auto start = std::chrono::steady_clock::now();
        if (!ReadFrame(source, index))
        {
            ioState.SkipWithError("a frame read failed");
            return;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
    {
        ioState.counters["median_ms"] = latencies[latencies.size() / 2];
        ioState.counters["max_ms"] = latencies.back();
    }
}
BENCHMARK(RandomSeek)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

} // namespace
