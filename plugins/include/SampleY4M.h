#ifndef VR_SAMPLE_Y4M_H
#define VR_SAMPLE_Y4M_H

/*
 * What the sample exporters share: writing frames to a Y4M stream with
 * 4:4:4 chroma. Frames come in 8-bit BGRA (turned into Y'CbCr with the
 * BT.601 matrix below 720 lines and BT.709 from there, limited range) or
 * 8-bit VUYA (taken as it is). Plain C11, header only.
 */

#include "VRSuites/SuiteCommon.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define SAMPLE_Y4M_FORMAT_CODE(a, b, c, d)                                                         \
    ((VROvPixelFormat)(a) | ((VROvPixelFormat)(b) << 8) | ((VROvPixelFormat)(c) << 16) |           \
     ((VROvPixelFormat)(d) << 24))
#define SAMPLE_Y4M_BGRA SAMPLE_Y4M_FORMAT_CODE('B', 'G', 'R', 'A')
#define SAMPLE_Y4M_VUYA SAMPLE_Y4M_FORMAT_CODE('V', 'U', 'Y', 'A')
/* SDK field types. */
#define SAMPLE_Y4M_FIELD_UPPER_FIRST 2
#define SAMPLE_Y4M_FIELD_LOWER_FIRST 3

typedef struct SampleY4M
{
    FILE* mOutput;
    int32_t mWidth;
    int32_t mHeight;
    /* The 16.16 factors from gamma-encoded R, G, B: Y, then Cb, then Cr. */
    int32_t mFactors[9];
    uint8_t* mPlanes; /* three planes of mWidth * mHeight */
} SampleY4M;

static inline int64_t SampleY4MGreatestCommonDivisor(int64_t inA, int64_t inB)
{
    while (inB != 0)
    {
        const int64_t rest = inA % inB;
        inA = inB;
        inB = rest;
    }
    return inA;
}

/* Sets the stream up and writes its header; 0 on success. */
static inline int SampleY4MBegin(SampleY4M* ioY4M, FILE* inOutput, int32_t inWidth,
                                 int32_t inHeight, VRTicks inTicksPerFrame, int32_t inFieldType,
                                 int32_t inParNumerator, int32_t inParDenominator)
{
    ioY4M->mOutput = inOutput;
    ioY4M->mWidth = inWidth;
    ioY4M->mHeight = inHeight;
    ioY4M->mPlanes = (uint8_t*)malloc(3 * (size_t)inWidth * (size_t)inHeight);
    if (!ioY4M->mPlanes)
        return 1;
    const int matrix601 = inHeight < 720;
    const double kr = matrix601 ? 0.299 : 0.2126;
    const double kb = matrix601 ? 0.114 : 0.0722;
    const double kg = 1.0 - kr - kb;
    const double luma = 219.0 / 255.0;
    const double chroma = 224.0 / 255.0;
    const double factors[9] = {luma * kr,
                               luma * kg,
                               luma * kb,
                               -chroma * kr / (2 * (1 - kb)),
                               -chroma * kg / (2 * (1 - kb)),
                               chroma * 0.5,
                               chroma * 0.5,
                               -chroma * kg / (2 * (1 - kr)),
                               -chroma * kb / (2 * (1 - kr))};
    for (int i = 0; i < 9; ++i)
        ioY4M->mFactors[i] = (int32_t)lround(factors[i] * 65536.0);
    const int64_t divisor = SampleY4MGreatestCommonDivisor(VR_TICKS_PER_SECOND, inTicksPerFrame);
    const char interlace = inFieldType == SAMPLE_Y4M_FIELD_UPPER_FIRST   ? 't'
                           : inFieldType == SAMPLE_Y4M_FIELD_LOWER_FIRST ? 'b'
                                                                         : 'p';
    return fprintf(inOutput, "YUV4MPEG2 W%d H%d F%lld:%lld I%c A%d:%d C444 XCOLORRANGE=LIMITED\n",
                   inWidth, inHeight, (long long)(VR_TICKS_PER_SECOND / divisor),
                   (long long)(inTicksPerFrame / divisor), interlace, inParNumerator,
                   inParDenominator) < 0;
}

static inline uint8_t SampleY4MCode(int32_t inBase, const int32_t* inK, int32_t inR, int32_t inG,
                                    int32_t inB)
{
    return (uint8_t)(((inBase << 16) + inK[0] * inR + inK[1] * inG + inK[2] * inB + 32768) >> 16);
}

/* "FRAME", then the Y, Cb and Cr planes of one frame. 1 when the frame has
 * another size or format (nothing is written), 2 when writing fails. */
static inline int SampleY4MWriteFrame(SampleY4M* ioY4M, const VROvPixRecord* inFrame)
{
    const int32_t width = ioY4M->mWidth;
    const int32_t height = ioY4M->mHeight;
    const size_t planeSize = (size_t)width * (size_t)height;
    uint8_t* y = ioY4M->mPlanes;
    uint8_t* cb = y + planeSize;
    uint8_t* cr = cb + planeSize;
    if (inFrame->mRight - inFrame->mLeft != width || inFrame->mBottom - inFrame->mTop != height ||
        (inFrame->mPixelFormat != SAMPLE_Y4M_BGRA && inFrame->mPixelFormat != SAMPLE_Y4M_VUYA))
        return 1;
    for (int32_t row = 0; row < height; ++row)
    {
        const uint8_t* pixel = (const uint8_t*)inFrame->mPixels + (size_t)row * inFrame->mRowBytes;
        for (int32_t x = 0; x < width; ++x, pixel += 4)
        {
            const size_t at = (size_t)row * width + x;
            if (inFrame->mPixelFormat == SAMPLE_Y4M_VUYA)
            {
                cr[at] = pixel[0];
                cb[at] = pixel[1];
                y[at] = pixel[2];
                continue;
            }
            const int32_t* k = ioY4M->mFactors;
            y[at] = SampleY4MCode(16, k, pixel[2], pixel[1], pixel[0]);
            cb[at] = SampleY4MCode(128, k + 3, pixel[2], pixel[1], pixel[0]);
            cr[at] = SampleY4MCode(128, k + 6, pixel[2], pixel[1], pixel[0]);
        }
    }
    if (fputs("FRAME\n", ioY4M->mOutput) < 0 ||
        fwrite(ioY4M->mPlanes, 1, 3 * planeSize, ioY4M->mOutput) != 3 * planeSize)
        return 2;
    return 0;
}

static inline void SampleY4MEnd(SampleY4M* ioY4M)
{
    free(ioY4M->mPlanes);
    ioY4M->mPlanes = NULL;
}

#endif
