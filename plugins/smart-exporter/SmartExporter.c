/*
 * Smart Exporter: a sample plug-in in plain C11 that exports a sequence to
 * a Y4M file with 4:4:4 chroma (SampleY4M.h) the way a smart renderer does:
 * the stretches the smart rendering suite lists as plain cuts are copied
 * frame by frame from their clips' media through the clip render suite, and
 * every other frame is rendered through the sequence render suite.
 *
 * A stretch is matched to the clip that starts where the stretch's item
 * starts and covers the frame; a copied frame that does not have the
 * sequence's size is rendered instead. On success it writes to standard
 * error how many frames were copied and how many rendered:
 *     smart-exporter: C copied, R rendered
 *
 * Frame handles are disposed through the host's frame suite; every suite
 * acquired and renderer made is given back before the entry returns;
 * failures are written to standard error and answered as 1.
 */

#include "PluginSupport/PluginSuites.h"
#include "SamplePluginEntry.h"
#include "SampleY4M.h"
#include "VRSuites/ClipRenderSuite.h"
#include "VRSuites/SequenceRenderSuite.h"
#include "VRSuites/SmartRenderingSuite.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORTER_NAME "smart-exporter"
/* Caps how many stretches are kept. AddStretch drops any entries past this count, so frames in
   those stretches are not copied and go to the sequence renderer instead. */
#define MAX_STRETCHES 256

/* State for one run. The entry zeroes it with calloc, so the counts, IDs and the Y4M writer all
   start at zero. */
typedef struct Exporter
{
    const VRVideoSegmentSuite* mSegments;
    const VRSequenceRenderSuite* mRender;
    const VRSmartRenderingSuite* mSmart;
    const VRClipRenderSuite* mClips;
    const PluginFrameSuite* mFrames;
    /* Borrowed from the caller and never freed here. It may be null when mClipCount is zero. */
    const VRSampleClip* mClipList;
    int32_t mClipCount;
    int32_t mTimelineID;
    int32_t mRendererID;
    VRTicks mTicksPerFrame;
    int64_t mFrameCount;
    VRSequenceRenderParams mParams;
    /* The only pixel format asked for. mParams.mPixelFormats points at this field, so the params
       stay valid only while this Exporter lives. */
    VROvPixelFormat mFormat;
    /* Plain cuts from GetSmartRenderEntries. CopyFrame reads their mStart, mEnd, mItemStart and
       mMediaStart as frame numbers, with mEnd exclusive. */
    VRSmartRenderEntry mStretches[MAX_STRETCHES];
    int32_t mStretchCount;
    /* Tallies of copied and rendered frames, written to standard error only when the export
       succeeds. */
    int64_t mCopied;
    int64_t mRendered;
    SampleY4M mY4M;
} Exporter;

static int Fail(const char* inWhat, VRSuiteStatus inStatus)
{
    fprintf(stderr, EXPORTER_NAME ": %s (status 0x%08x)\n", inWhat, (unsigned)inStatus);
    return 1;
}

/* Callback for GetSmartRenderEntries. It copies each entry by value and ignores entries once
   MAX_STRETCHES are held. */
static void AddStretch(void* inContext, const VRSmartRenderEntry* inEntry)
{
    Exporter* exporter = (Exporter*)inContext;
    if (exporter->mStretchCount < MAX_STRETCHES)
        exporter->mStretches[exporter->mStretchCount++] = *inEntry;
}

