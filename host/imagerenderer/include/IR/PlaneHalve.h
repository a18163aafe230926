#pragma once

// Halving of 8-bit sample planes in both directions: one plane of a planar
// Y'CbCr frame (or any plane of one 8-bit sample per position) reduced to half
// its width and height. Vectorised for the processor (Highway, chosen on first
// use); safe from any thread; allocates nothing.

#include "IR/ImageRenderer.h"

#include <cstdint>

// outDst, inWidth x inHeight samples, from inSrc, 2 inWidth x 2 inHeight
// samples: each sample is the rounded mean (a + b + c + d + 2) / 4 of its 2x2
// block of source samples, which is what bilinear and area sampling give at
// exactly half size (the same rounding as the BGRA halving of IR_ScaleConvert).
// The 2x2 blocks of a 4:2:0 frame's chroma planes halved the same way stay
// centred between their luma samples. Row bytes past inWidth are not touched.
// Contract (MVX_INPUT_CONTRACT): both planes non-null, sizes >= 0,
// inSrcRowBytes >= 2 inWidth, inDstRowBytes >= inWidth; the planes do not
// overlap. A zero size does nothing. Answers kIR_NoError.
std::int32_t IR_HalvePlane8(const std::uint8_t* inSrc, std::int32_t inSrcRowBytes,
                            std::uint8_t* outDst, std::int32_t inDstRowBytes, std::int32_t inWidth,
                            std::int32_t inHeight);

// A 4:2:0 picture of 2 inWidth x 2 inHeight luma samples (inWidth x inHeight
// samples of each chroma plane) as 8-bit BGRA with opaque alpha at exactly half
// its size, in outDst of inWidth x inHeight pixels. Each luma sample is the
// rounded mean of its 2x2 block, as IR_HalvePlane8 gives; the block's centre is
// where its chroma sample is sited, so chroma is used as it stands, unfiltered.
// inMatrix601 picks BT.601 (true) or BT.709: the full picture's matrix.
// Contract (MVX_INPUT_CONTRACT): the planes non-null, sizes >= 0,
// inYRowBytes >= 2 inWidth, chroma row bytes >= inWidth, inDstRowBytes >=
// 4 inWidth. A zero size does nothing. Answers kIR_NoError, or kIR_OutOfMemory
// when a row of scratch memory cannot be had.
std::int32_t IR_HalveYUV420ToBGRA8(const std::uint8_t* inY, std::int32_t inYRowBytes,
                                   const std::uint8_t* inU, std::int32_t inURowBytes,
                                   const std::uint8_t* inV, std::int32_t inVRowBytes,
                                   bool inMatrix601, std::uint8_t* outDst,
                                   std::int32_t inDstRowBytes, std::int32_t inWidth,
                                   std::int32_t inHeight);
