#ifndef PLUGINSUPPORT_PLUGINSUITES_H
#define PLUGINSUPPORT_PLUGINSUITES_H

/*
 * The host's suite table (piSuites) as plain C: what a plug-in reaches
 * through the pointer to GetPluginSuitePtr that it is handed with every call.
 *
 * The table and its blocks live as long as the process; every function may
 * be called from any thread and never throws. Frame handles (PluginFrame)
 * have the layout of the video frame library's SDK frame record: a handle
 * made by NewFrame is disposed once by whoever received it last (a plug-in
 * that hands a frame to a completion function disposes it after the
 * function returns; the host keeps its own reference to the frame).
 *
 * The timeline block lets a plug-in read the sequence behind a timeline ID
 * (the first field of the sequence record): the segment at a time and, node
 * by node, its tree (of the segment holding a time). A node is named by its path from the segment's
 * root: a list of input indices, empty for the root.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Statuses of the functions below. */
#define PLUGIN_SUITE_OK 0
/* A null pointer, an unknown timeline ID, no segment at the time, no such
 * node, input or property, or a buffer too small. */
#define PLUGIN_SUITE_NOT_FOUND ((int32_t)0xA00F0001u)

    /* The frame record behind a handle. Pixels start at the top row; rows are
     * mRowBytes apart; mReadOnly is 1 when the pixels must not be written. */
    typedef struct PluginFrameRecord
    {
        int32_t mLeft;
        int32_t mTop;
        int32_t mRight;
        int32_t mBottom;
        int32_t mRowBytes;
        uint32_t mPixelFormat;
        void* mPixels;
        int32_t mReadOnly;
    } PluginFrameRecord;

    typedef PluginFrameRecord* PluginFrame;

    typedef struct PluginFrameSuite
    {
        /* A new writable frame of inWidth x inHeight square pixels in the SDK
         * pixel format inFormat (four characters, the first in the lowest
         * byte), cleared to zero; null for a zero size or an unknown format. */
        PluginFrame (*NewFrame)(int32_t inWidth, int32_t inHeight, uint32_t inFormat);
        /* Ends a handle; PLUGIN_SUITE_NOT_FOUND for a null or ended one. */
        int32_t (*DisposeFrame)(PluginFrame inFrame);
    } PluginFrameSuite;

/* The frame suite as a named suite of the suite support library, for
 * plug-ins that are handed only the basic suite (PublishPluginFrameSuite). */
#define PLUGIN_FRAME_SUITE_NAME "Strata Plugin Frame Suite"
#define PLUGIN_FRAME_SUITE_VERSION 1

    typedef struct PluginTimelineSuite
    {
        /* The segment of the timeline's cutlist (the main one; the alternate
         * one for inAlternate 1) holding inTicks, or else the first one that
         * starts after it: its start and end. */
        int32_t (*GetSegmentFrom)(int32_t inTimelineID, int32_t inAlternate, int64_t inTicks,
                                  int64_t* outStart, int64_t* outEnd);
        /* The node at inPath (inPathLength input indices from the root) of
         * that segment: its type as NUL-terminated text into outType
         * (inTypeSize bytes), its input and operator counts. */
        int32_t (*GetNode)(int32_t inTimelineID, int32_t inAlternate, int64_t inTicks,
                           const uint32_t* inPath, uint32_t inPathLength, char* outType,
                           uint32_t inTypeSize, uint32_t* outInputCount,
                           uint32_t* outOperatorCount);
        /* The input offset (ticks) of the last step of inPath
         * (inPathLength at least 1). */
        int32_t (*GetInputOffset)(int32_t inTimelineID, int32_t inAlternate, int64_t inTicks,
                                  const uint32_t* inPath, uint32_t inPathLength,
                                  int64_t* outOffset);
        /* The property inKey of the node at inPath as NUL-terminated text. */
        int32_t (*GetNodeProperty)(int32_t inTimelineID, int32_t inAlternate, int64_t inTicks,
                                   const uint32_t* inPath, uint32_t inPathLength, const char* inKey,
                                   char* outValue, uint32_t inValueSize);
    } PluginTimelineSuite;

    /* A rectangle of pixels: right and bottom are one past the last column
     * and row. */
    typedef struct PluginRect
    {
        int32_t mLeft;
        int32_t mTop;
        int32_t mRight;
        int32_t mBottom;
    } PluginRect;

