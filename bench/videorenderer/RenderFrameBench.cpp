// The render-frame object: a frame that is in the shared frame cache asked
// for again with a synchronous Render, end to end through the render queue
// (the object's own cache check is off, so the request is queued, taken by
// the housekeeping thread, found in the cache by a render worker and handed
// back through the waitable object). The target is under 1 ms.

#include "BE/CutlistProvider.h"
#include "BE/SequenceInterfaces.h"
#include "BE/TimelineFile.h"
#include "ML/RenderFrame.h"
#include "ML/RenderStatus.h"
#include "ML/VideoRenderer.h"
#include "factory/CutlistFactory.h"

#include <benchmark/benchmark.h>

namespace
{

namespace mt = mvxmediatypes;

constexpr char kTimeline[] = R"({"version": 1, "sequences": [{"name": "S", "rate": 25,
  "size": [1920, 1080], "tracks": [
    {"items": [{"end": 4, "media": {"pattern": "pattern:moving?size=1920x1080&rate=25"}}]},
    {"items": [{"end": 4, "media": {"pattern": "pattern:bars?size=1920x1080"},
                "motion": {"scale": 50}}]}]}]})";

void CachedFrameThroughRender(benchmark::State& ioState)
{
    ML::VideoRenderer::Initialize();
    {
        const BE::TimelineLoadResult loaded = BE::ParseTimeline(kTimeline, "bench.json", "/");
        QRT::InterfaceRef<MF::IRenderableCutlist> cutlist;
        if (!loaded.Succeeded() || QRT::Failed(ML::CreateCutlistFactory()->CreateSequenceCutlist(
                                       loaded.mMain, {}, cutlist)))
        {
            ioState.SkipWithError(loaded.Succeeded() ? "the cutlist does not build"
                                                     : loaded.mError.c_str());
            ML::VideoRenderer::Shutdown();
            return;
        }
        BE::CutlistProviderSettings picture;
        picture.mRight = 1920;
        picture.mBottom = 1080;
        picture.mFrameRate = mt::kFrameRate_Video25;
        const auto provider = BE::CreateCutlistProvider(picture);
        provider->SetCutlists({}, {cutlist, {}, {}});
        const auto frame = ML::RenderFrame::Create();
        frame->SetOutputRect(QRT::ParamRect(0, 0, 1920, 1080), mt::kPixelAspectRatio_Square);
        frame->SetMainCutlistFlag(true);
        const ML::PixelFormatList formats{mt::kPixelFormat_BGRA_4444_8u};
        const mt::TickTime time = mt::TickTime::FromFrame(10, mt::kFrameRate_Video25);
        QRT::InterfaceRef<MF::IVideoFrame> rendered;
        ML::RenderRequestID id = 0;
        // The first render puts the frame into the cache (render flags 10).
        frame->Render(time, mt::kFrameRate_Video25, provider, formats, true, 1000, 0, rendered, id);
        frame->SetRenderFlags(0);
        for (auto _ : ioState)
        {
            QRT::InterfaceRef<MF::IVideoFrame> again;
            if (frame->Render(time, mt::kFrameRate_Video25, provider, formats, true, 1000, 0, again,
                              id) != ML::kResult_Rendered ||
                again != rendered)
            {
                ioState.SkipWithError("the cached frame was not answered");
                break;
            }
        }
    }
    ML::VideoRenderer::Shutdown();
}

} // namespace

BENCHMARK(CachedFrameThroughRender)->Unit(benchmark::kMicrosecond)->UseRealTime();