/* The sequence's picture, rate and length, its plain cuts, and the header. */
static int Describe(Exporter* ioExporter, FILE* inOutput)
{
    VRSequenceBounds bounds;
    int32_t numerator = 1, denominator = 1, fieldType = 0, segmentsID = 0, count = 0;
    VRTicks start = 0, end = 0, offset = 0;
    VRPluginID hash;
    VRSuiteStatus status = ioExporter->mSegments->GetSequenceInfo(
        ioExporter->mTimelineID, &bounds, &numerator, &denominator, &ioExporter->mTicksPerFrame,
        &fieldType);
    /* The ticks per frame must be positive, because the frame count and every frame time below
       divide or multiply by it. */
    if (status != VR_SUITE_OK || ioExporter->mTicksPerFrame <= 0)
        return Fail("the sequence could not be described", status);
    status = ioExporter->mSegments->AcquireMainSegmentsID(ioExporter->mTimelineID, &segmentsID);
    if (status != VR_SUITE_OK)
        return Fail("the sequence's segments could not be had", status);
    status = ioExporter->mSegments->GetSegmentCount(segmentsID, &count);
    /* With no segments, end stays 0, so mFrameCount becomes 0 and only the header is written. */
    if (status == VR_SUITE_OK && count > 0)
        status = ioExporter->mSegments->GetSegmentInfo(segmentsID, count - 1, &start, &end, &offset,
                                                       &hash);
    /* The plain cuts are listed only if the segment reads succeeded. They are gathered while the
       segments ID is still held. */
    if (status == VR_SUITE_OK)
        status = ioExporter->mSmart->GetSmartRenderEntries(
            AddStretch, ioExporter, segmentsID, ioExporter->mTicksPerFrame, ioExporter->mFormat);
    /* The segments ID is released before the status is checked, so it is given back on every path
       after it was acquired. */
    ioExporter->mSegments->ReleaseSegmentsID(segmentsID);
    if (status != VR_SUITE_OK)
        return Fail("the sequence's segments could not be read", status);
    /* The last segment's end is rounded up to whole frames. With 100 ticks per frame, an end of
       1001 gives (1001+99)/100 = 11 frames, and an end of 1000 gives 10. */
    ioExporter->mFrameCount = (end + ioExporter->mTicksPerFrame - 1) / ioExporter->mTicksPerFrame;

    VRSequenceRenderParams* params = &ioExporter->mParams;
    memset(params, 0, sizeof *params);
    params->mPixelFormats = &ioExporter->mFormat;
    params->mPixelFormatCount = 1;
    params->mWidth = bounds.mRight - bounds.mLeft;
    params->mHeight = bounds.mBottom - bounds.mTop;
    params->mPixelAspectNumerator = numerator;
    params->mPixelAspectDenominator = denominator;
    params->mQuality = VR_RENDER_QUALITY_MAX;
    params->mFieldType = fieldType;
    params->mSecondQuality = VR_RENDER_QUALITY_MAX;
    /* Width and height are checked only after params is filled. A failure here returns before any
       header is written. */
    if (params->mWidth <= 0 || params->mHeight <= 0)
        return Fail("the sequence has no picture", VR_SUITE_ERROR_DOES_NOT_FIT);
    /* The Y4M header is written before the renderer is made, so a later failure still leaves a
       header in the output. */
    if (SampleY4MBegin(&ioExporter->mY4M, inOutput, params->mWidth, params->mHeight,
                       ioExporter->mTicksPerFrame, fieldType, numerator, denominator) != 0)
        return Fail("the output could not be written", VR_SUITE_ERROR_FAILED);
    return 0;
}

