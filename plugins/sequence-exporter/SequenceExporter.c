/*
 * Sequence Exporter: a sample plug-in in plain C11 that renders every frame
 * of a sequence through the sequence render suite and writes them to a Y4M
 * file with 4:4:4 chroma.
 *
 * It learns the sequence's picture, rate and length from the video segment
 * suite (the sequence ends where its last segment ends), makes a video
 * renderer of the timeline, and renders the frames two at a time: the odd
 * frame is queued (its completion function hands the frame over under a
 * mutex and wakes the exporter) while the even one is rendered and waited
 * for, then both are written in order. Frames come in 8-bit BGRA (turned
 * into Y'CbCr with the BT.601 matrix below 720 lines and BT.709 from there,
 * limited range) or 8-bit VUYA (taken as it is).
 *
 * Frame handles are disposed through the host's frame suite
 * (PLUGIN_FRAME_SUITE_NAME). Every suite acquired, renderer made and frame
 * handle received is given back before VRSamplePluginRun returns; failures are written to standard
 * error and answered as 1.
 */

#define _POSIX_C_SOURCE 200809L

#include "PluginSupport/PluginSuites.h"
#include "SamplePluginEntry.h"
#include "VRSuites/SequenceRenderSuite.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORTER_NAME "sequence-exporter"
#define FORMAT_CODE(a, b, c, d)                                                                    \
    ((VROvPixelFormat)(a) | ((VROvPixelFormat)(b) << 8) | ((VROvPixelFormat)(c) << 16) |           \
     ((VROvPixelFormat)(d) << 24))
#define FORMAT_BGRA FORMAT_CODE('B', 'G', 'R', 'A')
#define FORMAT_VUYA FORMAT_CODE('V', 'U', 'Y', 'A')
/* SDK field types. */
#define FIELD_UPPER_FIRST 2
#define FIELD_LOWER_FIRST 3

/* The frame that the completion function hands over. */
typedef struct Handover
{
    /* Guards the fields below. */
    pthread_mutex_t mMutex;
    pthread_cond_t mArrived;
    int mDone;
    VROvPix mFrame;
    VRSuiteStatus mStatus;
} Handover;

typedef struct Export
{
    const VRSequenceRenderSuite* mRender;
    const VRVideoSegmentSuite* mSegments;
    const PluginFrameSuite* mFrames;
    int32_t mTimelineID;
    int32_t mRendererID;
    VRSequenceRenderParams mParams;
    VROvPixelFormat mFormats[2];
    VRTicks mTicksPerFrame;
    int64_t mFrameCount;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mFieldType;
    FILE* mOutput;
    uint8_t* mPlanes;
    int32_t mFactors[9];
    Handover mHandover;
} Export;

static int Fail(const char* inWhat, int32_t inStatus)
{
    fprintf(stderr, EXPORTER_NAME ": %s (status 0x%08x)\n", inWhat, (unsigned)inStatus);
    return 1;
}

static void OnRenderDone(int32_t inReserved, void* inContext, VRTicks inTime, VROvPix inFrame,
                         VRSequenceRenderResult* inResult)
{
    Handover* handover = (Handover*)inContext;
    (void)inReserved;
    (void)inTime;
    pthread_mutex_lock(&handover->mMutex);
    handover->mFrame = inFrame;
    handover->mStatus = inResult ? inResult->mStatus : VR_SUITE_ERROR_UNEXPECTED;
    handover->mDone = 1;
    pthread_cond_signal(&handover->mArrived);
    pthread_mutex_unlock(&handover->mMutex);
}

/* The 16.16 factors from gamma-encoded R, G, B to limited-range Y'CbCr:
 * Y from R, G, B; Cb from R, G, B; Cr from R, G, B. */
static void MakeFactors(int inMatrix601, int32_t outK[9])
{
    const double kr = inMatrix601 ? 0.299 : 0.2126;
    const double kb = inMatrix601 ? 0.114 : 0.0722;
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
        outK[i] = (int32_t)lround(factors[i] * 65536.0);
}

