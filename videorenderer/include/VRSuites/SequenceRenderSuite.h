#ifndef VRSUITES_SEQUENCERENDERSUITE_H
#define VRSUITES_SEQUENCERENDERSUITE_H

/*
 * "Strata Sequence Render Suite" (versions 2, 3 and 4, one table): video
 * renderers that render frames of a sequence for a plug-in, synchronously
 * or asynchronously, named by 32-bit video renderer IDs. A plug-in makes a
 * renderer from a timeline ID, renders with it and releases it.
 *
 * Frame rates are given as ticks per frame. Frame handles delivered in a
 * result record belong to the plug-in, which disposes of them.
 */

#include "VRSuites/SuiteCommon.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_SEQUENCE_RENDER_SUITE_NAME "Strata Sequence Render Suite"
#define VR_SEQUENCE_RENDER_SUITE_VERSION 4

/* More than VR_SEQUENCE_RENDER_MAX_FORMATS pixel formats were requested. */
#define VR_SEQUENCE_RENDER_ERROR_TOO_MANY_FORMATS ((VRSuiteStatus)0x80010000u)
#define VR_SEQUENCE_RENDER_MAX_FORMATS 50

/* Qualities (draft to maximum) and field types in SDK numbering. */
#define VR_RENDER_QUALITY_DRAFT 0
#define VR_RENDER_QUALITY_LOW 1
#define VR_RENDER_QUALITY_MEDIUM 2
#define VR_RENDER_QUALITY_HIGH 3
#define VR_RENDER_QUALITY_MAX 4

#pragma pack(push, 1)

    /* What to render: 48 bytes. */
    typedef struct VRSequenceRenderParams
    {
        const VROvPixelFormat* mPixelFormats; /* the formats wanted, best first */
        int32_t mPixelFormatCount;            /* at most VR_SEQUENCE_RENDER_MAX_FORMATS */
        int32_t mWidth;
        int32_t mHeight;
        int32_t mPixelAspectNumerator;
        int32_t mPixelAspectDenominator;
        int32_t mQuality;           /* VR_RENDER_QUALITY_... */
        int32_t mFieldType;         /* SDK numbering */
        int32_t mRenderSingleField; /* non-zero: render one field */
        int32_t mSecondQuality;     /* VR_RENDER_QUALITY_... */
        int32_t mCompositeOnBlack;  /* non-zero: composite onto black */
    } VRSequenceRenderParams;

    /* The result of a render: 28 bytes. The synchronous render fills it from
     * mStatus on. */
    typedef struct VRSequenceRenderResult
    {
        void* mRequestContext;       /* as given to the queued render */
        VRSuiteStatus mStatus;       /* 0, or why no frame came */
        int32_t mFramesToSegmentEnd; /* frames from the render time to its segment's end */
        int32_t mReserved;           /* 0 */
        VROvPix mFrame;              /* the frame, or null */
    } VRSequenceRenderResult;

#pragma pack(pop)

    /* Called once for every queued render, on the thread that delivers it:
     * with a frame, or with a null frame and a non-zero status. */
    typedef void (*VRSequenceRenderCompletion)(int32_t inReserved, void* inContext, VRTicks inTime,
                                               VROvPix inFrame, VRSequenceRenderResult* inResult);

    typedef struct VRSequenceRenderSuite
    {
        /* 0: a renderer of the timeline at inTicksPerFrame (out ID 0 when none
         * was made). */
        VRSuiteStatus (*MakeRendererForTimelineWithFrameRate)(int32_t inTimelineID,
                                                              int32_t* outVideoRendererID,
                                                              int64_t inTicksPerFrame);
        /* 1: releases a renderer made by entry 0. */
        VRSuiteStatus (*ReleaseRendererForTimeline)(int32_t inTimelineID,
                                                    int32_t inVideoRendererID);
        /* 2: renders the frame at inTime and waits for it. */
        VRSuiteStatus (*RenderVideoFrame)(int32_t inVideoRendererID, VRTicks inTime,
                                          const VRSequenceRenderParams* inParams, int64_t inUnused,
                                          VRSequenceRenderResult* outResult);
        /* 3: queues the render of the frame at inTime; the completion function
         * is told (entry 4). */
        VRSuiteStatus (*QueueRender)(int32_t inVideoRendererID, VRTicks inTime,
                                     int32_t* outRequestID, const VRSequenceRenderParams* inParams,
                                     int64_t inUnused, void* inRequestContext);
        /* 4: the function told of queued renders, with its context. */
        VRSuiteStatus (*SetCompletionFunction)(int32_t inVideoRendererID,
                                               VRSequenceRenderCompletion inCompletion,
                                               void* inContext);
        /* 5: whole frames from inTime to the end of its segment (at least 1). */
        VRSuiteStatus (*GetFramesToSegmentEnd)(int32_t inVideoRendererID, VRTicks inTime,
                                               int32_t* outFrames);
        /* 6: reads ahead for the frame at inTime. */
        VRSuiteStatus (*PrefetchFrame)(int32_t inVideoRendererID, VRTicks inTime);
        /* 7: reads ahead for the frame at inTime, rendered as inParams says. */
        VRSuiteStatus (*PrefetchFrameWithParameters)(int32_t inVideoRendererID, VRTicks inTime,
                                                     const VRSequenceRenderParams* inParams);
        /* 8: cancels every render of the renderer not yet delivered. */
        VRSuiteStatus (*CancelAll)(int32_t inVideoRendererID);
        /* 9: 1 when the frame at inTime has been read ahead, else 0. */
        VRSuiteStatus (*IsFramePrefetched)(int32_t inVideoRendererID, VRTicks inTime,
                                           int32_t* outReady);
        /* 10: a renderer of the timeline at its own frame rate. */
        VRSuiteStatus (*MakeRenderer)(int32_t inTimelineID, int32_t* outVideoRendererID);
        /* 11: a renderer of the timeline at inTicksPerFrame. */
        VRSuiteStatus (*MakeRendererWithFrameRate)(int32_t inTimelineID, int64_t inTicksPerFrame,
                                                   int32_t* outVideoRendererID);
        /* 12: releases a renderer made by entry 10, 11 or 14. */
        VRSuiteStatus (*ReleaseRenderer)(int32_t inVideoRendererID);
        /* 13: entry 2, the frame delivered in inPixelFormat. */
        VRSuiteStatus (*RenderVideoFrameInFormat)(int32_t inVideoRendererID, VRTicks inTime,
                                                  const VRSequenceRenderParams* inParams,
                                                  int64_t inUnused, VROvPixelFormat inPixelFormat,
                                                  VRSequenceRenderResult* outResult);
        /* 14: a renderer of the timeline at its own frame rate, whose cutlists
         * are asked for by inName (UTF-8; null for none). */
        VRSuiteStatus (*MakeRendererWithName)(int32_t inTimelineID, const char* inName,
                                              int32_t* outVideoRendererID);
    } VRSequenceRenderSuite;

#ifdef __cplusplus
}
#endif

#endif
