#ifndef VRSUITES_ACCELERATEDRENDERINVOCATIONSUITE_H
#define VRSUITES_ACCELERATEDRENDERINVOCATIONSUITE_H

/*
 * "Strata Accelerated Render Invocation Suite" (versions 1 and 2, one
 * table): a plug-in opens the current accelerated renderer on a timeline,
 * asks which segments it renders and in which pixel formats, and has frames
 * rendered by it. Renderers are named by 32-bit IDs that keep them open until
 * the plug-in releases them.
 */

#include "VRSuites/SuiteCommon.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_ACCELERATED_RENDER_INVOCATION_SUITE_NAME "Strata Accelerated Render Invocation Suite"
#define VR_ACCELERATED_RENDER_INVOCATION_SUITE_VERSION 2

/* Completion statuses. */
#define VR_ACCELERATED_RENDER_DONE 0
#define VR_ACCELERATED_RENDER_FAILED (-1)
#define VR_ACCELERATED_RENDER_CANCELLED (-2)

    /* Called once per render that was taken: with the frame (which the
     * plug-in then owns) and status 0, or a null frame and -1 or -2. */
    typedef void (*VRAcceleratedRenderCompletion)(void* inContext, uint32_t inRequestID,
                                                  VROvPix inFrame, int32_t inStatus);

#pragma pack(push, 1)

    /* What to render: 55 bytes. The suite writes mRequestID. */
    typedef struct VRAcceleratedRenderRecord
    {
        VRTicks mTime;
        int32_t mWidth;
        int32_t mHeight;
        int32_t mPixelAspectNumerator;
        int32_t mPixelAspectDenominator;
        VROvPixelFormat mPixelFormat;
        uint32_t mQuality; /* SDK numbering, 0 draft to 4 maximum */
        uint8_t mPrefetchOnly;
        uint8_t mCompositeOnBlack;
        VRAcceleratedRenderCompletion mCompletion;
        void* mCompletionContext;
        uint32_t mRequestID;
        uint8_t mRenderBothFields;
    } VRAcceleratedRenderRecord;

#pragma pack(pop)

    typedef struct VRAcceleratedRenderInvocationSuite
    {
        /* 0: the ID of the current accelerated renderer. */
        VRSuiteStatus (*GetCurrentRendererID)(VRPluginID* outRendererID);
        /* 1: entry 6 without a name. */
        VRSuiteStatus (*OpenRenderer)(const char* inRendererID, int32_t inTimelineID,
                                      int32_t inMode, int32_t* outID);
        /* 2: closes a renderer opened by entry 1 or 6. */
        VRSuiteStatus (*CloseRenderer)(int32_t inID);
        /* 3: hands a render to the renderer; the completion function is told. */
        VRSuiteStatus (*InitiateRender)(int32_t inID, VRAcceleratedRenderRecord* ioRecord);
        /* 4: cancels a render not yet completed. */
        VRSuiteStatus (*CancelRender)(int32_t inID, uint32_t inRequestID);
        /* 5: the segment at inTime: its end, status (0: not accelerated; may be
         * null) and, when both are given, its formats (ioCount: room in, count
         * out). */
        VRSuiteStatus (*QuerySegment)(int32_t inID, VRTicks inTime, VRTicks* outEnd,
                                      int32_t* outStatus, VROvPixelFormat* outFormats,
                                      uint32_t* ioCount);
        /* 6: opens the accelerated renderer inRendererID (GUID text) on the
         * timeline; inMode 1 for its alternate cutlist; inName (UTF-8, may be
         * null) names its cutlists. */
        VRSuiteStatus (*OpenRendererWithName)(const char* inRendererID, int32_t inTimelineID,
                                              int32_t inMode, const char* inName, int32_t* outID);
    } VRAcceleratedRenderInvocationSuite;

#ifdef __cplusplus
}
#endif

#endif
