#ifndef VRSUITES_CLIPRENDERSUITE_H
#define VRSUITES_CLIPRENDERSUITE_H

/*
 * "Orvel Clip Render Suite" (versions 1, 2 and 3, one table): what a clip's
 * media offers (its read and draw formats, its stored sizes, its field type)
 * and its frames rendered in a chosen pixel format. Clips and their streams
 * are named by the clip and stream object IDs the host hands out; times are
 * media times in ticks.
 */

#include "VRSuites/SuiteCommon.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_CLIP_RENDER_SUITE_NAME "Orvel Clip Render Suite"
#define VR_CLIP_RENDER_SUITE_VERSION 3

/* The frame cannot be delivered in the requested pixel format. */
#define VR_CLIP_RENDER_ERROR_CANNOT_DELIVER ((VRSuiteStatus)0x80010000u)
/* No frame now: the media is not available yet, or (when asked not to wait)
 * the frame is not decoded yet. Ask again later. */
#define VR_CLIP_RENDER_NOT_READY ((VRSuiteStatus)0x10000)
/* No frame: the media holds no frame at that time. */
#define VR_CLIP_RENDER_NO_FRAME_AT_TIME ((VRSuiteStatus)0x10001)

/* Flags of RenderFrame. */
#define VR_CLIP_RENDER_NO_WAIT 0x1 /* only a frame that is ready at once */

    typedef struct VRClipRenderSuite
    {
        /* 0: *outAsync 1 when the media reads asynchronously; *outAsyncEnabled
         * (may be null) 1 when it also wants to be read so now. */
        VRSuiteStatus (*GetAsyncReading)(int32_t inClipID, int32_t* outAsync,
                                         int32_t* outAsyncEnabled);
        /* 1, 2: the formats the stream's frames are read in, its own first. */
        VRSuiteStatus (*GetReadFormatCount)(int32_t inClipID, int32_t* outCount);
        VRSuiteStatus (*GetReadFormat)(int32_t inClipID, int32_t inIndex,
                                       VROvPixelFormat* outPixelFormat);
        /* 3: the number of sizes entry 4 answers for inPixelFormat (1 when the
         * stream is drawn at any size in it). */
        VRSuiteStatus (*GetFrameSizeCount)(int32_t inClipID, VROvPixelFormat inPixelFormat,
                                           int32_t* outCount);
        /* 4: a stored size; without stored sizes, index 0 gives the stream's
         * own size. */
        VRSuiteStatus (*GetFrameSize)(int32_t inClipID, VROvPixelFormat inPixelFormat,
                                      int32_t inIndex, int32_t* outWidth, int32_t* outHeight);
        /* 5: *outValue 1 when the clip's frames come from a preview file. */
        VRSuiteStatus (*IsPreviewFile)(int32_t inClipID, const VRTicks* inTime, int32_t* outValue);
        /* 6: *outValue 1 when reading the frame at *inTime ahead pays. */
        VRSuiteStatus (*IsPrefetchWanted)(int32_t inClipID, const VRTicks* inTime,
                                          int32_t* outValue);
        /* 7: the frame at *inTime in inPixelFormat at the stream's size, a
         * new handle the plug-in owns; *outFieldType (may be null) its field
         * type in SDK numbering. inFlags: VR_CLIP_RENDER_NO_WAIT. */
        VRSuiteStatus (*RenderFrame)(int32_t inClipID, const VRTicks* inTime, int32_t* outFieldType,
                                     VROvPixelFormat inPixelFormat, int32_t inFlags,
                                     VROvPix* outFrame);
        /* 8: the field type the stream plays with in its sequence: 0
         * progressive, 1 upper first, 2 lower first, 3 unknown. */
        VRSuiteStatus (*GetStreamFieldType)(int32_t inStreamID, int32_t* outFieldType);
        /* 9, 10: the formats a frame of the stream can be drawn into. */
        VRSuiteStatus (*GetDrawFormatCount)(int32_t inClipID, int32_t* outCount);
        VRSuiteStatus (*GetDrawFormat)(int32_t inClipID, int32_t inIndex,
                                       VROvPixelFormat* outPixelFormat);
    } VRClipRenderSuite;

#ifdef __cplusplus
}
#endif

#endif
