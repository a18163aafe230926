/*
 * Segment Inspector: a sample plug-in in plain C11 that walks the main
 * cutlist of a timeline through the video segment suite and writes it as an
 * indented tree:
 *
 *   cutlist {hash}, N segments
 *   segment I: start S, end E, offset O, hash {hash}
 *     node TYPE {hash} flags 0x0000005C
 *       property KEY=VALUE
 *       params N
 *         param I: type T value V
 *       input I at OFFSET:
 *         node ...
 *       operator I:
 *         node ...
 *
 * Times are ticks. Parameters are read at the segment's start in each
 * node's own time: an input's time is its parent's time less the input's
 * offset, mapped through the parent's time transform; operators are read at
 * their clip's time. Blocks the suite hands out are freed through the
 * memory suite and every ID is released before the entry returns.
 *
 * Threads: one run touches only its own state (the property callback finds
 * its writer through a thread-local pointer), so runs on several threads do
 * not meet.
 */

#include "BrambleSupport/OvMemory.h"
#include "SamplePluginEntry.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

typedef struct Inspector
{
    const VRVideoSegmentSuite* mSegments;
    const BrambleMemorySuite* mMemory;
    FILE* mOut;
    /* The first failing status (0 while all goes well) and where it came from. */
    VRSuiteStatus mStatus;
    const char* mFailedCall;
    /* The indentation of the properties being written. */
    int mDepth;
} Inspector;

static _Thread_local Inspector* sCurrent;

/* Records the first failure; answers whether inStatus is success. */
static int Check(Inspector* ioInspector, VRSuiteStatus inStatus, const char* inCall)
{
    if (inStatus == VR_SUITE_OK)
        return 1;
    if (ioInspector->mStatus == VR_SUITE_OK)
    {
        ioInspector->mStatus = inStatus;
        ioInspector->mFailedCall = inCall;
    }
    return 0;
}

static void Indent(const Inspector* inInspector, int inDepth)
{
    for (int i = 0; i < inDepth; ++i)
        fputs("  ", inInspector->mOut);
}

/* inID as "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case. */
static void FormatID(const VRPluginID* inID, char outText[39])
{
    snprintf(outText, 39,
             "{%08" PRIx32 "-%04" PRIx16 "-%04" PRIx16 "-%02x%02x-%02x%02x%02x%02x%02x%02x}",
             inID->mData1, inID->mData2, inID->mData3, inID->mData4[0], inID->mData4[1],
             inID->mData4[2], inID->mData4[3], inID->mData4[4], inID->mData4[5], inID->mData4[6],
             inID->mData4[7]);
}

static void WriteID(FILE* inOut, const VRPluginID* inID)
{
    char text[39];
    FormatID(inID, text);
    fputs(text, inOut);
}

static int32_t WriteProperty(int32_t inContext, const char* inKey, const char* inValue)
{
    (void)inContext;
    Inspector* inspector = sCurrent;
    Indent(inspector, inspector->mDepth);
    fprintf(inspector->mOut, "property %s=", inKey);
    /* One line per property: line feeds and backslashes are escaped. */
    for (const char* c = inValue; *c != '\0'; ++c)
    {
        if (*c == '\n')
            fputs("\\n", inspector->mOut);
        else if (*c == '\\')
            fputs("\\\\", inspector->mOut);
        else
            fputc(*c, inspector->mOut);
    }
    fputc('\n', inspector->mOut);
    return 0;
}

static void WriteParam(Inspector* ioInspector, const VRParam* inParam)
{
    FILE* out = ioInspector->mOut;
    fprintf(out, "type %" PRId32 " value ", inParam->mType);
    switch (inParam->mType)
    {
    case VR_PARAM_INT8:
        fprintf(out, "%d", (int)inParam->mValue.mInt8);
        break;
    case VR_PARAM_INT16:
        fprintf(out, "%d", (int)inParam->mValue.mInt16);
        break;
    case VR_PARAM_INT32:
        fprintf(out, "%" PRId32, inParam->mValue.mInt32);
        break;
    case VR_PARAM_INT64:
        fprintf(out, "%" PRId64, inParam->mValue.mInt64);
        break;
    case VR_PARAM_FLOAT32:
        fprintf(out, "%g", (double)inParam->mValue.mFloat32);
        break;
    case VR_PARAM_FLOAT64:
        fprintf(out, "%g", inParam->mValue.mFloat64);
        break;
    case VR_PARAM_BOOL:
        fprintf(out, "%d", (int)inParam->mValue.mBool);
        break;
    case VR_PARAM_POINT:
        fprintf(out, "(%g, %g)", inParam->mValue.mPoint.mX, inParam->mValue.mPoint.mY);
        break;
    case VR_PARAM_GUID:
    {
        const VRPluginID id = inParam->mValue.mGuid;
        WriteID(out, &id);
        break;
    }
    case VR_PARAM_MEMORY:
    {
        OvPtr block = (OvPtr)inParam->mValue.mMemory;
        fprintf(out, "%" PRId64 " bytes", ioInspector->mMemory->GetPtrSize(block));
        ioInspector->mMemory->DisposePtr(block);
        break;
    }
    default:
        fputs("unknown", out);
        break;
    }
}

