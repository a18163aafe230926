/*
 * Solid Colours: a sample accelerated renderer plug-in in plain C11.
 *
 * What it can learn: the host's timeline block (PluginSuites.h) gives, for
 * the timeline of a sequence record, the segments of the cutlist and, node
 * by node, their trees (type, properties, inputs). The plug-in accelerates
 * the segments whose tree is a single solid-colour node of an opaque colour
 * and renders them in 8-bit BGRA; it declares every other segment as not
 * accelerated (status 0), which the host renders itself. Media, clips,
 * effects and compositing are beyond it: the picture of a media node is not
 * visible through the records.
 *
 * Threads: renders run on one worker thread of its own, started at start-up
 * and joined at shut-down; the host may call the entry from any thread, and
 * the job queue is guarded by one mutex. A render completes exactly once
 * through the completion function: with the frame, or cancelled (-2) when
 * the host cancels it before the worker takes it.
 */

#define _POSIX_C_SOURCE 200809L

#include "AcceleratedRendererRecords.h"

#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define SOLID_RENDERER_ID "6b1f3c2e-8d4a-4e5b-9a7c-2f0e1d3b5a69"
#define SOLID_PRIORITY 10
#define SOLID_NODE_TYPE "RenderableNodeSolidColorImpl"
#define SOLID_COLOR_KEY "SolidColorNode::Color"
/* The colour of a solid-colour node without the property. */
#define SOLID_DEFAULT_COLOR 0xFFFFFFFFu
#define SEGMENT_ACCELERATED 1

typedef struct Job
{
    struct Job* mNext;
    ARRenderRecord mRecord;
    uint32_t mColor;
} Job;

typedef struct PluginState
{
    const PluginSuites* mSuites;
    pthread_t mWorker;
    /* Guards mFirst, mLast and mStopping. */
    pthread_mutex_t mMutex;
    pthread_cond_t mWake;
    Job* mFirst;
    Job* mLast;
    int mStopping;
} PluginState;

static PluginState* StateOf(const ARStandardParams* inParams)
{
    return (PluginState*)(uintptr_t)inParams->mPrivateData;
}

static void FillFrame(PluginFrame inFrame, uint32_t inColor)
{
    const uint8_t pixel[4] = {(uint8_t)(inColor & 0xFFu), (uint8_t)((inColor >> 8) & 0xFFu),
                              (uint8_t)((inColor >> 16) & 0xFFu), (uint8_t)(inColor >> 24)};
    const int32_t width = inFrame->mRight - inFrame->mLeft;
    const int32_t height = inFrame->mBottom - inFrame->mTop;
    for (int32_t y = 0; y < height; ++y)
    {
        uint8_t* row = (uint8_t*)inFrame->mPixels + (ptrdiff_t)y * inFrame->mRowBytes;
        for (int32_t x = 0; x < width; ++x)
            memcpy(row + (ptrdiff_t)x * 4, pixel, 4);
    }
}

static void RunJob(const PluginState* inState, const Job* inJob)
{
    const ARRenderRecord* record = &inJob->mRecord;
    PluginFrame frame =
        inState->mSuites->mFrameSuite->NewFrame(record->mWidth, record->mHeight, AR_FORMAT_BGRA_8U);
    if (frame == NULL)
    {
        record->mCompletion(record->mCompletionContext, record->mRequestID, NULL, AR_RENDER_FAILED);
        return;
    }
    FillFrame(frame, inJob->mColor);
    record->mCompletion(record->mCompletionContext, record->mRequestID, frame, AR_RENDER_DONE);
    /* The host holds its own reference to the frame from here on. */
    inState->mSuites->mFrameSuite->DisposeFrame(frame);
}

static void* Worker(void* inState)
{
    PluginState* state = (PluginState*)inState;
    pthread_mutex_lock(&state->mMutex);
    for (;;)
    {
        while (state->mFirst == NULL && !state->mStopping)
            pthread_cond_wait(&state->mWake, &state->mMutex);
        if (state->mFirst == NULL)
            break;
        Job* job = state->mFirst;
        state->mFirst = job->mNext;
        if (state->mFirst == NULL)
            state->mLast = NULL;
        pthread_mutex_unlock(&state->mMutex);
        RunJob(state, job);
        free(job);
        pthread_mutex_lock(&state->mMutex);
    }
    pthread_mutex_unlock(&state->mMutex);
    return NULL;
}

