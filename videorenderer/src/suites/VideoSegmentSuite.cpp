/*
 * Builds the video segment suite's table from VideoSegmentSuiteEntries. It then registers the
 * table after making sure the suite's ID map exists.
 */
#include "suites/VideoSegmentSuite.h"

#include "module/ModuleInternals.h"
#include "suites/StrongPluginIDMap.h"
#include "suites/VideoSegmentSuiteEntries.h"

namespace ML
{

const VRVideoSegmentSuite& GetVideoSegmentSuite()
{
    using namespace VideoSegmentSuiteEntries;
    // A slot's position is the entry number plug-ins call by, so the order must stay as it is.
    static const VRVideoSegmentSuite sSuite = {
        &AcquireMainSegmentsID,
        &AcquireAlternateSegmentsID,
        &AcquireThirdSegmentsID,
        &ReleaseSegmentsID,
        &GetCutlistIdentity,
        &GetSegmentCount,
        &GetSegmentInfo,
        &AcquireNodeIDByHash,
        &ReleaseNodeID,
        &GetNodeInfo,
        &GetInputCount,
        &AcquireInputNodeID,
        &GetOperatorCount,
        &AcquireOperatorNodeID,
        &IterateProperties,
        &GetProperty,
        &GetParamCount,
        &GetParam,
        &FindKeyframe,
        &TransformTime,
        &GetSequenceInfo,
        &AcquireNodeIDAtTime,
        &AcquireMainSegmentsIDWithName,
        &AcquireAlternateSegmentsIDWithName,
        &AcquireThirdSegmentsIDWithName,
    };
    return sSuite;
}

void RegisterVideoSegmentSuite()
{
    // The map is created before the suite is registered, so no plug-in can call an entry that
    // finds no map. An existing map is kept, so repeated registration loses no IDs.
    CreateSuiteIDMap(SuiteIDMapKind::kVideoSegment);
    // The one table is registered under versions 2, 3, 4 and 5.
    ModuleInternals::RegisterSuiteFamily(VR_VIDEO_SEGMENT_SUITE_NAME, {2, 3, 4, 5},
                                         &GetVideoSegmentSuite());
}

} // namespace ML