static uint8_t Code(int32_t inBase, const int32_t* inK, int32_t inR, int32_t inG, int32_t inB)
{
    return (uint8_t)(((inBase << 16) + inK[0] * inR + inK[1] * inG + inK[2] * inB + 32768) >> 16);
}

/* "FRAME", then the Y, Cb and Cr planes of one frame. */
static int WriteFrame(Export* ioExport, VROvPix inFrame)
{
    const int32_t width = ioExport->mWidth;
    const int32_t height = ioExport->mHeight;
    const size_t planeSize = (size_t)width * (size_t)height;
    uint8_t* y = ioExport->mPlanes;
    uint8_t* cb = y + planeSize;
    uint8_t* cr = cb + planeSize;
    if (inFrame->mRight - inFrame->mLeft != width || inFrame->mBottom - inFrame->mTop != height ||
        (inFrame->mPixelFormat != FORMAT_BGRA && inFrame->mPixelFormat != FORMAT_VUYA))
        return Fail("a frame came in another size or format", VR_SUITE_ERROR_DOES_NOT_FIT);
    for (int32_t row = 0; row < height; ++row)
    {
        const uint8_t* pixel = (const uint8_t*)inFrame->mPixels + (size_t)row * inFrame->mRowBytes;
        for (int32_t x = 0; x < width; ++x, pixel += 4)
        {
            const size_t at = (size_t)row * width + x;
            if (inFrame->mPixelFormat == FORMAT_VUYA)
            {
                cr[at] = pixel[0];
                cb[at] = pixel[1];
                y[at] = pixel[2];
                continue;
            }
            const int32_t* k = ioExport->mFactors;
            y[at] = Code(16, k, pixel[2], pixel[1], pixel[0]);
            cb[at] = Code(128, k + 3, pixel[2], pixel[1], pixel[0]);
            cr[at] = Code(128, k + 6, pixel[2], pixel[1], pixel[0]);
        }
    }
    if (fputs("FRAME\n", ioExport->mOutput) < 0 ||
        fwrite(ioExport->mPlanes, 1, 3 * planeSize, ioExport->mOutput) != 3 * planeSize)
        return Fail("the output could not be written", VR_SUITE_ERROR_FAILED);
    return 0;
}

static int64_t GreatestCommonDivisor(int64_t inA, int64_t inB)
{
    while (inB != 0)
    {
        const int64_t rest = inA % inB;
        inA = inB;
        inB = rest;
    }
    return inA;
}