static int32_t Startup(ARStandardParams* inParams, ARStartupRecord* outRecord)
{
    static const char kName[] = "Solid Colours";
    PluginState* state = (PluginState*)calloc(1, sizeof(PluginState));
    if (state == NULL || inParams->mGetPluginSuites == NULL)
    {
        free(state);
        return -1;
    }
    state->mSuites = inParams->mGetPluginSuites();
    if (state->mSuites == NULL || state->mSuites->mFrameSuite == NULL ||
        state->mSuites->mTimelineSuite == NULL)
    {
        free(state);
        return -1;
    }
    pthread_mutex_init(&state->mMutex, NULL);
    pthread_cond_init(&state->mWake, NULL);
    if (pthread_create(&state->mWorker, NULL, &Worker, state) != 0)
    {
        pthread_cond_destroy(&state->mWake);
        pthread_mutex_destroy(&state->mMutex);
        free(state);
        return -1;
    }
    memcpy(outRecord->mRendererID, SOLID_RENDERER_ID, sizeof(SOLID_RENDERER_ID));
    outRecord->mPriority = SOLID_PRIORITY;
    for (size_t i = 0; i < sizeof(kName); ++i)
        outRecord->mDisplayName[i] = (uint16_t)kName[i];
    inParams->mPrivateData = (uint64_t)(uintptr_t)state;
    return 1;
}

static int32_t Shutdown(ARStandardParams* inParams)
{
    PluginState* state = StateOf(inParams);
    if (state == NULL)
        return -1;
    pthread_mutex_lock(&state->mMutex);
    state->mStopping = 1;
    pthread_cond_signal(&state->mWake);
    pthread_mutex_unlock(&state->mMutex);
    /* Jobs still queued are finished first: each is owed its completion. */
    pthread_join(state->mWorker, NULL);
    pthread_cond_destroy(&state->mWake);
    pthread_mutex_destroy(&state->mMutex);
    free(state);
    inParams->mPrivateData = 0;
    return 0;
}

/* The colour of the segment holding inTicks when its tree is one opaque
 * solid-colour node; 0 (transparent, never accelerated) otherwise. */
static uint32_t SegmentColor(const PluginState* inState, const ARSequenceRecord* inSequence,
                             int64_t inTicks)
{
    const PluginTimelineSuite* timeline = inState->mSuites->mTimelineSuite;
    char type[64];
    uint32_t inputs = 0;
    uint32_t operators = 0;
    if (timeline->GetNode(inSequence->mTimelineID, inSequence->mMode, inTicks, NULL, 0, type,
                          sizeof(type), &inputs, &operators) != PLUGIN_SUITE_OK ||
        strcmp(type, SOLID_NODE_TYPE) != 0 || inputs != 0 || operators != 0)
        return 0;
    char value[32];
    uint32_t color = SOLID_DEFAULT_COLOR;
    if (timeline->GetNodeProperty(inSequence->mTimelineID, inSequence->mMode, inTicks, NULL, 0,
                                  SOLID_COLOR_KEY, value, sizeof(value)) == PLUGIN_SUITE_OK)
    {
        char* end = NULL;
        const unsigned long parsed = strtoul(value, &end, 10);
        if (end == value || *end != '\0' || parsed > 0xFFFFFFFFul)
            return 0;
        color = (uint32_t)parsed;
    }
    return (color >> 24) == 0xFFu ? color : 0;
}

static int32_t NextSegment(const PluginState* inState, const ARSequenceRecord* inSequence,
                           ARSegmentQuery* ioQuery)
{
    int64_t start = 0;
    int64_t end = 0;
    if (inState->mSuites->mTimelineSuite->GetSegmentFrom(inSequence->mTimelineID, inSequence->mMode,
                                                         ioQuery->mStart, &start,
                                                         &end) != PLUGIN_SUITE_OK)
        return 0; /* no segment from here: the end stays, the walk ends */
    if (start > ioQuery->mStart)
    {
        /* A gap before the next segment: not accelerated. */
        ioQuery->mEnd = start;
        ioQuery->mStatus = 0;
        return AR_MORE_SEGMENTS;
    }
    ioQuery->mEnd = end;
    ioQuery->mStatus =
        SegmentColor(inState, inSequence, ioQuery->mStart) != 0 ? SEGMENT_ACCELERATED : 0;
    return AR_MORE_SEGMENTS;
}

static int32_t RenderFrame(PluginState* inState, const ARSequenceRecord* inSequence,
                           const ARRenderRecord* inRecord)
{
    if (inRecord->mPixelFormat != AR_FORMAT_BGRA_8U || inRecord->mCompletion == NULL ||
        inRecord->mWidth <= 0 || inRecord->mHeight <= 0)
        return -1;
    const uint32_t color = SegmentColor(inState, inSequence, inRecord->mTime);
    if (color == 0)
        return -1;
    Job* job = (Job*)calloc(1, sizeof(Job));
    if (job == NULL)
        return -1;
    job->mRecord = *inRecord;
    job->mColor = color;
    pthread_mutex_lock(&inState->mMutex);
    if (inState->mLast != NULL)
        inState->mLast->mNext = job;
    else
        inState->mFirst = job;
    inState->mLast = job;
    pthread_cond_signal(&inState->mWake);
    pthread_mutex_unlock(&inState->mMutex);
    return 0;
}

