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
 * for, then both are written in order (SampleY4M.h: 8-bit BGRA or VUYA).
 *
 * Frame handles are disposed through the host's frame suite
 * (PLUGIN_FRAME_SUITE_NAME). Every suite acquired, renderer made and frame
 * handle received is given back before VRSamplePluginRun returns; failures are written to standard
 * error and answered as 1.
 */

#define _POSIX_C_SOURCE 200809L

#include "PluginSupport/PluginSuites.h"
#include "SamplePluginEntry.h"
#include "SampleY4M.h"
#include "VRSuites/SequenceRenderSuite.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORTER_NAME "sequence-exporter"
#define FORMAT_BGRA SAMPLE_Y4M_BGRA
#define FORMAT_VUYA SAMPLE_Y4M_VUYA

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
    SampleY4M mY4M;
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

/* Writes one frame; 0 on success. */
static int WriteFrame(Export* ioExport, VROvPix inFrame)
{
    const int written = SampleY4MWriteFrame(&ioExport->mY4M, inFrame);
    if (written == 1)
        return Fail("a frame came in another size or format", VR_SUITE_ERROR_DOES_NOT_FIT);
    if (written != 0)
        return Fail("the output could not be written", VR_SUITE_ERROR_FAILED);
    return 0;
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
    if (SampleY4MBegin(&ioExport->mY4M, ioExport->mOutput, ioExport->mWidth, ioExport->mHeight,
                       ioExport->mTicksPerFrame, ioExport->mFieldType, parNumerator,
                       parDenominator) != 0)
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
    SampleY4MEnd(&state.mY4M);
    pthread_cond_destroy(&state.mHandover.mArrived);
    pthread_mutex_destroy(&state.mHandover.mMutex);
    return failed;
}
