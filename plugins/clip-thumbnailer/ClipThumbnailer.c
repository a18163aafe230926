/*
 * Clip Thumbnailer: a sample plug-in in plain C11 that renders the first
 * frame of every clip of a sequence through the clip render suite and writes
 * a contact sheet of them as one binary PPM (P6) picture.
 *
 * Each clip's frame at media time 0 comes in 8-bit BGRA at the clip's own
 * size and is scaled down by VR_THUMB_FACTOR in both directions (each
 * thumbnail pixel the rounded mean of a factor x factor block; a leftover
 * part block at the right or bottom is dropped, and a side below the factor
 * gives one pixel of its mean). The thumbnails stand side by side in clip
 * order, top-aligned on black; the sheet is as high as the highest one. A
 * clip without a frame is left out with a line on standard error.
 *
 * Frame handles are disposed through the host's frame suite; every suite
 * acquired is given back before the entry returns; failures are written to
 * standard error and answered as 1.
 */

#include "PluginSupport/PluginSuites.h"
#include "SamplePluginEntry.h"
#include "VRSuites/ClipRenderSuite.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define THUMBNAILER_NAME "clip-thumbnailer"
#define VR_THUMB_FACTOR 4
#define FORMAT_BGRA                                                                                \
    ((VROvPixelFormat)'B' | ((VROvPixelFormat)'G' << 8) | ((VROvPixelFormat)'R' << 16) |           \
     ((VROvPixelFormat)'A' << 24))

typedef struct Thumb
{
    int32_t mWidth;
    int32_t mHeight;
    uint8_t* mRGB; /* mWidth * mHeight * 3 bytes */
} Thumb;

/* The thumbnail of a BGRA frame. */
static int MakeThumb(const VROvPixRecord* inFrame, Thumb* outThumb)
{
    const int32_t width = inFrame->mRight - inFrame->mLeft;
    const int32_t height = inFrame->mBottom - inFrame->mTop;
    const int32_t stepX = width < VR_THUMB_FACTOR ? width : VR_THUMB_FACTOR;
    const int32_t stepY = height < VR_THUMB_FACTOR ? height : VR_THUMB_FACTOR;
    outThumb->mWidth = width / stepX;
    outThumb->mHeight = height / stepY;
    outThumb->mRGB = malloc((size_t)outThumb->mWidth * (size_t)outThumb->mHeight * 3);
    if (!outThumb->mRGB)
        return 0;
    const uint8_t* pixels = (const uint8_t*)inFrame->mPixels;
    const int32_t count = stepX * stepY;
    for (int32_t ty = 0; ty < outThumb->mHeight; ++ty)
        for (int32_t tx = 0; tx < outThumb->mWidth; ++tx)
        {
            int32_t sum[3] = {0, 0, 0};
            for (int32_t y = ty * stepY; y < (ty + 1) * stepY; ++y)
                for (int32_t x = tx * stepX; x < (tx + 1) * stepX; ++x)
                {
                    const uint8_t* bgra = pixels + (size_t)y * (size_t)inFrame->mRowBytes + 4 * x;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += bgra[2 - c];
                }
            uint8_t* rgb = outThumb->mRGB + ((size_t)ty * (size_t)outThumb->mWidth + tx) * 3;
            for (int c = 0; c < 3; ++c)
                rgb[c] = (uint8_t)((sum[c] + count / 2) / count);
        }
    return 1;
}

