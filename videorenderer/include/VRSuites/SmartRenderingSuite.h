#ifndef VRSUITES_SMARTRENDERINGSUITE_H
#define VRSUITES_SMARTRENDERINGSUITE_H

/*
 * "Strata Smart Rendering Suite" (version 1): the stretches of a cutlist
 * (a segments ID of the video segment suite) whose frames are a plain cut of
 * one media and can be copied from it unchanged instead of being rendered.
 * A copied frame has the media's own size; where that is not the output's,
 * the plug-in renders the frame instead.
 */

#include "VRSuites/SuiteCommon.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_SMART_RENDERING_SUITE_NAME "Strata Smart Rendering Suite"
#define VR_SMART_RENDERING_SUITE_VERSION 1

#pragma pack(push, 1)

    /* One stretch: 44 bytes. Times are in frames of the caller's frame
     * duration (ticks divided by it, truncated toward zero). */
    typedef struct VRSmartRenderEntry
    {
        uint32_t mKey;       /* the stretch's segment index in the cutlist */
        int64_t mStart;      /* sequence time, from */
        int64_t mEnd;        /* to (exclusive) */
        int64_t mMediaStart; /* the media's time at mStart */
        int64_t mMediaEnd;   /* and at mEnd */
        int64_t mItemStart;  /* where the clip playing it starts in the sequence */
    } VRSmartRenderEntry;

#pragma pack(pop)

    /* Called once per stretch, in key order. */
    typedef void (*VRSmartRenderCallback)(void* inContext, const VRSmartRenderEntry* inEntry);

    typedef struct VRSmartRenderingSuite
    {
        /* 0: the stretches that pass through unchanged in inPixelFormat.
         * inTicksPerFrame must not be 0. */
        VRSuiteStatus (*GetSmartRenderEntries)(VRSmartRenderCallback inCallback, void* inContext,
                                               int32_t inSegmentsID, int64_t inTicksPerFrame,
                                               VROvPixelFormat inPixelFormat);
    } VRSmartRenderingSuite;

#ifdef __cplusplus
}
#endif

#endif
