/*
 * Title Reader: a sample plug-in in plain C11 that finds the rolling and
 * crawling titles among the clips of a sequence and reports, through the
 * roll/crawl suite, how each moves and where its text is in its first
 * frames.
 *
 * For every clip whose stream rolls or crawls it writes
 *     clip I track T roll|crawl flags 0xF size WxH
 * and then, for each of its first TITLE_FRAMES frames (media time n frames
 * of the sequence's rate), the frame drawn at the title's own size in 8-bit
 * BGRA and the box of its text, the pixels that differ from the top left one
 * (the background):
 *     clip I frame N text LEFT TOP RIGHT BOTTOM     (inclusive)
 *     clip I frame N no text
 * Other clips are passed over in silence.
 *
 * Frame handles are disposed through the host's frame suite; every suite
 * acquired is given back before the entry returns; failures are written to
 * standard error and answered as 1.
 */

#include "PluginSupport/PluginSuites.h"
#include "SamplePluginEntry.h"
#include "VRSuites/ClipRenderSuite.h"
#include "VRSuites/RollCrawlSuite.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#define READER_NAME "title-reader"
#define TITLE_FRAMES 4
#define FORMAT_BGRA                                                                                \
    ((VROvPixelFormat)'B' | ((VROvPixelFormat)'G' << 8) | ((VROvPixelFormat)'R' << 16) |           \
     ((VROvPixelFormat)'A' << 24))

typedef struct Reader
{
    const VRRollCrawlSuite* mRollCrawl;
    const VRClipRenderSuite* mClips;
    const PluginFrameSuite* mFrames;
    VRTicks mTicksPerFrame;
    FILE* mOut;
} Reader;

static int Fail(const char* inWhat, VRSuiteStatus inStatus)
{
    fprintf(stderr, READER_NAME ": %s (status 0x%08x)\n", inWhat, (unsigned)inStatus);
    return 0;
}

static void WriteTextBox(const Reader* inReader, int32_t inClip, int32_t inFrame,
                         const VROvPixRecord* inPixels)
{
    const int32_t width = inPixels->mRight - inPixels->mLeft;
    const int32_t height = inPixels->mBottom - inPixels->mTop;
    const uint8_t* base = (const uint8_t*)inPixels->mPixels;
    int32_t left = width, top = height, right = -1, bottom = -1;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (memcmp(base + (size_t)y * (size_t)inPixels->mRowBytes + 4 * x, base, 4) != 0)
            {
                left = x < left ? x : left;
                top = y < top ? y : top;
                right = x > right ? x : right;
                bottom = y > bottom ? y : bottom;
            }
    if (right < 0)
        fprintf(inReader->mOut, "clip %d frame %d no text\n", (int)inClip, (int)inFrame);
    else
        fprintf(inReader->mOut, "clip %d frame %d text %d %d %d %d\n", (int)inClip, (int)inFrame,
                (int)left, (int)top, (int)right, (int)bottom);
}

static int ReadTitle(const Reader* inReader, int32_t inIndex, const VRSampleClip* inClip)
{
    uint32_t flags = 0;
    VRSuiteStatus status = inReader->mRollCrawl->GetRollCrawlFlags(inClip->mStreamID, &flags);
    if (status == VR_SUITE_ERROR_INVALID_ID)
        return 1;
    if (status != VR_SUITE_OK)
        return Fail("GetRollCrawlFlags", status);
    int32_t width = 0, height = 0;
    status = inReader->mClips->GetFrameSize(inClip->mClipID, FORMAT_BGRA, 0, &width, &height);
    if (status != VR_SUITE_OK)
        return Fail("GetFrameSize", status);
    fprintf(inReader->mOut, "clip %d track %d %s flags 0x%x size %dx%d\n", (int)inIndex,
            (int)inClip->mTrack, (flags & VR_ROLLCRAWL_ROLL) ? "roll" : "crawl", (unsigned)flags,
            (int)width, (int)height);
    for (int32_t n = 0; n < TITLE_FRAMES; ++n)
    {
        const VRTicks time = n * inReader->mTicksPerFrame;
        VROvPix frame = NULL;
        status = inReader->mRollCrawl->DrawRollCrawlFrame(inClip->mStreamID, width, height,
                                                          FORMAT_BGRA, &time, 4, 1, 1, &frame);
        if (status != VR_SUITE_OK)
            return Fail("DrawRollCrawlFrame", status);
        WriteTextBox(inReader, inIndex, n, frame);
        inReader->mFrames->DisposeFrame((PluginFrame)frame);
    }
    return 1;
}

