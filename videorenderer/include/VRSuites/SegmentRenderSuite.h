#ifndef VRSUITES_SEGMENTRENDERSUITE_H
#define VRSUITES_SEGMENTRENDERSUITE_H

/*
 * "Strata Video Segment Render Suite" (version 3): renders the node tree or
 * cutlist behind an ID of the video segment suite at a time, asynchronously
 * through the render queue, or answers only the hash of the frame such a
 * render would produce; tells what a clip delivers for a frame request;
 * reads frames of a clip's stream ahead; and cancels renders.
 *
 * The full frame of a render is inWidth x inHeight at the pixel aspect ratio
 * inPixelAspectNumerator:inPixelAspectDenominator; a size below 1, or either
 * ratio value below 1, means the sequence's, taken from the timeline (which
 * may then be 0 only when all four are given). The output, its formats,
 * quality, field type and flags come from the render parameter record of the
 * sequence render suite; this suite takes up to
 * VR_SEGMENT_RENDER_MAX_FORMATS formats.
 *
 * Completion functions are called once per accepted render, on the thread
 * that delivers it, with a frame handle the plug-in owns and disposes of.
 */

#include "VRSuites/SequenceRenderSuite.h"
#include "VRSuites/SuiteCommon.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_SEGMENT_RENDER_SUITE_NAME "Strata Video Segment Render Suite"
#define VR_SEGMENT_RENDER_SUITE_VERSION 3

#define VR_SEGMENT_RENDER_MAX_FORMATS 75
/* More than VR_SEGMENT_RENDER_MAX_FORMATS formats were asked for. */
#define VR_SEGMENT_RENDER_ERROR_TOO_MANY_FORMATS ((VRSuiteStatus)0x80010000u)
/* The module is not running (before start-up or after shutdown); also the
 * status of a cancelled render. */
#define VR_SEGMENT_RENDER_NOT_RUNNING ((VRSuiteStatus)99)

#pragma pack(push, 1)

    /* The frame of a render of entries 4 and 5: 48 bytes. */
    typedef struct VRSegmentFrameDescription
    {
        int32_t mWidth; /* the full frame; below 1: the sequence's */
        int32_t mHeight;
        int32_t mPixelAspectNumerator; /* below 1: the sequence's */
        int32_t mPixelAspectDenominator;
        int32_t mFullFrameLeft; /* where the full frame lies in the output; */
        int32_t mFullFrameTop;  /* all four 0: at (0, 0) */
        int32_t mFullFrameRight;
        int32_t mFullFrameBottom;
        VRTicks mValidStart; /* the times the rendered frame stands for */
        VRTicks mValidEnd;
    } VRSegmentFrameDescription;

    /* A frame request for a clip's stream: 28 bytes. On input a ratio value
     * below 1 means any ratio, a size of 0 the stream's own. */
    typedef struct VRFrameRequestRecord
    {
        VROvPixelFormat mPixelFormat;
        int32_t mWidth;
        int32_t mHeight;
        int32_t mPixelAspectNumerator;
        int32_t mPixelAspectDenominator;
        int32_t mFieldType; /* SDK numbering */
        int32_t mQuality;   /* VR_RENDER_QUALITY_... */
    } VRFrameRequestRecord;