/* The frame copied from the media of a plain cut at inFrame, or null. */
static VROvPix CopyFrame(const Exporter* inExporter, int64_t inFrame)
{
    /* Stretches are tried in order, and a frame is looked for only in those whose half-open frame
       range [mStart, mEnd) holds it. */
    for (int32_t s = 0; s < inExporter->mStretchCount; ++s)
    {
        const VRSmartRenderEntry* stretch = &inExporter->mStretches[s];
        if (inFrame < stretch->mStart || inFrame >= stretch->mEnd)
            continue;
        const VRTicks time = inFrame * inExporter->mTicksPerFrame;
        for (int32_t c = 0; c < inExporter->mClipCount; ++c)
        {
            const VRSampleClip* clip = &inExporter->mClipList[c];
            /* A clip matches when its start, in whole frames rounded down, equals the stretch's
               item start and its tick range holds the frame's time. With 100 ticks per frame, a
               clip starting at 250 counts as frame 2. */
            if (clip->mStart / inExporter->mTicksPerFrame != stretch->mItemStart ||
                time < clip->mStart || time >= clip->mEnd)
                continue;
            /* The media time is the frame's distance into the stretch, added to the stretch's
               media start and scaled to ticks. With mMediaStart 40, mStart 10, frame 13 and 100
               ticks per frame, this gives (40+3)*100 = 4300. */
            const VRTicks media =
                (stretch->mMediaStart + (inFrame - stretch->mStart)) * inExporter->mTicksPerFrame;
            VROvPix frame = NULL;
            /* Whatever the outcome, only the first matching clip is tried. A failed clip render
               returns null, so the caller renders the frame through the sequence instead. */
            if (inExporter->mClips->RenderFrame(clip->mClipID, &media, NULL, inExporter->mFormat, 0,
                                                &frame) != VR_SUITE_OK)
                return NULL;
            /* A copied frame is kept only if it has the sequence's width and height. Otherwise its
               handle is disposed here and the frame is rendered instead. */
            if (frame->mRight - frame->mLeft == inExporter->mParams.mWidth &&
                frame->mBottom - frame->mTop == inExporter->mParams.mHeight)
                return frame;
            inExporter->mFrames->DisposeFrame((PluginFrame)frame);
            return NULL;
        }
    }
    return NULL;
}

/* Every frame is copied if CopyFrame can, otherwise rendered. The first failure stops the loop. */
static int ExportFrames(Exporter* ioExporter)
{
    for (int64_t frame = 0; frame < ioExporter->mFrameCount; ++frame)
    {
        VROvPix pixels = CopyFrame(ioExporter, frame);
        if (pixels)
            ++ioExporter->mCopied;
        else
        {
            VRSequenceRenderResult result;
            memset(&result, 0, sizeof result);
            const VRSuiteStatus status = ioExporter->mRender->RenderVideoFrame(
                ioExporter->mRendererID, frame * ioExporter->mTicksPerFrame, &ioExporter->mParams,
                0, &result);
            /* A failed render or a missing frame ends the whole export; no frame is skipped. */
            if (status != VR_SUITE_OK || !result.mFrame)
                return Fail("a frame did not render", status);
            pixels = result.mFrame;
            ++ioExporter->mRendered;
        }
        const int written = SampleY4MWriteFrame(&ioExporter->mY4M, pixels);
        /* The handle is disposed right after writing, whether the write succeeded or not. */
        ioExporter->mFrames->DisposeFrame((PluginFrame)pixels);
        /* SampleY4MWriteFrame answers 1 for a frame of another size or format and other non-zero
           values for write errors. Both are reported with VR_SUITE_ERROR_FAILED. */
        if (written != 0)
            return Fail(written == 1 ? "a frame came in another size or format"
                                     : "the output could not be written",
                        VR_SUITE_ERROR_FAILED);
    }
    return 0;
}

/* Describe must run first, because it sets the frame count, params and stretches that ExportFrames
   uses. The renderer is released whether the export succeeded or not. */
static int Run(Exporter* ioExporter, FILE* inOutput)
{
    if (Describe(ioExporter, inOutput) != 0)
        return 1;
    const VRSuiteStatus status =
        ioExporter->mRender->MakeRenderer(ioExporter->mTimelineID, &ioExporter->mRendererID);
    if (status != VR_SUITE_OK)
        return Fail("no renderer could be made for the timeline", status);
    const int failed = ExportFrames(ioExporter);
    ioExporter->mRender->ReleaseRenderer(ioExporter->mRendererID);
    if (!failed)
        fprintf(stderr, EXPORTER_NAME ": %lld copied, %lld rendered\n",
                (long long)ioExporter->mCopied, (long long)ioExporter->mRendered);
    return failed;
}