static int Run(Reader* ioReader, const VRVideoSegmentSuite* inSegments, int32_t inTimelineID,
               const VRSampleClip* inClips, int32_t inClipCount, const char* inOutputPath)
{
    VRSequenceBounds bounds;
    int32_t numerator = 0, denominator = 0, fieldType = 0;
    const VRSuiteStatus status = inSegments->GetSequenceInfo(
        inTimelineID, &bounds, &numerator, &denominator, &ioReader->mTicksPerFrame, &fieldType);
    if (status != VR_SUITE_OK)
        return !Fail("GetSequenceInfo", status);
    const int toStdout = strcmp(inOutputPath, "-") == 0;
    ioReader->mOut = toStdout ? stdout : fopen(inOutputPath, "w");
    if (!ioReader->mOut)
    {
        fprintf(stderr, READER_NAME ": cannot write %s\n", inOutputPath);
        return 1;
    }
    int ok = 1;
    for (int32_t i = 0; i < inClipCount && ok; ++i)
        ok = ReadTitle(ioReader, i, &inClips[i]);
    if (ferror(ioReader->mOut))
        ok = 0;
    if (!toStdout && fclose(ioReader->mOut) != 0)
        ok = 0;
    return ok ? 0 : 1;
}

__attribute__((visibility("default"))) int32_t
VRSampleClipPluginRun(const BrambleBasicSuite* inSuites, int32_t inTimelineID,
                      const VRSampleClip* inClips, int32_t inClipCount, const char* inOutputPath)
{
    if (!inSuites || (!inClips && inClipCount > 0) || !inOutputPath)
        return 1;
    Reader reader;
    memset(&reader, 0, sizeof(reader));
    reader.mRollCrawl = (const VRRollCrawlSuite*)inSuites->AcquireSuite(VR_ROLLCRAWL_SUITE_NAME,
                                                                        VR_ROLLCRAWL_SUITE_VERSION);
    reader.mClips = (const VRClipRenderSuite*)inSuites->AcquireSuite(VR_CLIP_RENDER_SUITE_NAME,
                                                                     VR_CLIP_RENDER_SUITE_VERSION);
    reader.mFrames = (const PluginFrameSuite*)inSuites->AcquireSuite(PLUGIN_FRAME_SUITE_NAME,
                                                                     PLUGIN_FRAME_SUITE_VERSION);
    const VRVideoSegmentSuite* segments = (const VRVideoSegmentSuite*)inSuites->AcquireSuite(
        VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
    int answer = 1;
    if (!reader.mRollCrawl || !reader.mClips || !reader.mFrames || !segments)
        fputs(READER_NAME ": a suite is missing\n", stderr);
    else
        answer = Run(&reader, segments, inTimelineID, inClips, inClipCount, inOutputPath);
    if (reader.mRollCrawl)
        inSuites->ReleaseSuite(VR_ROLLCRAWL_SUITE_NAME, VR_ROLLCRAWL_SUITE_VERSION);
    if (reader.mClips)
        inSuites->ReleaseSuite(VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION);
    if (reader.mFrames)
        inSuites->ReleaseSuite(PLUGIN_FRAME_SUITE_NAME, PLUGIN_FRAME_SUITE_VERSION);
    if (segments)
        inSuites->ReleaseSuite(VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
    return answer;
}