/* The sequence's picture, rate and length, and the render parameters. */
static int DescribeSequence(Export* ioExport)
{
    VRSequenceBounds bounds;
    int32_t parNumerator = 1;
    int32_t parDenominator = 1;
    int32_t segmentsID = 0;
    int32_t count = 0;
    VRTicks start = 0;
    VRTicks end = 0;
    VRTicks offset = 0;
    VRPluginID hash;
    VRSuiteStatus status = ioExport->mSegments->GetSequenceInfo(
        ioExport->mTimelineID, &bounds, &parNumerator, &parDenominator, &ioExport->mTicksPerFrame,
        &ioExport->mFieldType);
    if (status != VR_SUITE_OK || ioExport->mTicksPerFrame <= 0)
        return Fail("the sequence could not be described", status);
    ioExport->mWidth = bounds.mRight - bounds.mLeft;
    ioExport->mHeight = bounds.mBottom - bounds.mTop;
    if (ioExport->mWidth <= 0 || ioExport->mHeight <= 0)
        return Fail("the sequence has no picture", VR_SUITE_ERROR_DOES_NOT_FIT);
    status = ioExport->mSegments->AcquireMainSegmentsID(ioExport->mTimelineID, &segmentsID);
    if (status != VR_SUITE_OK)
        return Fail("the sequence's segments could not be had", status);
    status = ioExport->mSegments->GetSegmentCount(segmentsID, &count);
    if (status == VR_SUITE_OK && count > 0)
        status = ioExport->mSegments->GetSegmentInfo(segmentsID, count - 1, &start, &end, &offset,
                                                     &hash);
    ioExport->mSegments->ReleaseSegmentsID(segmentsID);
    if (status != VR_SUITE_OK)
        return Fail("the sequence's segments could not be read", status);
    ioExport->mFrameCount = (end + ioExport->mTicksPerFrame - 1) / ioExport->mTicksPerFrame;

    ioExport->mFormats[0] = FORMAT_BGRA;
    ioExport->mFormats[1] = FORMAT_VUYA;
    VRSequenceRenderParams* params = &ioExport->mParams;
    memset(params, 0, sizeof *params);
    params->mPixelFormats = ioExport->mFormats;
    params->mPixelFormatCount = 2;
    params->mWidth = ioExport->mWidth;
    params->mHeight = ioExport->mHeight;
    params->mPixelAspectNumerator = parNumerator;
    params->mPixelAspectDenominator = parDenominator;
    params->mQuality = VR_RENDER_QUALITY_MAX;
    params->mFieldType = ioExport->mFieldType;
    params->mSecondQuality = VR_RENDER_QUALITY_MAX;
    MakeFactors(ioExport->mHeight < 720, ioExport->mFactors);

    const int64_t divisor = GreatestCommonDivisor(VR_TICKS_PER_SECOND, ioExport->mTicksPerFrame);
    const char interlace = ioExport->mFieldType == FIELD_UPPER_FIRST   ? 't'
                           : ioExport->mFieldType == FIELD_LOWER_FIRST ? 'b'
                                                                       : 'p';
    if (fprintf(ioExport->mOutput,
                "YUV4MPEG2 W%d H%d F%lld:%lld I%c A%d:%d C444 XCOLORRANGE=LIMITED\n",
                ioExport->mWidth, ioExport->mHeight, (long long)(VR_TICKS_PER_SECOND / divisor),
                (long long)(ioExport->mTicksPerFrame / divisor), interlace, parNumerator,
                parDenominator) < 0)
        return Fail("the output could not be written", VR_SUITE_ERROR_FAILED);
    return 0;
}

/* Waits for the queued frame and takes it over (null when none came). */
static VROvPix AwaitQueued(Handover* ioHandover, VRSuiteStatus* outStatus)
{
    pthread_mutex_lock(&ioHandover->mMutex);
    while (!ioHandover->mDone)
        pthread_cond_wait(&ioHandover->mArrived, &ioHandover->mMutex);
    VROvPix frame = ioHandover->mFrame;
    *outStatus = ioHandover->mStatus;
    ioHandover->mDone = 0;
    ioHandover->mFrame = NULL;
    pthread_mutex_unlock(&ioHandover->mMutex);
    return frame;
}

/* Renders and writes every frame: the odd one of each pair queued, the even
 * one rendered while it is on its way. Every handle received is disposed. */
static int ExportFrames(Export* ioExport)
{
    for (int64_t frame = 0; frame < ioExport->mFrameCount; frame += 2)
    {
        const int queued = frame + 1 < ioExport->mFrameCount;
        VRSuiteStatus status = VR_SUITE_OK;
        if (queued)
        {
            int32_t requestID = 0;
            status = ioExport->mRender->QueueRender(ioExport->mRendererID,
                                                    (frame + 1) * ioExport->mTicksPerFrame,
                                                    &requestID, &ioExport->mParams, 0, NULL);
            if (status != VR_SUITE_OK)
                return Fail("an odd frame could not be queued", status);
        }
        VRSequenceRenderResult result;
        memset(&result, 0, sizeof result);
        status = ioExport->mRender->RenderVideoFrame(ioExport->mRendererID,
                                                     frame * ioExport->mTicksPerFrame,
                                                     &ioExport->mParams, 0, &result);
        int failed = status != VR_SUITE_OK ? Fail("an even frame did not render", status)
                                           : WriteFrame(ioExport, result.mFrame);
        if (result.mFrame)
            ioExport->mFrames->DisposeFrame((PluginFrame)result.mFrame);
        if (queued)
        {
            VROvPix odd = AwaitQueued(&ioExport->mHandover, &status);
            if (!failed)
                failed =
                    !odd ? Fail("an odd frame did not render", status) : WriteFrame(ioExport, odd);
            if (odd)
                ioExport->mFrames->DisposeFrame((PluginFrame)odd);
        }
        if (failed)
            return failed;
    }
    return 0;
}

