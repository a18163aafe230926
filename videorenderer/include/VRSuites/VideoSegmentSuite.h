#ifndef VRSUITES_VIDEOSEGMENTSUITE_H
#define VRSUITES_VIDEOSEGMENTSUITE_H

/*
 * "Strata Video Segment Suite" (versions 2 to 5, one table): a plug-in walks
 * the cutlists of a sequence. It opens a cutlist of a timeline (a segments
 * ID), lists its segments, opens the node tree of a segment (node IDs) and
 * reads each node's type, hash, render flags, properties, inputs,
 * operators, keyframed parameters and time transform.
 *
 * Every object a plug-in holds is named by a 32-bit ID that keeps it alive
 * until the plug-in releases the ID. IDs start at 1 and are never reused; 0
 * is never valid. Texts are UTF-8 unless said otherwise. Blocks the suite
 * allocates for the plug-in (entries 15 and 17) are freed with the host's
 * memory suite (BrambleSupport/OvMemory.h).
 */

#include "VRSuites/SuiteCommon.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_VIDEO_SEGMENT_SUITE_NAME "Strata Video Segment Suite"
#define VR_VIDEO_SEGMENT_SUITE_VERSION 5

/* Entry 18 found no keyframe. */
#define VR_VIDEO_SEGMENT_ERROR_NO_KEYFRAME ((VRSuiteStatus)0x800B0000u)
/* The size of the node type buffer of entry 9. */
#define VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE 256

/* The type codes of a parameter record. */
#define VR_PARAM_INT8 1
#define VR_PARAM_INT16 2
#define VR_PARAM_INT32 3
#define VR_PARAM_INT64 4
#define VR_PARAM_FLOAT32 5
#define VR_PARAM_FLOAT64 6
#define VR_PARAM_BOOL 7
#define VR_PARAM_POINT 8
#define VR_PARAM_GUID 9
#define VR_PARAM_MEMORY 10

#pragma pack(push, 1)

    /* A parameter's value at a time: 20 bytes. VR_PARAM_MEMORY points at a
     * block the plug-in frees: UTF-16 text with a terminating 0 unit, or a
     * copy of arbitrary bytes. */
    typedef struct VRParam
    {
        int32_t mType;
        union
        {
            int8_t mInt8;
            int16_t mInt16;
            int32_t mInt32;
            int64_t mInt64;
            float mFloat32;
            double mFloat64;
            uint8_t mBool;
            struct
            {
                double mX;
                double mY;
            } mPoint;
            VRPluginID mGuid;
            void* mMemory;
        } mValue;
    } VRParam;

    typedef struct VRSequenceBounds
    {
        int32_t mLeft;
        int32_t mTop;
        int32_t mRight;
        int32_t mBottom;
    } VRSequenceBounds;

