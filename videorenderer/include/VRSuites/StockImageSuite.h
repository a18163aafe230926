#ifndef VRSUITES_STOCKIMAGESUITE_H
#define VRSUITES_STOCKIMAGESUITE_H

/*
 * "Orvel Stock Image Suite" (version 1): the host's generated stock pictures
 * at any size, in any SDK pixel format, as frame handles the plug-in owns
 * and disposes of.
 */

#include "VRSuites/SuiteCommon.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_STOCK_IMAGE_SUITE_NAME "Orvel Stock Image Suite"
#define VR_STOCK_IMAGE_SUITE_VERSION 1

/* The pictures. */
#define VR_STOCK_IMAGE_COLOR_BARS 1 /* 75 % colour bars, seven columns */
#define VR_STOCK_IMAGE_BLACK 2
#define VR_STOCK_IMAGE_WHITE 3
#define VR_STOCK_IMAGE_MID_GREY 4      /* 128 of 255 */
#define VR_STOCK_IMAGE_MEDIA_OFFLINE 5 /* white "MEDIA OFFLINE" on dark red */
#define VR_STOCK_IMAGE_MEDIA_PENDING 6 /* white "MEDIA PENDING" on dark blue */

    typedef struct VRStockImageSuite
    {
        /* 0: the picture inKind at inWidth x inHeight. The handle is written
         * only on success; VR_SUITE_ERROR_DOES_NOT_FIT when no frame could be
         * made. */
        VRSuiteStatus (*GetStockImage)(VROvPix* outFrame, int32_t inKind, int32_t inWidth,
                                       int32_t inHeight, VROvPixelFormat inPixelFormat,
                                       uint32_t inPixelAspectNumerator,
                                       uint32_t inPixelAspectDenominator);
    } VRStockImageSuite;

#ifdef __cplusplus
}
#endif

#endif
