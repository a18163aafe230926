// Image renderer kernels on 1920x1080 frames, single-threaded, each beside a memcpy
// of the same frame size in the same run. Buffers come from the transient memory
// pool and are reused across iterations, so page faults are not measured.

#include "IR/ImageRenderer.h"

#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

namespace
{

// Every kernel here reads a kW x kH source; Frame takes them as its default size.
constexpr std::int32_t kW = 1920;
constexpr std::int32_t kH = 1080;

// A frame-sized scratch buffer filled with reproducible noise.
class Frame
{
public:
    // Row bytes come from IR_MinimumRowBytes for the format and width; the size is rows times
    // height, doubled for planar YUV 4:2:0 to leave room beyond the first plane's rows.
    Frame(IR_PixelFormat inFormat, std::int32_t inW = kW, std::int32_t inH = kH)
        : mFormat(inFormat)
        , mRowBytes(static_cast<std::int32_t>(IR_MinimumRowBytes(inFormat, inW)))
        , mBytes(static_cast<std::size_t>(mRowBytes) * inH *
                 (inFormat == kIR_PixelFormat_YUV_420_Planar_8u ? 2 : 1))
        , mData(static_cast<std::uint8_t*>(IR_AllocateTransientMemoryBlock(mBytes)))
    {
        // Same seed in every Frame, so two frames of one format and size start byte-for-byte
        // equal.
        std::mt19937 random(42);
        for (std::size_t i = 0; i < mBytes; ++i)
            mData[i] = static_cast<std::uint8_t>(random());
        // Random bytes read as floats can be NaN, infinite or denormal, so float frames are
        // overwritten with values in [0, 1): element 250 gets 250/251 ≈ 0.996 and element 251
        // wraps back to 0.
        if (inFormat & kIR_FormatBit_Float)
        {
            auto* f = reinterpret_cast<float*>(mData);
            for (std::size_t i = 0; i < mBytes / 4; ++i)
                f[i] = static_cast<float>(i % 251) / 251.0f;
        }
    }
    // The block goes back to the transient pool when the Frame leaves scope; copying is deleted so
    // no block is freed twice.
    ~Frame() { IR_FreeTransientMemoryBlock(mData); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Every pixel's alpha at its maximum: an opaque 8-bit picture.
    void MakeOpaque()
    {
        // Assumes four-byte pixels with alpha last (8-bit BGRA/BGRP); it sets byte 3 of each group
        // of four.
        for (std::size_t i = 3; i < mBytes; i += 4)
            mData[i] = 0xFF;
    }

    std::uint8_t* Data() const { return mData; }
    std::int32_t RowBytes() const { return mRowBytes; }
    std::size_t Bytes() const { return mBytes; }
    IR_PixelFormat Format() const { return mFormat; }

private:
    // The constructor's initialiser list derives mBytes from mRowBytes and mData from mBytes, and
    // members initialise in declaration order, so these fields must stay in this order.
    IR_PixelFormat mFormat;
    std::int32_t mRowBytes;
    std::size_t mBytes;
    std::uint8_t* mData;
};

// Baseline for the 8-bit kernels: a plain copy of one frame of the same size, with ClobberMemory
// forcing the stores to happen inside the timed loop.
void BM_Memcpy1080p8u(benchmark::State& ioState)
{
    Frame a(kIR_PixelFormat_BGRA_8u), b(kIR_PixelFormat_BGRA_8u);
    for (auto _ : ioState)
    {
        std::memcpy(b.Data(), a.Data(), a.Bytes());
        benchmark::ClobberMemory();
    }
    // Counts a.Bytes() per iteration, the whole buffer including any row padding from
    // IR_MinimumRowBytes.
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * a.Bytes()));
}
BENCHMARK(BM_Memcpy1080p8u)->Unit(benchmark::kMillisecond);

// Baseline for the 32f kernels, copying the four times larger float frame.
void BM_Memcpy1080p32f(benchmark::State& ioState)
{
    Frame a(kIR_PixelFormat_BGRA_32f), b(kIR_PixelFormat_BGRA_32f);
    for (auto _ : ioState)
    {
        std::memcpy(b.Data(), a.Data(), a.Bytes());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy1080p32f)->Unit(benchmark::kMillisecond);

// dst is both background and result, so each iteration composites onto the previous iteration's
// output; only the 0.5 opacity case differs in the opacity passed.
void BM_Composite(benchmark::State& ioState, IR_PixelFormat inFormat, float inOpacity)
{
    Frame src(inFormat), dst(inFormat);
    for (auto _ : ioState)
        benchmark::DoNotOptimize(IR_Composite(src.Data(), src.RowBytes(), dst.Data(),
                                              dst.RowBytes(), inFormat, kW, kH, inOpacity, 4));
}
BENCHMARK_CAPTURE(BM_Composite, BGRP_8u, kIR_PixelFormat_BGRP_8u, 1.0f)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Composite, BGRP_8u_Opacity50, kIR_PixelFormat_BGRP_8u, 0.5f)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Composite, BGRA_8u, kIR_PixelFormat_BGRA_8u, 1.0f)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Composite, BGRP_32f, kIR_PixelFormat_BGRP_32f, 1.0f)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Composite, BGRA_32f, kIR_PixelFormat_BGRA_32f, 1.0f)
    ->Unit(benchmark::kMillisecond);

