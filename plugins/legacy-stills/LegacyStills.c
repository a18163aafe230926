/*
 * Legacy Stills: a sample plug-in in plain C11 written the older way. It
 * reaches the renderer only through the host's legacy table: the four video
 * callbacks and the table's frame suite.
 *
 * For every clip it asks the clip's stream for its bounds and pixel aspect
 * ratio and renders the stream's first frame at those bounds in 8-bit BGRA:
 * clips at even positions into a new image, clips at odd positions into an
 * image of its own made with the frame suite (at the stream's own ratio).
 * Last it renders the sequence's first frame at the first clip's size. The
 * pictures are written as one binary PPM (P6), stacked top to bottom in that
 * order, left-aligned on black. A clip whose stream cannot be rendered is
 * left out with a line on standard error.
 *
 * Every image is disposed before the entry returns; failures are written to
 * standard error and answered as 1.
 */

#include "PluginSupport/PluginSuites.h"
#include "SamplePluginEntry.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STILLS_NAME "legacy-stills"
#define FORMAT_BGRA                                                                                \
    ((uint32_t)'B' | ((uint32_t)'G' << 8) | ((uint32_t)'R' << 16) | ((uint32_t)'A' << 24))

typedef struct Stills
{
    const PluginVideoCallbacks* mVideo;
    const PluginFrameSuite* mFrames;
    PluginFrame* mImages; /* up to mCapacity, in output order */
    int32_t mCount;
    int32_t mCapacity;
} Stills;

static void Keep(Stills* ioStills, PluginFrame inImage)
{
    ioStills->mImages[ioStills->mCount++] = inImage;
}

/* The first frame of inStreamID at its own bounds, kept; 0 with a line on
 * standard error when there is none. */
static int RenderStream(Stills* ioStills, int32_t inIndex, int32_t inStreamID, PluginRect* outRect)
{
    int32_t numerator = 0, denominator = 0;
    int32_t status =
        ioStills->mVideo->mGetStreamBoundsAndAspect(inStreamID, outRect, &numerator, &denominator);
    if (status == PLUGIN_VIDEO_OK && outRect->mRight > 0 && outRect->mBottom > 0)
    {
        const uint32_t format = FORMAT_BGRA;
        PluginFrame image = NULL;
        if (inIndex % 2 == 0)
            status = ioStills->mVideo->mRenderStreamFrameToNewImage(
                0, &image, outRect, &format, 1, numerator, denominator, inStreamID);
        else
        {
            image = ioStills->mFrames->NewFrame(outRect->mRight, outRect->mBottom, format);
            status = image ? ioStills->mVideo->mRenderStreamFrameIntoImage(
                                 0, image, outRect, PLUGIN_VIDEO_USE_STREAM_ASPECT, inStreamID)
                           : PLUGIN_VIDEO_FAILED;
        }
        if (status == PLUGIN_VIDEO_OK)
        {
            Keep(ioStills, image);
            return 1;
        }
        if (image)
            ioStills->mFrames->DisposeFrame(image);
    }
    fprintf(stderr, STILLS_NAME ": clip %d has no frame (status 0x%08x)\n", (int)inIndex,
            (unsigned)status);
    return 0;
}

static int WritePicture(const Stills* inStills, FILE* ioOut)
{
    int32_t width = 0, height = 0;
    for (int32_t i = 0; i < inStills->mCount; ++i)
    {
        const PluginFrameRecord* image = inStills->mImages[i];
        if (image->mRight - image->mLeft > width)
            width = image->mRight - image->mLeft;
        height += image->mBottom - image->mTop;
    }
    uint8_t* row = malloc((size_t)width * 3);
    if (!row)
        return 0;
    fprintf(ioOut, "P6\n%d %d\n255\n", (int)width, (int)height);
    for (int32_t i = 0; i < inStills->mCount; ++i)
    {
        const PluginFrameRecord* image = inStills->mImages[i];
        const int32_t imageWidth = image->mRight - image->mLeft;
        for (int32_t y = 0; y < image->mBottom - image->mTop; ++y)
        {
            memset(row, 0, (size_t)width * 3);
            const uint8_t* bgra = (const uint8_t*)image->mPixels + (size_t)y * image->mRowBytes;
            for (int32_t x = 0; x < imageWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = bgra[4 * x + 2 - c];
            fwrite(row, 3, (size_t)width, ioOut);
        }
    }
    free(row);
    return !ferror(ioOut);
}

static int Write(const Stills* inStills, const char* inOutputPath)
{
    const int toStdout = strcmp(inOutputPath, "-") == 0;
    FILE* out = toStdout ? stdout : fopen(inOutputPath, "wb");
    if (!out)
    {
        fprintf(stderr, STILLS_NAME ": cannot write %s\n", inOutputPath);
        return 1;
    }
    int answer = WritePicture(inStills, out) ? 0 : 1;
    if (!toStdout && fclose(out) != 0)
        answer = 1;
    if (answer != 0)
        fprintf(stderr, STILLS_NAME ": writing %s failed\n", inOutputPath);
    return answer;
}

static int Run(Stills* ioStills, int32_t inTimelineID, const VRSampleClip* inClips,
               int32_t inClipCount, const char* inOutputPath)
{
    PluginRect first = {0, 0, 0, 0};
    for (int32_t i = 0; i < inClipCount; ++i)
    {
        PluginRect rect = {0, 0, 0, 0};
        if (RenderStream(ioStills, i, inClips[i].mStreamID, &rect) && first.mRight == 0)
            first = rect;
    }
    if (ioStills->mCount == 0)
    {
        fputs(STILLS_NAME ": no clip has a frame\n", stderr);
        return 1;
    }
    const uint32_t format = FORMAT_BGRA;
    PluginFrame sequence = NULL;
    const int32_t status = ioStills->mVideo->mRenderSequenceFrameToNewImage(
        inTimelineID, 0, &sequence, &first, &format, 1, 1, 1, 1);
    if (status != PLUGIN_VIDEO_OK)
    {
        fprintf(stderr, STILLS_NAME ": the sequence has no frame (status 0x%08x)\n",
                (unsigned)status);
        return 1;
    }
    Keep(ioStills, sequence);
    return Write(ioStills, inOutputPath);
}

__attribute__((visibility("default"))) int32_t
VRSampleLegacyPluginRun(const struct PluginSuites* (*inGetSuites)(void), int32_t inTimelineID,
                        const VRSampleClip* inClips, int32_t inClipCount, const char* inOutputPath)
{
    if (!inGetSuites || (!inClips && inClipCount > 0) || inClipCount < 0 || !inOutputPath)
        return 1;
    const PluginSuites* table = inGetSuites();
    const PluginVideoCallbacks* video = table ? table->mVideoCallbacks : NULL;
    if (!video || !video->mGetStreamBoundsAndAspect || !video->mRenderStreamFrameToNewImage ||
        !video->mRenderStreamFrameIntoImage || !video->mRenderSequenceFrameToNewImage ||
        !table->mFrameSuite)
    {
        fputs(STILLS_NAME ": the host table has no video callbacks\n", stderr);
        return 1;
    }
    Stills stills = {video, table->mFrameSuite, NULL, 0, inClipCount + 1};
    stills.mImages = calloc((size_t)stills.mCapacity, sizeof(PluginFrame));
    if (!stills.mImages)
        return 1;
    const int answer = Run(&stills, inTimelineID, inClips, inClipCount, inOutputPath);
    for (int32_t i = 0; i < stills.mCount; ++i)
        stills.mFrames->DisposeFrame(stills.mImages[i]);
    free(stills.mImages);
    return answer;
}
