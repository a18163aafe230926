/*
 * Row kernels that mix rows channel by channel: B and an optional third row C take their weights,
 * and A takes what is left. Each kernel has an 8-bit form with weights in 1/256 and a float form,
 * and each of those has a one-weight form and a per-channel-weight form. A null C row mixes A and
 * B only. Callers pass channel counts of four per pixel and B and C weights whose sum stays within
 * 256, or 1 for floats.
 */
#include "TransitionKernels.h"

#include "mvxcore/config/Multiversion.h"

// The kernels are plain loops that the compiler vectorises, built for AVX2 and for the
// baseline (MVX_MULTIVERSION).

namespace TX::Kernels
{
namespace
{

// 8-bit: 16-bit integer arithmetic (a * wa + b * wb + c * wc <= 255 * 256),
// which vectorises to 16-bit multiplies.
inline std::uint8_t Mix8(std::uint32_t inA, std::uint32_t inB, std::uint32_t inC,
                         std::uint32_t inWeightB, std::uint32_t inWeightC)
{
    // A takes the rest of 256; adding 128 before the shift rounds to nearest. For example, A=200,
    // B=100, weight B 64 gives 200*192 + 100*64 + 128 = 44928, and 44928 >> 8 = 175.
    const std::uint32_t weightA = 256u - inWeightB - inWeightC;
    return static_cast<std::uint8_t>(
        static_cast<std::uint16_t>(inA * weightA + inB * inWeightB + inC * inWeightC + 128u) >> 8);
}

} // namespace

MVX_MULTIVERSION void MixRow8(const std::uint8_t* inA, const std::uint8_t* inB,
                              const std::uint8_t* inC, std::uint8_t* outRow,
                              std::int32_t inChannels, std::uint16_t inWeightB,
                              std::uint16_t inWeightC)
{
    // Without C, zero values and a zero weight stand in, so the same arithmetic serves both cases.
    if (inC == nullptr)
    {
        for (std::int32_t i = 0; i < inChannels; ++i)
            outRow[i] = Mix8(inA[i], inB[i], 0, inWeightB, 0);
        return;
    }
    for (std::int32_t i = 0; i < inChannels; ++i)
        outRow[i] = Mix8(inA[i], inB[i], inC[i], inWeightB, inWeightC);
}

MVX_MULTIVERSION void MixRow8(const std::uint8_t* inA, const std::uint8_t* inB,
                              const std::uint8_t* inC, std::uint8_t* outRow,
                              std::int32_t inChannels, const std::uint16_t* inWeightsB,
                              const std::uint16_t* inWeightsC)
{
    if (inC == nullptr)
    {
        for (std::int32_t i = 0; i < inChannels; ++i)
            outRow[i] = Mix8(inA[i], inB[i], 0, inWeightsB[i], 0);
        return;
    }
    for (std::int32_t i = 0; i < inChannels; ++i)
        outRow[i] = Mix8(inA[i], inB[i], inC[i], inWeightsB[i], inWeightsC[i]);
}

MVX_MULTIVERSION void MixRowF(const float* inA, const float* inB, const float* inC, float* outRow,
                              std::int32_t inChannels, float inWeightB, float inWeightC)
{
    // A's weight is computed once for the whole row.
    const float weightA = 1.0f - inWeightB - inWeightC;
    if (inC == nullptr)
    {
        for (std::int32_t i = 0; i < inChannels; ++i)
            outRow[i] = inA[i] * weightA + inB[i] * inWeightB;
        return;
    }
    for (std::int32_t i = 0; i < inChannels; ++i)
        outRow[i] = inA[i] * weightA + inB[i] * inWeightB + inC[i] * inWeightC;
}

MVX_MULTIVERSION void MixRowF(const float* inA, const float* inB, const float* inC, float* outRow,
                              std::int32_t inChannels, const float* inWeightsB,
                              const float* inWeightsC)
{
    if (inC == nullptr)
    {
        // Written as A + (B - A) * w, which gives exactly B at a weight of 1.
        for (std::int32_t i = 0; i < inChannels; ++i)
            outRow[i] = inA[i] + (inB[i] - inA[i]) * inWeightsB[i];
        return;
    }
    for (std::int32_t i = 0; i < inChannels; ++i)
        outRow[i] = inA[i] * (1.0f - inWeightsB[i] - inWeightsC[i]) + inB[i] * inWeightsB[i] +
                    inC[i] * inWeightsC[i];
}

} // namespace TX::Kernels