// The matrix is built once from the geometry, outside the loop, so only IR_Motion is timed; source
// and destination are both kW x kH, and inQuality and inLower pass straight through (0, 4 and 5
// are registered as Nearest, Bilinear and Best).
void BM_Motion(benchmark::State& ioState, IR_MotionGeometry inGeometry, std::int32_t inQuality,
               bool inLower, IR_PixelFormat inFormat = kIR_PixelFormat_BGRP_8u,
               bool inOpaque = false)
{
    Frame src(inFormat), dst(inFormat);
    // Only the two Shifted registrations ask for this, both with 8-bit formats.
    if (inOpaque)
        src.MakeOpaque();
    IR_AffineMatrix matrix;
    IR_BuildMotionMatrix(inGeometry, kW, kH, kW, kH, &matrix);
    for (auto _ : ioState)
        benchmark::DoNotOptimize(IR_Motion(src.Data(), src.RowBytes(), src.Format(), kW, kH,
                                           dst.Data(), dst.RowBytes(), dst.Format(), kW, kH,
                                           &matrix, 1.0f, inQuality, kIR_Field_All, inLower));
}

// Half scale on both axes with fractional positions 0.37 and 0.41; every other field keeps its
// default.
IR_MotionGeometry HalfSize()
{
    IR_MotionGeometry g;
    g.scaleX = g.scaleY = 0.5f;
    g.positionX = 0.37f;
    g.positionY = 0.41f;
    return g;
}

// Moved by a fraction of a pixel at full size, as a layer on its way across.
IR_MotionGeometry Shifted()
{
    IR_MotionGeometry g;
    g.positionX = 0.37f;
    g.positionY = 0.41f;
    return g;
}

// Turned 10 degrees and scaled to 0.8, position left at its default.
IR_MotionGeometry Rotated()
{
    IR_MotionGeometry g;
    g.rotationDegrees = 10.0;
    g.scaleX = g.scaleY = 0.8f;
    return g;
}

// A default-built geometry, registered as Identity.
BENCHMARK_CAPTURE(BM_Motion, Identity_Bilinear_NoLower, IR_MotionGeometry{}, 4, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion, Identity_Bilinear_OntoLower, IR_MotionGeometry{}, 4, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion, Shifted_Bilinear_OntoLower_Opaque, Shifted(), 4, true,
                  kIR_PixelFormat_BGRP_8u, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion, HalfSize_Bilinear_OntoLower, HalfSize(), 4, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion, HalfSize_Nearest_OntoLower, HalfSize(), 0, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion, Rotated_Bilinear_OntoLower, Rotated(), 4, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion, HalfSize_Best_OntoLower, HalfSize(), 5, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion, HalfSize_Best_OntoLower_Straight8, HalfSize(), 5, true,
                  kIR_PixelFormat_BGRA_8u)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Motion, Shifted_Best_OntoLower_Straight8, Shifted(), 5, true,
                  kIR_PixelFormat_BGRA_8u, true)
    ->Unit(benchmark::kMillisecond);
// The general float path: linear float frames, turned.
BENCHMARK_CAPTURE(BM_Motion, Rotated_Best_OntoLower_LinearFloat, Rotated(), 5, true,
                  kIR_PixelFormat_BGRP_32f_Linear)
    ->Unit(benchmark::kMillisecond);

// The mix goes to a separate frame d, so a and b are the same inputs on every iteration; the mix
// amount is fixed at 0.3.
void BM_CrossDissolve(benchmark::State& ioState, IR_PixelFormat inFormat, std::int32_t inQuality)
{
    Frame a(inFormat), b(inFormat), d(inFormat);
    for (auto _ : ioState)
        benchmark::DoNotOptimize(IR_CrossDissolve(a.Data(), a.RowBytes(), b.Data(), b.RowBytes(),
                                                  d.Data(), d.RowBytes(), inFormat, kW, kH, 0.3f,
                                                  inQuality));
}
BENCHMARK_CAPTURE(BM_CrossDissolve, BGRA_8u, kIR_PixelFormat_BGRA_8u, 4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CrossDissolve, BGRA_32f, kIR_PixelFormat_BGRA_32f, 4)
    ->Unit(benchmark::kMillisecond);