/* Describes, makes the renderer, exports and releases the renderer. */
static int Run(Export* ioExport)
{
    if (DescribeSequence(ioExport) != 0)
        return 1;
    const size_t planeBytes = 3 * (size_t)ioExport->mWidth * (size_t)ioExport->mHeight;
    ioExport->mPlanes = (uint8_t*)malloc(planeBytes);
    if (!ioExport->mPlanes)
        return Fail("out of memory", VR_SUITE_ERROR_FAILED);
    VRSuiteStatus status =
        ioExport->mRender->MakeRenderer(ioExport->mTimelineID, &ioExport->mRendererID);
    if (status != VR_SUITE_OK)
        return Fail("no renderer could be made for the timeline", status);
    status = ioExport->mRender->SetCompletionFunction(ioExport->mRendererID, OnRenderDone,
                                                      &ioExport->mHandover);
    int failed = status != VR_SUITE_OK ? Fail("the completion function was refused", status)
                                       : ExportFrames(ioExport);
    ioExport->mRender->ReleaseRenderer(ioExport->mRendererID);
    return failed;
}

__attribute__((visibility("default"))) int32_t
VRSamplePluginRun(const BrambleBasicSuite* inSuites, int32_t inTimelineID, const char* inOutputPath)
{
    if (!inSuites || !inSuites->AcquireSuite || !inSuites->ReleaseSuite || !inOutputPath)
        return Fail("called without suites or output path", VR_SUITE_ERROR_BAD_PARAMETER);
    Export state;
    memset(&state, 0, sizeof state);
    state.mTimelineID = inTimelineID;
    pthread_mutex_init(&state.mHandover.mMutex, NULL);
    pthread_cond_init(&state.mHandover.mArrived, NULL);
    const int toStandardOutput = strcmp(inOutputPath, "-") == 0;
    state.mOutput = toStandardOutput ? stdout : fopen(inOutputPath, "wb");
    state.mRender = (const VRSequenceRenderSuite*)inSuites->AcquireSuite(
        VR_SEQUENCE_RENDER_SUITE_NAME, VR_SEQUENCE_RENDER_SUITE_VERSION);
    state.mSegments = (const VRVideoSegmentSuite*)inSuites->AcquireSuite(
        VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
    state.mFrames = (const PluginFrameSuite*)inSuites->AcquireSuite(PLUGIN_FRAME_SUITE_NAME,
                                                                    PLUGIN_FRAME_SUITE_VERSION);
    int failed = 0;
    if (!state.mOutput)
        failed = Fail("the output file could not be opened", VR_SUITE_ERROR_BAD_PARAMETER);
    else if (!state.mRender || !state.mSegments || !state.mFrames)
        failed = Fail(!state.mRender     ? "the sequence render suite is missing"
                      : !state.mSegments ? "the video segment suite is missing"
                                         : "the frame suite is missing",
                      VR_SUITE_ERROR_FAILED);
    else
        failed = Run(&state);
    if (state.mRender)
        inSuites->ReleaseSuite(VR_SEQUENCE_RENDER_SUITE_NAME, VR_SEQUENCE_RENDER_SUITE_VERSION);
    if (state.mSegments)
        inSuites->ReleaseSuite(VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
    if (state.mFrames)
        inSuites->ReleaseSuite(PLUGIN_FRAME_SUITE_NAME, PLUGIN_FRAME_SUITE_VERSION);
    if (state.mOutput && (toStandardOutput ? fflush(state.mOutput) : fclose(state.mOutput)) != 0 &&
        !failed)
        failed = Fail("the output could not be written", VR_SUITE_ERROR_FAILED);
    free(state.mPlanes);
    pthread_cond_destroy(&state.mHandover.mArrived);
    pthread_mutex_destroy(&state.mHandover.mMutex);
    return failed;
}