/* Statuses of the video callbacks. */
#define PLUGIN_VIDEO_OK 0
/* A required argument is missing or zero. */
#define PLUGIN_VIDEO_BAD_ARGUMENT ((int32_t)0x80000001u)
/* The stream or timeline ID leads to no usable object. */
#define PLUGIN_VIDEO_NOT_USABLE ((int32_t)0x80000005u)
/* A zero ID or format count where one is needed, or an unexpected failure. */
#define PLUGIN_VIDEO_FAILED ((int32_t)-1)
/* Bit 0 of RenderStreamFrameIntoImage's flags: render at the stream's own
 * pixel aspect ratio (square pixels otherwise). */
#define PLUGIN_VIDEO_USE_STREAM_ASPECT 1

    /* Times are in the legacy time base of the stream or sequence: a count of
     * 1/rate seconds where a frame lasts "sample size" units (30000 and 1001
     * for 29.97 frames per second); the frame rendered is time divided by the
     * sample size. Images are frame handles (PluginFrame): a new one is the
     * caller's to dispose with the frame suite. Formats are SDK pixel format
     * codes, in order of preference. */
    typedef int32_t (*PluginRenderStreamFrameIntoImageFunction)(int32_t inTime, PluginFrame inImage,
                                                                const PluginRect* inRect,
                                                                int32_t inFlags,
                                                                int32_t inStreamID);
    typedef int32_t (*PluginRenderSequenceFrameToNewImageFunction)(
        int32_t inTimelineID, int32_t inTime, PluginFrame* outImage, const PluginRect* inRect,
        const uint32_t* inFormats, int32_t inFormatCount, int32_t inAspectNumerator,
        int32_t inAspectDenominator, int32_t inFlag);
    typedef int32_t (*PluginGetStreamBoundsAndAspectFunction)(int32_t inStreamID,
                                                              PluginRect* outBounds,
                                                              int32_t* outAspectNumerator,
                                                              int32_t* outAspectDenominator);
    typedef int32_t (*PluginRenderStreamFrameToNewImageFunction)(
        int32_t inTime, PluginFrame* outImage, const PluginRect* inRect, const uint32_t* inFormats,
        int32_t inFormatCount, int32_t inAspectNumerator, int32_t inAspectDenominator,
        int32_t inStreamID);

    /* The video-callbacks block: entries at fixed byte offsets (16, 112,
     * 120, 128), filled by the video renderer module while it is up and null
     * otherwise. The reserved entries belong to the host and stay null. */
    typedef struct PluginVideoCallbacks
    {
        const void* mReserved0[2];
        PluginRenderStreamFrameIntoImageFunction mRenderStreamFrameIntoImage;
        const void* mReserved1[11];
        PluginRenderSequenceFrameToNewImageFunction mRenderSequenceFrameToNewImage;
        PluginGetStreamBoundsAndAspectFunction mGetStreamBoundsAndAspect;
        PluginRenderStreamFrameToNewImageFunction mRenderStreamFrameToNewImage;
    } PluginVideoCallbacks;

/* piSuites: packed to 4 bytes, so that the video-callbacks block pointer
 * sits at byte offset 36 (mReserved0 keeps the suite pointers at 8, 16 and
 * 24). */
#pragma pack(push, 4)
    typedef struct PluginSuites
    {
        /* 1. */
        int32_t mVersion;
        int32_t mReserved0;
        const void* mBasicSuite; /* a BrambleBasicSuite */
        const PluginFrameSuite* mFrameSuite;
        const PluginTimelineSuite* mTimelineSuite;
        int32_t mReserved1;
        /* Null when the host offers no video callbacks. */
        PluginVideoCallbacks* mVideoCallbacks;
    } PluginSuites;
#pragma pack(pop)

    /* The type of GetPluginSuitePtr as plug-ins call it. */
    typedef const PluginSuites* (*PluginGetSuitesFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