// Quality 5 mixes 8-bit pictures in linear light.
BENCHMARK_CAPTURE(BM_CrossDissolve, BGRA_8u_Best, kIR_PixelFormat_BGRA_8u, 5)
    ->Unit(benchmark::kMillisecond);

// Each Frame is sized for its own format, so for BGRA_8u to BGRA_32f the destination gets the 32f
// row bytes from IR_MinimumRowBytes.
void BM_Convert(benchmark::State& ioState, IR_PixelFormat inSrc, IR_PixelFormat inDst)
{
    Frame src(inSrc), dst(inDst);
    for (auto _ : ioState)
        benchmark::DoNotOptimize(IR_Convert(src.Data(), src.RowBytes(), inSrc, dst.Data(),
                                            dst.RowBytes(), inDst, kW, kH, 4));
}
BENCHMARK_CAPTURE(BM_Convert, BGRA_8u_To_32f, kIR_PixelFormat_BGRA_8u, kIR_PixelFormat_BGRA_32f)
    ->Unit(benchmark::kMillisecond);
// The YUV 4:2:0 source gets the doubled buffer from the Frame constructor.
BENCHMARK_CAPTURE(BM_Convert, YUV420_To_BGRA_8u, kIR_PixelFormat_YUV_420_Planar_8u,
                  kIR_PixelFormat_BGRA_8u)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, BGRP_8u_To_BGRA_8u, kIR_PixelFormat_BGRP_8u, kIR_PixelFormat_BGRA_8u)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, BGRA_8u_To_32f_Linear, kIR_PixelFormat_BGRA_8u,
                  kIR_PixelFormat_BGRP_32f_Linear)
    ->Unit(benchmark::kMillisecond);

// 1080p scaled to inW x inH in one format; inOpaque sets every 8-bit alpha to 255 (video
// frames), else alphas are noise and straight colour is premultiplied and divided again.
void BM_ScaleConvert(benchmark::State& ioState, IR_PixelFormat inFormat, std::int32_t inW,
                     std::int32_t inH, std::int32_t inQuality, bool inOpaque)
{
    // Destination sized inW x inH; the alpha loop is skipped for float formats, where byte 3 of
    // each group would land inside a float.
    Frame src(inFormat), dst(inFormat, inW, inH);
    if (inOpaque && !(inFormat & kIR_FormatBit_Float))
        for (std::size_t i = 3; i < src.Bytes(); i += 4)
            src.Data()[i] = 255;
    for (auto _ : ioState)
        benchmark::DoNotOptimize(IR_ScaleConvert(src.Data(), src.RowBytes(), src.Format(), kW, kH,
                                                 dst.Data(), dst.RowBytes(), dst.Format(), inW, inH,
                                                 inQuality));
}
// Short names for the registrations below.
constexpr IR_PixelFormat k8u = kIR_PixelFormat_BGRA_8u;
constexpr IR_PixelFormat k32f = kIR_PixelFormat_BGRA_32f;
// Targets 960x540 (half of 1080p each way) and 1440x810 (three quarters), at qualities 0, 4 and 5,
// registered as Nearest, Bilinear and Area.
BENCHMARK_CAPTURE(BM_ScaleConvert, To540_Nearest_8u, k8u, 960, 540, 0, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScaleConvert, To540_Bilinear_8u, k8u, 960, 540, 4, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScaleConvert, To540_Area_8u, k8u, 960, 540, 5, true)
    ->Unit(benchmark::kMillisecond);
// The one 8-bit case with noisy alpha, so straight colour goes through premultiply and divide.
BENCHMARK_CAPTURE(BM_ScaleConvert, To540_Area_8u_Alpha, k8u, 960, 540, 5, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScaleConvert, To810_Bilinear_8u, k8u, 1440, 810, 4, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScaleConvert, To810_Area_8u, k8u, 1440, 810, 5, true)
    ->Unit(benchmark::kMillisecond);
// Float cases all pass inOpaque false, matching the skipped alpha loop for float formats.
BENCHMARK_CAPTURE(BM_ScaleConvert, To540_Bilinear_32f, k32f, 960, 540, 4, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScaleConvert, To540_Area_32f, k32f, 960, 540, 5, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScaleConvert, To810_Bilinear_32f, k32f, 1440, 810, 4, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScaleConvert, To810_Area_32f, k32f, 1440, 810, 5, false)
    ->Unit(benchmark::kMillisecond);

} // namespace