static int WriteSheet(const Thumb* inThumbs, int32_t inCount, FILE* ioOut)
{
    int32_t width = 0, height = 0;
    for (int32_t i = 0; i < inCount; ++i)
    {
        width += inThumbs[i].mWidth;
        if (inThumbs[i].mHeight > height)
            height = inThumbs[i].mHeight;
    }
    if (width == 0)
        return 0;
    uint8_t* row = malloc((size_t)width * 3);
    if (!row)
        return 0;
    fprintf(ioOut, "P6\n%d %d\n255\n", (int)width, (int)height);
    for (int32_t y = 0; y < height; ++y)
    {
        memset(row, 0, (size_t)width * 3);
        uint8_t* at = row;
        for (int32_t i = 0; i < inCount; ++i)
        {
            if (y < inThumbs[i].mHeight)
                memcpy(at, inThumbs[i].mRGB + (size_t)y * (size_t)inThumbs[i].mWidth * 3,
                       (size_t)inThumbs[i].mWidth * 3);
            at += (size_t)inThumbs[i].mWidth * 3;
        }
        fwrite(row, 3, (size_t)width, ioOut);
    }
    free(row);
    return !ferror(ioOut);
}

static int Run(const VRClipRenderSuite* inClips, const PluginFrameSuite* inFrames,
               const VRSampleClip* inClipList, int32_t inClipCount, const char* inOutputPath)
{
    Thumb* thumbs = calloc(inClipCount > 0 ? (size_t)inClipCount : 1, sizeof(Thumb));
    if (!thumbs)
        return 1;
    int32_t made = 0;
    int failed = 0;
    for (int32_t i = 0; i < inClipCount && !failed; ++i)
    {
        const VRTicks time = 0;
        VROvPix frame = NULL;
        const VRSuiteStatus status =
            inClips->RenderFrame(inClipList[i].mClipID, &time, NULL, FORMAT_BGRA, 0, &frame);
        if (status != VR_SUITE_OK)
        {
            fprintf(stderr, THUMBNAILER_NAME ": clip %d has no frame (status 0x%08x)\n", (int)i,
                    (unsigned)status);
            continue;
        }
        failed = !MakeThumb(frame, &thumbs[made]);
        made += failed ? 0 : 1;
        inFrames->DisposeFrame((PluginFrame)frame);
    }
    int answer = 1;
    if (failed)
        fputs(THUMBNAILER_NAME ": out of memory\n", stderr);
    else if (made == 0)
        fputs(THUMBNAILER_NAME ": no clip has a frame\n", stderr);
    else
    {
        const int toStdout = strcmp(inOutputPath, "-") == 0;
        FILE* out = toStdout ? stdout : fopen(inOutputPath, "wb");
        if (!out)
            fprintf(stderr, THUMBNAILER_NAME ": cannot write %s\n", inOutputPath);
        else
        {
            answer = WriteSheet(thumbs, made, out) ? 0 : 1;
            if (!toStdout && fclose(out) != 0)
                answer = 1;
            if (answer != 0)
                fprintf(stderr, THUMBNAILER_NAME ": writing %s failed\n", inOutputPath);
        }
    }
    for (int32_t i = 0; i < made; ++i)
        free(thumbs[i].mRGB);
    free(thumbs);
    return answer;
}

__attribute__((visibility("default"))) int32_t
VRSampleClipPluginRun(const BrambleBasicSuite* inSuites, int32_t inTimelineID,
                      const VRSampleClip* inClips, int32_t inClipCount, const char* inOutputPath)
{
    (void)inTimelineID;
    if (!inSuites || (!inClips && inClipCount > 0) || !inOutputPath)
        return 1;
    const VRClipRenderSuite* clips = (const VRClipRenderSuite*)inSuites->AcquireSuite(
        VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION);
    const PluginFrameSuite* frames = (const PluginFrameSuite*)inSuites->AcquireSuite(
        PLUGIN_FRAME_SUITE_NAME, PLUGIN_FRAME_SUITE_VERSION);
    int answer = 1;
    if (!clips || !frames)
        fputs(THUMBNAILER_NAME ": the clip render or frame suite is missing\n", stderr);
    else
        answer = Run(clips, frames, inClips, inClipCount, inOutputPath);
    if (clips)
        inSuites->ReleaseSuite(VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION);
    if (frames)
        inSuites->ReleaseSuite(PLUGIN_FRAME_SUITE_NAME, PLUGIN_FRAME_SUITE_VERSION);
    return answer;
}
