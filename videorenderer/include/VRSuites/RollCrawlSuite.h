#ifndef VRSUITES_ROLLCRAWLSUITE_H
#define VRSUITES_ROLLCRAWLSUITE_H

/*
 * "Orvel RollCrawl Suite" (version 1): how a title stream rolls or crawls,
 * and its frames drawn at any size. Streams are named by the stream object
 * IDs the host hands out with its clips; a stream whose media neither rolls
 * nor crawls answers VR_SUITE_ERROR_INVALID_ID.
 */

#include "VRSuites/SuiteCommon.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_ROLLCRAWL_SUITE_NAME "Orvel RollCrawl Suite"
#define VR_ROLLCRAWL_SUITE_VERSION 1

/* Motion flags. */
#define VR_ROLLCRAWL_ROLL 0x1u  /* the text moves up */
#define VR_ROLLCRAWL_CRAWL 0x2u /* the text moves left */
/* The text block is longer than the picture along its motion: it is never
 * seen whole. */
#define VR_ROLLCRAWL_LONGER_THAN_FRAME 0x4u
/* The text block is wider than the picture across its motion: its sides are
 * cut off. */
#define VR_ROLLCRAWL_WIDER_THAN_FRAME 0x8u

/* The frame cannot be made in the requested pixel format. */
#define VR_ROLLCRAWL_ERROR_CANNOT_DELIVER ((VRSuiteStatus)0x80010000u)

    typedef struct VRRollCrawlSuite
    {
        /* 0: the motion flags of the stream (0 when none applies). */
        VRSuiteStatus (*GetRollCrawlFlags)(int32_t inStreamID, uint32_t* outFlags);
        /* 1: the stream's frame at media time *inTime, drawn at inWidth x
         * inHeight in inPixelFormat at inQuality (SDK numbering); a new handle
         * that the plug-in owns. */
        VRSuiteStatus (*DrawRollCrawlFrame)(int32_t inStreamID, int32_t inWidth, int32_t inHeight,
                                            VROvPixelFormat inPixelFormat, const VRTicks* inTime,
                                            int32_t inQuality, int32_t inPixelAspectNumerator,
                                            int32_t inPixelAspectDenominator, VROvPix* outFrame);
    } VRRollCrawlSuite;

#ifdef __cplusplus
}
#endif

#endif
