// Each catalogue effect on one 1920x1080 BGRA 8-bit frame, single-threaded,
// through its render entry. The frame is rendered in place from iteration to
// iteration (effects that draw a new frame replace it), so its memory is
// reused and page faults are not measured.

#include "FX/EffectCatalogue.h"
#include "VF/VideoFrame.h"

#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

namespace
{

namespace mt = mvxmediatypes;

// One benchmark case: the name appended to "BM_Effect1080p8u/" at registration, the catalogue
// match name that selects the effect, and the effect's parameters as strings.
struct Case
{
    const char* mName;
    std::string_view mMatch;
    std::map<std::string, std::string> mParams;
    // An opaque picture, as video is, instead of one with alpha from 128 to 255.
    bool mOpaque = false;
};

// Cases may share a match name and differ only in parameters or in mOpaque, as CornerPin and
// CornerPinOpaque do.
const Case kCases[] = {
    {"ProcAmpLevels", FX::kMatch_ProcAmp, {{"brightness", "10"}, {"contrast", "120"}}},
    {"ProcAmpHueSaturation", FX::kMatch_ProcAmp, {{"hue", "30"}, {"saturation", "130"}}},
    {"AlphaAdjust", FX::kMatch_AlphaAdjust, {{"opacity", "50"}, {"invert", "true"}}},
    {"VideoLimiter", FX::kMatch_VideoLimiter, {{"minimum", "6"}, {"maximum", "92"}}},
    {"Transform", FX::kMatch_Transform, {{"scale", "80"}, {"rotation", "10"}}},
    {"Crop", FX::kMatch_Crop, {{"left", "10"}, {"right", "10"}, {"top", "5"}}},
    {"GaussianBlur", FX::kMatch_GaussianBlur, {{"blurriness", "10"}}},
    {"LumaKey", FX::kMatch_LumaKey, {{"threshold", "20"}, {"softness", "10"}}},
    {"ChromaKey", FX::kMatch_ChromaKey, {{"similarity", "20"}, {"blend", "10"}}},
    {"RGBDifferenceKey", FX::kMatch_RGBDifferenceKey, {{"similarity", "20"}}},
    {"BlueScreenKey", FX::kMatch_BlueScreenKey, {}},
    {"GreenScreenKey", FX::kMatch_GreenScreenKey, {}},
    {"NonRedKey", FX::kMatch_NonRedKey, {}},
    {"MultiplyKey", FX::kMatch_MultiplyKey, {}},
    {"ScreenKey", FX::kMatch_ScreenKey, {}},
    {"RemoveMatte", FX::kMatch_RemoveMatte, {{"matte", "white"}}},
    {"CornerPin", FX::kMatch_CornerPin, {}},
    {"CornerPinOpaque", FX::kMatch_CornerPin, {}, true},
    {"GarbageMatte", FX::kMatch_GarbageMatte, {}},
    {"Timecode", FX::kMatch_Timecode, {}},
    {"MulticamHilite", FX::kMatch_MulticamHilite, {}},
};

void BM_Effect1080p8u(benchmark::State& ioState, const Case& inCase)
{
    BE::EffectSettings settings;
    settings.mMatchName = std::string(inCase.mMatch);
    settings.mParams = inCase.mParams;
    // The four-point effects with corners moved in, so that they do real work.
    if (inCase.mMatch == FX::kMatch_CornerPin || inCase.mMatch == FX::kMatch_GarbageMatte)
    {
        settings.mKeyframedParams["upperLeft"] = BE::KeyframeCurve::Point({100, 50});
        settings.mKeyframedParams["lowerRight"] = BE::KeyframeCurve::Point({-200, -30});
    }
    // If the catalogue cannot make the effect, the case is skipped with its error text and nothing
    // is timed.
    const FX::EffectMade made = FX::CreateEffect(settings);
    if (!made.mEffect)
    {
        ioState.SkipWithError(made.mError.c_str());
        return;
    }
    QRT::InterfaceRef<MF::IVideoFrame> frame = VF::CreateVideoFrame(
        mt::kPixelFormat_BGRA_4444_8u, 1920, 1080, mt::kPixelAspectRatio_Square, false, false);
    // Fixed seed, so every case and every run starts from the same pixels.
    std::mt19937 random(42);
    auto* bytes = static_cast<std::uint8_t*>(frame->GetWritableBaseAddress());
    // Every byte is random; on every fourth byte (i % 4 == 3, alpha in BGRA order) the OR forces
    // the high bit or the whole byte, e.g. a random 0x13 becomes 0x93, or 0xFF when mOpaque is
    // set.
    for (std::size_t i = 0; i < frame->GetDataSize(); ++i)
        bytes[i] = static_cast<std::uint8_t>(random() |
                                             ((i % 4 == 3) ? (inCase.mOpaque ? 0xFF : 0x80) : 0));
    FX::RenderContext context;
    context.mFrameRect = QRT::ParamRect(0, 0, 1920, 1080);
    context.mQuality = 4;
    for (auto _ : ioState)
    {
        // The frame is both input and output, so each iteration renders the previous iteration's
        // result; any failed render skips the whole case.
        if (made.mEffect->Render(context, frame, {}) != QRT::kResult_Success)
        {
            ioState.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(frame->GetBaseAddress());
    }
    // One full frame per iteration, 1920 * 1080 * 4 = 8,294,400 bytes, whatever part of it the
    // effect actually touches.
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations()) * 1920 * 1080 * 4);
}

// Runs during static initialisation, before the benchmark main reads its registrations; the bool
// exists only to run this lambda once.
const bool kRegistered = []
{
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark((std::string("BM_Effect1080p8u/") + c.mName).c_str(),
                                     BM_Effect1080p8u, c)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
