#ifndef VRSUITES_SUITECOMMON_H
#define VRSUITES_SUITECOMMON_H

/*
 * What every suite of the renderer shares with the plug-ins that call it:
 * statuses, times, frame handles and identifier records. Plain C (C11); the
 * records are packed, so their layout does not depend on the compiler.
 *
 * Every suite function answers a status and never lets an exception or a
 * crash through: a bad ID, a null pointer or an index out of range gives a
 * status, and anything unforeseen gives VR_SUITE_ERROR_UNEXPECTED.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef int32_t VRSuiteStatus;

#define VR_SUITE_OK ((VRSuiteStatus)0)
/* The render, creation or request failed, or the object refused. */
#define VR_SUITE_ERROR_FAILED ((VRSuiteStatus)0x80000000u)
/* A required argument is zero or null, or names no timeline. */
#define VR_SUITE_ERROR_BAD_PARAMETER ((VRSuiteStatus)0x80000001u)
/* A value does not fit (a text too long, a count or size out of range), or
 * a render delivered no frame. */
#define VR_SUITE_ERROR_DOES_NOT_FIT ((VRSuiteStatus)0x80000002u)
/* The ID names nothing of the kind the function needs. */
#define VR_SUITE_ERROR_INVALID_ID ((VRSuiteStatus)0x80000005u)
/* Anything unforeseen inside the suite; nothing was changed. */
#define VR_SUITE_ERROR_UNEXPECTED ((VRSuiteStatus)-1)

    /* Times are 64-bit tick counts (705600000 ticks per second). */
    typedef int64_t VRTicks;
#define VR_TICKS_PER_SECOND ((VRTicks)705600000LL)

    /* An SDK pixel format: four characters, the first in the lowest byte. */
    typedef uint32_t VROvPixelFormat;

    /* A frame handle. The record stays valid, and its pixels readable, until
     * the plug-in disposes of the handle. mReadOnly is 1 when the pixels are
     * shared and must not be written. */
    typedef struct VROvPixRecord
    {
        int32_t mLeft;
        int32_t mTop;
        int32_t mRight;
        int32_t mBottom;
        int32_t mRowBytes;
        VROvPixelFormat mPixelFormat;
        void* mPixels;
        int32_t mReadOnly;
    } VROvPixRecord;
    typedef VROvPixRecord* VROvPix;

#pragma pack(push, 1)
    /* A 128-bit identifier (a hash, a key or an identity), in the usual
     * field layout of a GUID. */
    typedef struct VRPluginID
    {
        uint32_t mData1;
        uint16_t mData2;
        uint16_t mData3;
        uint8_t mData4[8];
    } VRPluginID;
#pragma pack(pop)

#ifdef __cplusplus
}
#endif

#endif