static int32_t CancelRender(PluginState* inState, uint32_t inRequestID)
{
    Job* cancelled = NULL;
    pthread_mutex_lock(&inState->mMutex);
    Job* previous = NULL;
    for (Job* job = inState->mFirst; job != NULL; previous = job, job = job->mNext)
    {
        if (job->mRecord.mRequestID != inRequestID)
            continue;
        if (previous != NULL)
            previous->mNext = job->mNext;
        else
            inState->mFirst = job->mNext;
        if (inState->mLast == job)
            inState->mLast = previous;
        cancelled = job;
        break;
    }
    pthread_mutex_unlock(&inState->mMutex);
    if (cancelled == NULL)
        return -1; /* already rendered or rendering: it completes by itself */
    cancelled->mRecord.mCompletion(cancelled->mRecord.mCompletionContext, inRequestID, NULL,
                                   AR_RENDER_CANCELLED);
    free(cancelled);
    return 0;
}

__attribute__((visibility("default"))) int32_t
xRendererEntry(int32_t inSelector, ARStandardParams* inParams, intptr_t inParam1, intptr_t inParam2)
{
    if (inParams == NULL)
        return -1;
    if (inSelector == AR_SELECTOR_STARTUP)
        return inParam1 != 0 ? Startup(inParams, (ARStartupRecord*)inParam1) : -1;
    PluginState* state = StateOf(inParams);
    if (state == NULL)
        return -1;
    const ARSequenceRecord* sequence = (const ARSequenceRecord*)inParam1;
    switch (inSelector)
    {
    case AR_SELECTOR_SHUTDOWN:
        return Shutdown(inParams);
    case AR_SELECTOR_OPEN_SEQUENCE:
        /* Only square pixels: frames are made with them. */
        return sequence != NULL &&
                       sequence->mPixelAspectNumerator == sequence->mPixelAspectDenominator
                   ? 0
                   : -1;
    case AR_SELECTOR_CLOSE_SEQUENCE:
        return 0;
    case AR_SELECTOR_NEXT_SEGMENT:
        return sequence != NULL && inParam2 != 0
                   ? NextSegment(state, sequence, (ARSegmentQuery*)inParam2)
                   : -1;
    case AR_SELECTOR_SEGMENT_FORMAT:
    {
        ARFormatQuery* query = (ARFormatQuery*)inParam2;
        if (query == NULL || query->mIndex != 0)
            return -1;
        query->mPixelFormat = AR_FORMAT_BGRA_8U;
        return 0;
    }
    case AR_SELECTOR_RENDER_FRAME:
        return sequence != NULL && inParam2 != 0
                   ? RenderFrame(state, sequence, (const ARRenderRecord*)inParam2)
                   : -1;
    case AR_SELECTOR_CANCEL_RENDER:
        return CancelRender(state, (uint32_t)inParam2);
    default:
        return -1;
    }
}

/* Sizes and offsets of the records, in this order, for the host's layout
 * test: answers how many values it writes (at most inCount). */
__attribute__((visibility("default"))) int32_t AcceleratedSolid_GetRecordLayout(int32_t* outValues,
                                                                                int32_t inCount)
{
    const int32_t values[] = {
        (int32_t)sizeof(ARStandardParams),
        (int32_t)offsetof(ARStandardParams, mPrivateData),
        (int32_t)offsetof(ARStandardParams, mGetPluginSuites),
        (int32_t)sizeof(ARStartupRecord),
        (int32_t)offsetof(ARStartupRecord, mPriority),
        (int32_t)offsetof(ARStartupRecord, mDisplayName),
        (int32_t)sizeof(ARSequenceRecord),
        (int32_t)offsetof(ARSequenceRecord, mTicksPerFrame),
        (int32_t)offsetof(ARSequenceRecord, mFieldType),
        (int32_t)offsetof(ARSequenceRecord, mPrivateData),
        (int32_t)offsetof(ARSequenceRecord, mName),
        (int32_t)sizeof(ARSegmentQuery),
        (int32_t)offsetof(ARSegmentQuery, mStatus),
        (int32_t)sizeof(ARFormatQuery),
        (int32_t)offsetof(ARFormatQuery, mIndex),
        (int32_t)offsetof(ARFormatQuery, mPixelFormat),
        (int32_t)sizeof(ARRenderRecord),
        (int32_t)offsetof(ARRenderRecord, mPixelFormat),
        (int32_t)offsetof(ARRenderRecord, mQuality),
        (int32_t)offsetof(ARRenderRecord, mPrefetchOnly),
        (int32_t)offsetof(ARRenderRecord, mCompositeOnBlack),
        (int32_t)offsetof(ARRenderRecord, mCompletion),
        (int32_t)offsetof(ARRenderRecord, mCompletionContext),
        (int32_t)offsetof(ARRenderRecord, mRequestID),
        (int32_t)offsetof(ARRenderRecord, mRenderBothFields),
    };
    const int32_t count = (int32_t)(sizeof(values) / sizeof(values[0]));
    const int32_t written = count < inCount ? count : inCount;
    if (outValues != NULL)
        memcpy(outValues, values, (size_t)written * sizeof(int32_t));
    return written;
}