static void WriteParams(Inspector* ioInspector, int32_t inNodeID, VRTicks inTime, int inDepth)
{
    const VRVideoSegmentSuite* suite = ioInspector->mSegments;
    int32_t count = 0;
    if (!Check(ioInspector, suite->GetParamCount(inNodeID, &count), "GetParamCount"))
        return;
    Indent(ioInspector, inDepth);
    fprintf(ioInspector->mOut, "params %" PRId32 "\n", count);
    for (int32_t i = 0; i < count; ++i)
    {
        VRParam param;
        if (!Check(ioInspector, suite->GetParam(inNodeID, i, inTime, &param), "GetParam"))
            return;
        Indent(ioInspector, inDepth + 1);
        fprintf(ioInspector->mOut, "param %" PRId32 ": ", i);
        WriteParam(ioInspector, &param);
        fputc('\n', ioInspector->mOut);
    }
}

static void WriteNode(Inspector* ioInspector, int32_t inNodeID, VRTicks inTime, int inDepth)
{
    const VRVideoSegmentSuite* suite = ioInspector->mSegments;
    FILE* out = ioInspector->mOut;
    char type[VR_VIDEO_SEGMENT_TYPE_BUFFER_SIZE];
    VRPluginID hash;
    int32_t flags = 0;
    Indent(ioInspector, inDepth);
    if (inNodeID == 0)
    {
        fputs("node (empty)\n", out);
        return;
    }
    if (!Check(ioInspector, suite->GetNodeInfo(inNodeID, type, &hash, &flags), "GetNodeInfo"))
        return;
    fprintf(out, "node %s ", type);
    WriteID(out, &hash);
    fprintf(out, " flags 0x%08" PRIX32 "\n", (uint32_t)flags);

    ioInspector->mDepth = inDepth + 1;
    Check(ioInspector, suite->IterateProperties(inNodeID, &WriteProperty, 0), "IterateProperties");
    WriteParams(ioInspector, inNodeID, inTime, inDepth + 1);

    int32_t inputs = 0;
    Check(ioInspector, suite->GetInputCount(inNodeID, &inputs), "GetInputCount");
    for (int32_t i = 0; i < inputs; ++i)
    {
        VRTicks offset = 0;
        VRTicks inputTime = 0;
        int32_t input = 0;
        if (!Check(ioInspector, suite->AcquireInputNodeID(inNodeID, i, &offset, &input),
                   "AcquireInputNodeID"))
            continue;
        Check(ioInspector, suite->TransformTime(inNodeID, inTime - offset, &inputTime),
              "TransformTime");
        Indent(ioInspector, inDepth + 1);
        fprintf(out, "input %" PRId32 " at %" PRId64 ":\n", i, offset);
        WriteNode(ioInspector, input, inputTime, inDepth + 2);
        if (input != 0)
            Check(ioInspector, suite->ReleaseNodeID(input), "ReleaseNodeID");
    }

    int32_t operators = 0;
    Check(ioInspector, suite->GetOperatorCount(inNodeID, &operators), "GetOperatorCount");
    for (int32_t i = 0; i < operators; ++i)
    {
        int32_t op = 0;
        if (!Check(ioInspector, suite->AcquireOperatorNodeID(inNodeID, i, &op),
                   "AcquireOperatorNodeID"))
            continue;
        Indent(ioInspector, inDepth + 1);
        fprintf(out, "operator %" PRId32 ":\n", i);
        WriteNode(ioInspector, op, inTime, inDepth + 2);
        Check(ioInspector, suite->ReleaseNodeID(op), "ReleaseNodeID");
    }
}

