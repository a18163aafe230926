#ifndef ACCELERATED_RENDERER_RECORDS_H
#define ACCELERATED_RENDERER_RECORDS_H

/*
 * The records an accelerated renderer plug-in receives through its entry
 * point xRendererEntry, as plain C. Every record is packed (fields back to
 * back, little-endian); the host keeps the same layout and a test compares
 * the two field by field (AcceleratedSolid_GetRecordLayout).
 *
 * Selectors: 0 start-up (p1: start-up record), 1 shut-down, 2 open a
 * sequence (p1: sequence record), 3 close it, 4 next segment (p2: segment
 * query; answer 2 when another segment follows), 5 segment pixel format (p2:
 * format query; answer 5 when another format follows), 6 render a frame (p2:
 * render record; 0 when taken), 7 cancel a render (p2: the request ID).
 *
 * Field types: 0 unknown, 1 progressive, 2 upper first, 3 lower first.
 * Qualities: 0 draft to 4 maximum. Times are in ticks.
 */

#include "PluginSupport/PluginSuites.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define AR_SELECTOR_STARTUP 0
#define AR_SELECTOR_SHUTDOWN 1
#define AR_SELECTOR_OPEN_SEQUENCE 2
#define AR_SELECTOR_CLOSE_SEQUENCE 3
#define AR_SELECTOR_NEXT_SEGMENT 4
#define AR_SELECTOR_SEGMENT_FORMAT 5
#define AR_SELECTOR_RENDER_FRAME 6
#define AR_SELECTOR_CANCEL_RENDER 7

#define AR_MORE_SEGMENTS 2
#define AR_MORE_FORMATS 5

#define AR_RENDER_DONE 0
#define AR_RENDER_FAILED (-1)
#define AR_RENDER_CANCELLED (-2)

/* A format query's preset: "badf", no format. */
#define AR_FORMAT_UNSET 0x66646162u
/* "BGRA": 8-bit blue, green, red, alpha. */
#define AR_FORMAT_BGRA_8U 0x41524742u

#pragma pack(push, 1)

    typedef struct ARStandardParams
    {
        int32_t mVersion;
        int32_t mInstanceID;
        uint32_t mHostValue;
        uint64_t mPrivateData;
        PluginGetSuitesFunction mGetPluginSuites;
    } ARStandardParams;

    typedef struct ARStartupRecord
    {
        char mRendererID[37];
        int32_t mPriority;
        uint16_t mDisplayName[256];
    } ARStartupRecord;

    typedef struct ARSequenceRecord
    {
        int32_t mTimelineID;
        int32_t mMode;
        int64_t mTicksPerFrame;
        int32_t mWidth;
        int32_t mHeight;
        int32_t mPixelAspectNumerator;
        int32_t mPixelAspectDenominator;
        int32_t mFieldType;
        uint64_t mPrivateData;
        const char* mName;
    } ARSequenceRecord;

    typedef struct ARSegmentQuery
    {
        int64_t mStart;
        int64_t mEnd;
        int32_t mStatus;
    } ARSegmentQuery;

    typedef struct ARFormatQuery
    {
        int64_t mStart;
        int64_t mEnd;
        int32_t mStatus;
        int32_t mIndex;
        uint32_t mPixelFormat;
    } ARFormatQuery;

    typedef void (*ARCompletionFunction)(void* inContext, uint32_t inRequestID, PluginFrame inFrame,
                                         int32_t inStatus);

    typedef struct ARRenderRecord
    {
        int64_t mTime;
        int32_t mWidth;
        int32_t mHeight;
        int32_t mPixelAspectNumerator;
        int32_t mPixelAspectDenominator;
        uint32_t mPixelFormat;
        uint32_t mQuality;
        uint8_t mPrefetchOnly;
        uint8_t mCompositeOnBlack;
        ARCompletionFunction mCompletion;
        void* mCompletionContext;
        uint32_t mRequestID;
        uint8_t mRenderBothFields;
    } ARRenderRecord;

#pragma pack(pop)

    typedef int32_t (*ARRendererEntry)(int32_t inSelector, ARStandardParams* inParams,
                                       intptr_t inParam1, intptr_t inParam2);

#ifdef __cplusplus
}
#endif

#endif
