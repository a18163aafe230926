#ifndef VR_SAMPLE_PLUGIN_ENTRY_H
#define VR_SAMPLE_PLUGIN_ENTRY_H

/*
 * The entry point of the sample plug-ins that use the renderer's suites
 * (`vrender plugin-run PLUGIN TIMELINE` and the tests load them). A host
 * opens the library, looks up VR_SAMPLE_PLUGIN_ENTRY_NAME and calls it once
 * per run with the process's basic suite, the callback instance ID of a
 * timeline object (the sequence the plug-in works on) and the path the
 * plug-in writes its result to ("-" for standard output).
 *
 * Frame handles the plug-in receives are disposed through the host's frame
 * suite (PLUGIN_FRAME_SUITE_NAME in PluginSupport/PluginSuites.h), which the
 * host publishes before the call (ML::PublishPluginFrameSuite).
 *
 * The answer is 0 on success; anything else is a failure whose reason the
 * plug-in has written to standard error. A plug-in releases every suite it
 * acquired before it returns.
 */

#include "BrambleSupport/BrambleSuites.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define VR_SAMPLE_PLUGIN_ENTRY_NAME "VRSamplePluginRun"

    typedef int32_t (*VRSamplePluginRunFunc)(const BrambleBasicSuite* inSuites,
                                             int32_t inTimelineID, const char* inOutputPath);

/* Plug-ins that work on the clips of the sequence rather than on the
 * sequence as a whole export VR_SAMPLE_CLIP_PLUGIN_ENTRY_NAME instead (a host
 * looks for it first). It is also handed the sequence's clips: one record per
 * item of its video tracks, bottom track first, in time order within a track,
 * with the callback instance IDs of the clip and of its stream object. The
 * records and IDs stay valid during the call. */
#define VR_SAMPLE_CLIP_PLUGIN_ENTRY_NAME "VRSampleClipPluginRun"

    typedef struct VRSampleClip
    {
        int32_t mClipID;
        int32_t mStreamID;
        int32_t mTrack;
        int64_t mStart; /* sequence time in ticks */
        int64_t mEnd;
    } VRSampleClip;

    typedef int32_t (*VRSampleClipPluginRunFunc)(const BrambleBasicSuite* inSuites,
                                                 int32_t inTimelineID, const VRSampleClip* inClips,
                                                 int32_t inClipCount, const char* inOutputPath);

/* Older-style plug-ins that reach the renderer through the host's legacy
 * table (PluginSupport/PluginSuites.h) rather than through named suites
 * export VR_SAMPLE_LEGACY_PLUGIN_ENTRY_NAME (a host looks for it before the
 * other two). They are handed the function that gives the table, the
 * timeline ID and the clips as above. */
#define VR_SAMPLE_LEGACY_PLUGIN_ENTRY_NAME "VRSampleLegacyPluginRun"

    struct PluginSuites;
    typedef int32_t (*VRSampleLegacyPluginRunFunc)(const struct PluginSuites* (*inGetSuites)(void),
                                                   int32_t inTimelineID,
                                                   const VRSampleClip* inClips, int32_t inClipCount,
                                                   const char* inOutputPath);

#ifdef __cplusplus
}
#endif

#endif