#pragma pack(pop)

    /* Entry 14's callback: one property (key, value) of a node; a non-zero
     * answer stops the walk. */
    typedef int32_t (*VRNodePropertyCallback)(int32_t inContext, const char* inKey,
                                              const char* inValue);

    typedef struct VRVideoSegmentSuite
    {
        /* 0 to 2: the main, alternate and third cutlist of the timeline. */
        VRSuiteStatus (*AcquireMainSegmentsID)(int32_t inTimelineID, int32_t* outSegmentsID);
        VRSuiteStatus (*AcquireAlternateSegmentsID)(int32_t inTimelineID, int32_t* outSegmentsID);
        VRSuiteStatus (*AcquireThirdSegmentsID)(int32_t inTimelineID, int32_t* outSegmentsID);
        /* 3 */
        VRSuiteStatus (*ReleaseSegmentsID)(int32_t inSegmentsID);
        /* 4: the cutlist's identity. */
        VRSuiteStatus (*GetCutlistIdentity)(int32_t inSegmentsID, VRPluginID* outHash);
        /* 5 */
        VRSuiteStatus (*GetSegmentCount)(int32_t inSegmentsID, int32_t* outCount);
        /* 6: the segment at inIndex: its start, end and offset, and its hash. */
        VRSuiteStatus (*GetSegmentInfo)(int32_t inSegmentsID, int32_t inIndex, VRTicks* outStart,
                                        VRTicks* outEnd, VRTicks* outOffset, VRPluginID* outHash);
        /* 7: the node with the hash written as text. */
        VRSuiteStatus (*AcquireNodeIDByHash)(int32_t inSegmentsID, const char* inHash,
                                             int32_t* outNodeID);
        /* 8 */
        VRSuiteStatus (*ReleaseNodeID)(int32_t inNodeID);
        /* 9: type (into a VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE buffer), hash, flags. */
        VRSuiteStatus (*GetNodeInfo)(int32_t inNodeID, char* outType, VRPluginID* outHash,
                                     int32_t* outFlags);
        /* 10, 11: inputs (the offset may be null). */
        VRSuiteStatus (*GetInputCount)(int32_t inNodeID, int32_t* outCount);
        VRSuiteStatus (*AcquireInputNodeID)(int32_t inNodeID, int32_t inIndex, VRTicks* outOffset,
                                            int32_t* outInputNodeID);
        /* 12, 13: operators (effects applied to the node). */
        VRSuiteStatus (*GetOperatorCount)(int32_t inNodeID, int32_t* outCount);
        VRSuiteStatus (*AcquireOperatorNodeID)(int32_t inNodeID, int32_t inIndex,
                                               int32_t* outOperatorNodeID);
        /* 14: every property, in key order. */
        VRSuiteStatus (*IterateProperties)(int32_t inNodeID, VRNodePropertyCallback inCallback,
                                           int32_t inContext);
        /* 15: one property's value in a new block (untouched when absent). */
        VRSuiteStatus (*GetProperty)(int32_t inNodeID, const char* inKey, char** outValue);
        /* 16 to 18: keyframed parameters. */
        VRSuiteStatus (*GetParamCount)(int32_t inNodeID, int32_t* outCount);
        VRSuiteStatus (*GetParam)(int32_t inNodeID, int32_t inIndex, VRTicks inTime,
                                  VRParam* outParam);
        VRSuiteStatus (*FindKeyframe)(int32_t inNodeID, int32_t inIndex, VRTicks inTime,
                                      VRTicks* outKeyframeTime, int32_t* outInterpolation);
        /* 19: inTime mapped through the node's time transform. */
        VRSuiteStatus (*TransformTime)(int32_t inNodeID, VRTicks inTime, VRTicks* outTime);
        /* 20: the sequence's picture and rate. */
        VRSuiteStatus (*GetSequenceInfo)(int32_t inTimelineID, VRSequenceBounds* outBounds,
                                         int32_t* outPixelAspectNumerator,
                                         int32_t* outPixelAspectDenominator,
                                         VRTicks* outTicksPerFrame, int32_t* outFieldType);
        /* 21: the node tree at inTime, and the offset of its segment. */
        VRSuiteStatus (*AcquireNodeIDAtTime)(int32_t inSegmentsID, VRTicks inTime,
                                             int32_t* outNodeID, VRTicks* outOffset);
        /* 22 to 24: entries 0 to 2 with the cutlists asked for by inName (null
         * for none). */
        VRSuiteStatus (*AcquireMainSegmentsIDWithName)(int32_t inTimelineID, const char* inName,
                                                       int32_t* outSegmentsID);
        VRSuiteStatus (*AcquireAlternateSegmentsIDWithName)(int32_t inTimelineID,
                                                            const char* inName,
                                                            int32_t* outSegmentsID);
        VRSuiteStatus (*AcquireThirdSegmentsIDWithName)(int32_t inTimelineID, const char* inName,
                                                        int32_t* outSegmentsID);
    } VRVideoSegmentSuite;

#ifdef __cplusplus
}
#endif

#endif