static void WriteCutlist(Inspector* ioInspector, int32_t inSegmentsID)
{
    const VRVideoSegmentSuite* suite = ioInspector->mSegments;
    FILE* out = ioInspector->mOut;
    VRPluginID identity;
    int32_t count = 0;
    if (!Check(ioInspector, suite->GetCutlistIdentity(inSegmentsID, &identity),
               "GetCutlistIdentity") ||
        !Check(ioInspector, suite->GetSegmentCount(inSegmentsID, &count), "GetSegmentCount"))
        return;
    fputs("cutlist ", out);
    WriteID(out, &identity);
    fprintf(out, ", %" PRId32 " segments\n", count);
    for (int32_t i = 0; i < count; ++i)
    {
        VRTicks start = 0, end = 0, offset = 0;
        VRPluginID hash;
        char hashText[39];
        int32_t node = 0;
        if (!Check(ioInspector,
                   suite->GetSegmentInfo(inSegmentsID, i, &start, &end, &offset, &hash),
                   "GetSegmentInfo"))
            continue;
        fprintf(out,
                "segment %" PRId32 ": start %" PRId64 ", end %" PRId64 ", offset %" PRId64
                ", hash ",
                i, start, end, offset);
        WriteID(out, &hash);
        fputc('\n', out);
        FormatID(&hash, hashText);
        if (!Check(ioInspector, suite->AcquireNodeIDByHash(inSegmentsID, hashText, &node),
                   "AcquireNodeIDByHash"))
            continue;
        /* The tree's own time at the segment's start is the segment's offset. */
        WriteNode(ioInspector, node, offset, 1);
        Check(ioInspector, suite->ReleaseNodeID(node), "ReleaseNodeID");
    }
}

__attribute__((visibility("default"))) int32_t
VRSamplePluginRun(const BrambleBasicSuite* inSuites, int32_t inTimelineID, const char* inOutputPath)
{
    if (inSuites == NULL || inOutputPath == NULL)
    {
        fputs("segment-inspector: no suites or no output path\n", stderr);
        return 1;
    }
    Inspector inspector;
    memset(&inspector, 0, sizeof(inspector));
    inspector.mSegments = (const VRVideoSegmentSuite*)inSuites->AcquireSuite(
        VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
    inspector.mMemory = (const BrambleMemorySuite*)inSuites->AcquireSuite(
        BRAMBLE_MEMORY_SUITE_NAME, BRAMBLE_MEMORY_SUITE_VERSION);
    int32_t result = 1;
    int32_t segments = 0;
    const int toStdout = strcmp(inOutputPath, "-") == 0;
    if (inspector.mSegments == NULL || inspector.mMemory == NULL)
        fputs("segment-inspector: the video segment or memory suite is missing\n", stderr);
    else if ((inspector.mOut = toStdout ? stdout : fopen(inOutputPath, "w")) == NULL)
        fprintf(stderr, "segment-inspector: cannot write %s\n", inOutputPath);
    else
    {
        sCurrent = &inspector;
        if (Check(&inspector, inspector.mSegments->AcquireMainSegmentsID(inTimelineID, &segments),
                  "AcquireMainSegmentsID"))
        {
            WriteCutlist(&inspector, segments);
            Check(&inspector, inspector.mSegments->ReleaseSegmentsID(segments),
                  "ReleaseSegmentsID");
        }
        sCurrent = NULL;
        const int written = toStdout ? fflush(stdout) == 0 : fclose(inspector.mOut) == 0;
        if (inspector.mStatus != VR_SUITE_OK)
            fprintf(stderr, "segment-inspector: %s answered 0x%08" PRIX32 "\n",
                    inspector.mFailedCall, (uint32_t)inspector.mStatus);
        else if (!written)
            fprintf(stderr, "segment-inspector: cannot write %s\n", inOutputPath);
        else
            result = 0;
    }
    if (inspector.mSegments != NULL)
        inSuites->ReleaseSuite(VR_VIDEO_SEGMENT_SUITE_NAME, VR_VIDEO_SEGMENT_SUITE_VERSION);
    if (inspector.mMemory != NULL)
        inSuites->ReleaseSuite(BRAMBLE_MEMORY_SUITE_NAME, BRAMBLE_MEMORY_SUITE_VERSION);
    return result;
}