#pragma pack(pop)

    /* Called once per render: the frame and 0, or a null frame and
     * VR_SUITE_ERROR_DOES_NOT_FIT (no frame resulted),
     * VR_SEGMENT_RENDER_NOT_RUNNING (cancelled) or the failing status. */
    typedef void (*VRSegmentRenderCompletion)(void* inContext, uint32_t inRequestID,
                                              VROvPix inFrame, VRSuiteStatus inStatus);
    /* Called once per read-ahead of entry 7: the frame read and 0, or a null
     * frame and VR_SUITE_ERROR_DOES_NOT_FIT or VR_SEGMENT_RENDER_NOT_RUNNING. */
    typedef void (*VRStreamFrameCompletion)(VROvPix inFrame, void* inContext,
                                            VRSuiteStatus inStatus);

    typedef struct VRSegmentRenderSuite
    {
        /* 0: queues the render of inID (a node or segments ID) at inTime.
         * inTag is carried with the request. inTicksPerFrame (0: none) places
         * the second field half a frame later. */
        VRSuiteStatus (*RenderNode)(int32_t inTimelineID, int32_t inID, int64_t inTag,
                                    VRTicks inTime, int64_t inTicksPerFrame, int32_t inWidth,
                                    int32_t inHeight, int32_t inPixelAspectNumerator,
                                    int32_t inPixelAspectDenominator,
                                    const VRSequenceRenderParams* inParams,
                                    VRSegmentRenderCompletion inCompletion, void* inContext,
                                    uint32_t* outRequestID);
        /* 1: the hash of the frame entry 0 would render. */
        VRSuiteStatus (*GetNodeFrameHash)(int32_t inTimelineID, int32_t inID, int64_t inTag,
                                          VRTicks inTime, int64_t inTicksPerFrame, int32_t inWidth,
                                          int32_t inHeight, int32_t inPixelAspectNumerator,
                                          int32_t inPixelAspectDenominator,
                                          const VRSequenceRenderParams* inParams,
                                          VRPluginID* outHash);
        /* 2: entry 0 with two more 32-bit tags and a caller identity carried
         * with the request. */
        VRSuiteStatus (*RenderNodeTagged)(int32_t inTimelineID, int32_t inID, int32_t inTag1,
                                          int32_t inTag2, int64_t inTag, VRTicks inTime,
                                          int64_t inTicksPerFrame, int32_t inWidth,
                                          int32_t inHeight, int32_t inPixelAspectNumerator,
                                          int32_t inPixelAspectDenominator, const void* inCaller,
                                          const VRSequenceRenderParams* inParams,
                                          VRSegmentRenderCompletion inCompletion, void* inContext,
                                          uint32_t* outRequestID);
        /* 3: the hash for entry 2's request. */
        VRSuiteStatus (*GetNodeFrameHashTagged)(
            int32_t inTimelineID, int32_t inID, int32_t inTag1, int32_t inTag2, int64_t inTag,
            VRTicks inTime, int64_t inTicksPerFrame, int32_t inWidth, int32_t inHeight,
            int32_t inPixelAspectNumerator, int32_t inPixelAspectDenominator, const void* inCaller,
            const VRSequenceRenderParams* inParams, VRPluginID* outHash);
        /* 4: entry 0 with the frame described by *inFrame. */
        VRSuiteStatus (*RenderNodeDescribed)(int32_t inTimelineID, int32_t inID, int64_t inTag,
                                             VRTicks inTime, int64_t inTicksPerFrame,
                                             const VRSegmentFrameDescription* inFrame,
                                             const void* inCaller,
                                             const VRSequenceRenderParams* inParams,
                                             VRSegmentRenderCompletion inCompletion,
                                             void* inContext, uint32_t* outRequestID);
        /* 5: the hash for entry 4's request. */
        VRSuiteStatus (*GetNodeFrameHashDescribed)(
            int32_t inTimelineID, int32_t inID, int64_t inTag, VRTicks inTime,
            int64_t inTicksPerFrame, const VRSegmentFrameDescription* inFrame, const void* inCaller,
            const VRSequenceRenderParams* inParams, VRPluginID* outHash);
        /* 6: what a read of the clip inClipID delivers for *inRequest. */
        VRSuiteStatus (*GetDeliveredFrame)(int32_t inClipID, VRTicks inTime,
                                           const VRFrameRequestRecord* inRequest,
                                           VRFrameRequestRecord* outDelivered);
        /* 7: reads the frame of the stream at media time inTime ahead. */
        VRSuiteStatus (*PrefetchStreamFrame)(int32_t inStreamID,
                                             const VRFrameRequestRecord* inRequest, VRTicks inTime,
                                             VRStreamFrameCompletion inCompletion, void* inContext,
                                             uint32_t* outRequestID);
        /* 8: the key of the frame entry 7 would read. */
        VRSuiteStatus (*GetStreamFrameKey)(int32_t inStreamID,
                                           const VRFrameRequestRecord* inRequest, VRTicks inTime,
                                           VRPluginID* outKey);
        /* 9: cancels a render or read-ahead not yet delivered. */
        VRSuiteStatus (*CancelRender)(uint32_t inRequestID);
        /* 10: the range of sequence time around inTime over which the
         * picture of the segments inSegmentsID does not change ([inTime,
         * inTime] when it changes every frame). */
        VRSuiteStatus (*GetStillRange)(int32_t inSegmentsID, VRTicks inTime, VRTicks* outStart,
                                       VRTicks* outEnd);
    } VRSegmentRenderSuite;

#ifdef __cplusplus
}
#endif

#endif