__attribute__((visibility("default"))) int32_t
VRSampleClipPluginRun(const BrambleBasicSuite* inSuites, int32_t inTimelineID,
                      const VRSampleClip* inClips, int32_t inClipCount, const char* inOutputPath)
{
    /* A null clip list is accepted only when inClipCount is zero or less. With no clips, CopyFrame
       never matches and every frame is rendered. */
    if (!inSuites || (!inClips && inClipCount > 0) || !inOutputPath)
        return Fail("called without suites or output path", VR_SUITE_ERROR_BAD_PARAMETER);
    Exporter* exporter = (Exporter*)calloc(1, sizeof(Exporter));
    if (!exporter)
        return Fail("out of memory", VR_SUITE_ERROR_FAILED);
    exporter->mTimelineID = inTimelineID;
    exporter->mClipList = inClips;
    exporter->mClipCount = inClipCount;
    exporter->mFormat = SAMPLE_Y4M_BGRA;
    exporter->mSegments = (const VRVideoSegmentSuite*)inSuites->AcquireSuite(
        VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
    exporter->mRender = (const VRSequenceRenderSuite*)inSuites->AcquireSuite(
        VR_SEQUENCE_RENDER_SUITE_NAME, VR_SEQUENCE_RENDER_SUITE_VERSION);
    exporter->mSmart = (const VRSmartRenderingSuite*)inSuites->AcquireSuite(
        VR_SMART_RENDERING_SUITE_NAME, VR_SMART_RENDERING_SUITE_VERSION);
    exporter->mClips = (const VRClipRenderSuite*)inSuites->AcquireSuite(
        VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION);
    exporter->mFrames = (const PluginFrameSuite*)inSuites->AcquireSuite(PLUGIN_FRAME_SUITE_NAME,
                                                                        PLUGIN_FRAME_SUITE_VERSION);
    /* An output path of "-" means standard output. It is flushed at the end rather than closed. */
    const int toStdout = strcmp(inOutputPath, "-") == 0;
    FILE* output = toStdout ? stdout : fopen(inOutputPath, "wb");
    int failed = 0;
    if (!output)
        failed = Fail("the output file could not be opened", VR_SUITE_ERROR_BAD_PARAMETER);
    else if (!exporter->mSegments || !exporter->mRender || !exporter->mSmart || !exporter->mClips ||
             !exporter->mFrames)
        failed = Fail("a suite is missing", VR_SUITE_ERROR_FAILED);
    else
        failed = Run(exporter, output);
    /* A flush or close error is reported only if nothing failed earlier. The output is finished
       before the suites are released. */
    if (output && (toStdout ? fflush(output) : fclose(output)) != 0 && !failed)
        failed = Fail("the output could not be written", VR_SUITE_ERROR_FAILED);
    /* Each suite is released only if it was acquired, so a partial set of suites is still given
       back. */
    if (exporter->mSegments)
        inSuites->ReleaseSuite(VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
    if (exporter->mRender)
        inSuites->ReleaseSuite(VR_SEQUENCE_RENDER_SUITE_NAME, VR_SEQUENCE_RENDER_SUITE_VERSION);
    if (exporter->mSmart)
        inSuites->ReleaseSuite(VR_SMART_RENDERING_SUITE_NAME, VR_SMART_RENDERING_SUITE_VERSION);
    if (exporter->mClips)
        inSuites->ReleaseSuite(VR_CLIP_RENDER_SUITE_NAME, VR_CLIP_RENDER_SUITE_VERSION);
    if (exporter->mFrames)
        inSuites->ReleaseSuite(PLUGIN_FRAME_SUITE_NAME, PLUGIN_FRAME_SUITE_VERSION);
    /* Called on every path after allocation, including those where SampleY4MBegin never ran, when
       the Y4M state is still zeroed from calloc. */
    SampleY4MEnd(&exporter->mY4M);
    free(exporter);
    return failed;
}
