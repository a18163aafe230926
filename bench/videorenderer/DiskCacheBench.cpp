// The disk frame cache against rendering: frames of the reference job J2
// (examples/bench/J2.json: a half-size clip moving over another, 1920x1080
// BGRA) rendered through the cutlist renderer with the memory cache emptied
// before each render (so the sources are read and converted again, as in a
// new process), read back from the disk tier, and written to it: the writer
// thread's work per frame and what the render thread pays to queue a frame.
// Raw files and LZ4 files are measured side by side; the target is a read
// that costs at most a third of the render. The files are read from the
// page cache, as a store on a machine with memory to spare is.
//
// The clips are made with ffmpeg (testsrc2 and mandelbrot, as
// bench/compare/jobs.sh makes them), ten frames each.

#include "BE/TimelineFile.h"
#include "ML/CutlistRenderer.h"
#include "ML/VideoRenderer.h"
#include "VF/DiskFrameStore.h"
#include "VF/SharedVideoFrameCache.h"
#include "factory/CutlistFactory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace
{

namespace fs = std::filesystem;
namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

constexpr int kFrames = 10;

// J2 with its media, built once per process.
struct J2
{
    fs::path mFolder;
    QRT::InterfaceRef<MF::IRenderableCutlist> mCutlist;
    std::string mError;

    J2()
    {
        mFolder = fs::temp_directory_path() / ("vr_diskbench_" + std::to_string(getpid()));
        fs::create_directories(mFolder / "media");
        const std::string make = "ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i ";
        const std::string tail = "=s=1920x1080:r=25 -frames:v " + std::to_string(kFrames) +
                                 " -pix_fmt yuv420p -f yuv4mpegpipe -y ";
        if (std::system(
                (make + "testsrc2" + tail + (mFolder / "media/clipA.y4m").string()).c_str()) != 0 ||
            std::system(
                (make + "mandelbrot" + tail + (mFolder / "media/clipB.y4m").string()).c_str()) != 0)
        {
            mError = "ffmpeg could not make the clips";
            return;
        }
        std::ifstream file(VR_EXAMPLES "/bench/J2.json");
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        const BE::TimelineLoadResult loaded = BE::ParseTimeline(text, "J2.json", mFolder.string());
        if (!loaded.Succeeded() || QRT::Failed(ML::CreateCutlistFactory()->CreateSequenceCutlist(
                                       loaded.mMain, {}, mCutlist)))
            mError = loaded.Succeeded() ? "J2's cutlist does not build" : loaded.mError;
    }
    ~J2() { fs::remove_all(mFolder); }

    static ML::CutlistRenderParams Params(int inFrame)
    {
        ML::CutlistRenderParams params;
        params.SetFrameTime(
            MF::FrameTime(mt::TickTime::FromFrame(inFrame, mt::kFrameRate_Video25)));
        params.mWidth = params.mFullFrameWidth = 1920;
        params.mHeight = params.mFullFrameHeight = 1080;
        params.mPixelAspectRatio = params.mFullFramePixelAspectRatio = mt::kPixelAspectRatio_Square;
        params.mPixelFormat = mt::kPixelFormat_BGRA_4444_8u;
        params.mFrameRate = mt::kFrameRate_Video25;
        params.mQuality = 4;
        params.mSecondaryQuality = 4;
        return params;
    }

    // Frame inFrame rendered from its sources, and its key.
    FrameRef Render(int inFrame, QRT::Guid* outKey = nullptr) const
    {
        VF::SharedVideoFrameCache::Clear();
        const ML::CutlistRenderParams params = Params(inFrame);
        QRT::InterfaceRef<ML::IRenderableNodeProducer> producer;
        MF::FrameTime local;
        ML::CutlistRenderer::GetProducerForCutlist(mCutlist, params, producer, local);
        if (outKey != nullptr && producer)
            producer->GetFrameHash(*outKey, local, params);
        return ML::CutlistRenderer::RenderFrameFromCutlist(producer, params, local,
                                                           {mt::kPixelFormat_BGRA_4444_8u}, false);
    }
};

J2& Job()
{
    static J2* sJob = []
    {
        ML::VideoRenderer::Initialize();
        return new J2();
    }();
    return *sJob;
}

std::shared_ptr<VF::DiskFrameStore> OpenStore(const char* inName, VF::DiskFrameCompression inKind)
{
    VF::DiskFrameStoreSettings settings;
    settings.mFolder = Job().mFolder / inName;
    settings.mCompression = inKind;
    settings.mQueueBytes = std::size_t{1} << 30;
    std::string error;
    return VF::DiskFrameStore::Open(settings, error);
}

VF::DiskFrameCompression KindOf(const benchmark::State& inState)
{
    return static_cast<VF::DiskFrameCompression>(inState.range(0));
}

void RenderJ2Frame(benchmark::State& ioState)
{
    if (!Job().mError.empty())
        return ioState.SkipWithError(Job().mError.c_str());
    int frame = 0;
    for (auto _ : ioState)
        if (!Job().Render(frame++ % kFrames))
            return ioState.SkipWithError("J2 did not render");
}

void ReadJ2FrameFromDisk(benchmark::State& ioState)
{
    if (!Job().mError.empty())
        return ioState.SkipWithError(Job().mError.c_str());
    const auto store = OpenStore(KindOf(ioState) == VF::DiskFrameCompression::kLZ4 ? "lz4" : "raw",
                                 KindOf(ioState));
    std::vector<QRT::Guid> keys(kFrames);
    for (int i = 0; i < kFrames; ++i)
        store->Write(Job().Render(i, &keys[i]), keys[i]);
    store->WaitForWrites();
    int frame = 0;
    for (auto _ : ioState)
        if (!store->Read(keys[frame++ % kFrames]))
            return ioState.SkipWithError("a stored frame did not come back");
    ioState.counters["file_bytes"] = double(store->GetStatistics().mBytes) / kFrames;
}

// The writer thread's work for one frame: encode, write, rename, evict.
void WriteJ2FrameToDisk(benchmark::State& ioState)
{
    if (!Job().mError.empty())
        return ioState.SkipWithError(Job().mError.c_str());
    const auto store = OpenStore("written", KindOf(ioState));
    std::vector<FrameRef> frames;
    std::vector<QRT::Guid> keys(kFrames);
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(Job().Render(i, &keys[i]));
    int frame = 0;
    for (auto _ : ioState)
    {
        store->Write(frames[frame % kFrames], keys[frame % kFrames]);
        store->WaitForWrites();
        ++frame;
    }
}

// What a render thread pays to hand a frame to the writer.
void QueueJ2FrameForDisk(benchmark::State& ioState)
{
    if (!Job().mError.empty())
        return ioState.SkipWithError(Job().mError.c_str());
    const auto store = OpenStore("queued", VF::DiskFrameCompression::kNone);
    QRT::Guid key;
    const FrameRef frame = Job().Render(0, &key);
    for (auto _ : ioState)
    {
        store->Write(frame, key);
        ioState.PauseTiming();
        store->WaitForWrites();
        ioState.ResumeTiming();
    }
}

} // namespace

BENCHMARK(RenderJ2Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadJ2FrameFromDisk)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lz4")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WriteJ2FrameToDisk)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("lz4")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(QueueJ2FrameForDisk)->Unit(benchmark::kMicrosecond)->UseRealTime();
