// Push-pull media at 1080p: (a) frames per second through the queue, a
// producer thread pushing (waiting for room when the queue is full) while
// the benchmark thread pulls; (b) the hand-off latency, a frame sent to a
// thread that is waiting in a pull and sent back through a second medium:
// the time per iteration is two hand-offs. Target: under 50 us per frame.

#include "ML/PushPullMedia.h"
#include "VF/VideoFrame.h"

#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;
using MediaRef = QRT::InterfaceRef<BE::Deprecated::IMediaInfo>;

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

MediaRef MakeMedia(std::uint32_t inCapacity)
{
    return ML::CreatePushPullMedia(true, kWidth, kHeight, mt::kPixelFormat_BGRA_4444_8u,
                                   mt::kFieldType_Progressive, mt::kPixelAspectRatio_Square,
                                   mt::kAlphaChannel_None, mt::kFrameRate_Video25, inCapacity,
                                   false, mt::kFrameRate_Zero, MF::kAudioChannelType_Mono,
                                   MF::kAudioSampleType_Int32, 0, u"bench");
}

// A few 1080p frames, made once: pushing hands over references, not pixels.
const std::vector<FrameRef>& Frames()
{
    static const std::vector<FrameRef> sFrames = []
    {
        std::vector<FrameRef> frames;
        for (int i = 0; i < 8; ++i)
            frames.push_back(VF::CreateVideoFrame(mt::kPixelFormat_BGRA_4444_8u, kWidth, kHeight,
                                                  mt::kPixelAspectRatio_Square, true, false));
        return frames;
    }();
    return sFrames;
}

QRT::Result Pull(const QRT::InterfaceRef<BE::Deprecated::IVideoSource>& inSource,
                 FrameRef& outFrame)
{
    return inSource->GetVideoFrame(mt::kTime_Zero, {}, {}, {},
                                   BE::Deprecated::kFrameRequestFlag_Read, outFrame);
}

void Push(const QRT::InterfaceRef<ML::IPushPullMedia>& inMedia, const FrameRef& inFrame)
{
    while (inMedia->PushVideoFrame(inFrame) == ML::kPushPullResult_Full &&
           inMedia->WaitForVideoRoom())
    {
    }
}

void BM_PushPullThroughput(benchmark::State& ioState)
{
    const MediaRef media = MakeMedia(4);
    const QRT::InterfaceRef<ML::IPushPullMedia> push(media);
    const auto source = media->GetVideoSource(MF::kMediaType_Video, 0);
    std::atomic<bool> stop{false};
    std::thread producer(
        [&]
        {
            for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
                Push(push, Frames()[i % Frames().size()]);
        });
    FrameRef frame;
    for (auto _ : ioState)
        benchmark::DoNotOptimize(Pull(source, frame));
    stop = true;
    push->EndOfStream();
    producer.join();
    ioState.SetItemsProcessed(ioState.iterations());
}
BENCHMARK(BM_PushPullThroughput)->UseRealTime();

void BM_PushPullHandOffRoundTrip(benchmark::State& ioState)
{
    const MediaRef ping = MakeMedia(1);
    const MediaRef pong = MakeMedia(1);
    const auto pingSource = ping->GetVideoSource(MF::kMediaType_Video, 0);
    const auto pongSource = pong->GetVideoSource(MF::kMediaType_Video, 0);
    const QRT::InterfaceRef<ML::IPushPullMedia> pingPush(ping);
    const QRT::InterfaceRef<ML::IPushPullMedia> pongPush(pong);
    std::thread echo(
        [&]
        {
            FrameRef frame;
            while (Pull(pingSource, frame) == 0)
                Push(pongPush, frame);
        });
    FrameRef frame;
    for (auto _ : ioState)
    {
        Push(pingPush, Frames()[0]);
        benchmark::DoNotOptimize(Pull(pongSource, frame));
    }
    pingPush->EndOfStream();
    echo.join();
    ioState.SetItemsProcessed(ioState.iterations() * 2);
}
BENCHMARK(BM_PushPullHandOffRoundTrip)->UseRealTime();

} // namespace
