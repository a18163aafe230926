/*
 * Fills a plain-C segment suite table with static functions that share one state: a map from
 * handed-out segments IDs to cutlists and an ID counter, both guarded by one mutex. A timeline ID
 * is turned into a timeline object through the callback instance ID lookup. AcquireMain stores the
 * timeline's main cutlist under a new ID, and Count, Info and Release find that ID in the map, so
 * AcquireMain must come first. SequenceInfo reads straight from the timeline and its cutlist
 * provider and keeps nothing. RegisterIfAbsent builds the table once and registers it only when
 * acquiring a suite of that name and version fails.
 */
#pragma once

// A stand-in for the "Strata Video Segment Suite" with only what the sample
// exporter uses: the sequence's picture and rate (entry 20) and the main
// cutlist's segments (entries 0, 3, 5 and 6); every other entry is null.
// Registered under the real name and version only while that suite is
// absent; its IDs count up from 1 under one mutex.

#include "BrambleSupport/BrambleSupport.h"
#include "MF/RenderableCutlistProvider.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/SDKConversions.h"
#include "PluginSupport/TimelineSuiteObject.h"
#include "VRSuites/VideoSegmentSuite.h"

#include <map>
#include <mutex>

namespace vrtest
{

struct SegmentsDouble
{
    // Guards mCutlists and mLastID.
    static std::mutex& Mutex()
    {
        // A function-local static is built on first call, so every caller shares this one mutex
        // however the header is included.
        static std::mutex sMutex;
        return sMutex;
    }
    static std::map<std::int32_t, QRT::InterfaceRef<MF::IRenderableCutlist>>& Cutlists()
    {
        // Holding the reference here keeps each cutlist alive until Release erases its ID; the
        // shown functions touch the map only while Mutex() is held.
        static std::map<std::int32_t, QRT::InterfaceRef<MF::IRenderableCutlist>> sCutlists;
        return sCutlists;
    }
    static QRT::InterfaceRef<ML::ITimelineSuiteObject> Timeline(std::int32_t inID)
    {
        // Callers treat an empty result as an unknown timeline, whether the ID names nothing or
        // names an object without the timeline interface.
        return QRT::QueryRef<ML::ITimelineSuiteObject>(ML::GetRefFromCallbackInstanceID(inID));
    }
    static QRT::InterfaceRef<MF::IRenderableCutlist> Cutlist(std::int32_t inID)
    {
        // The reference is returned by value, so the caller keeps the cutlist after the lock drops
        // even if Release erases the entry meanwhile.
        std::lock_guard lock(Mutex());
        const auto found = Cutlists().find(inID);
        return found == Cutlists().end() ? QRT::InterfaceRef<MF::IRenderableCutlist>()
                                         : found->second;
    }

    static VRSuiteStatus AcquireMain(std::int32_t inTimelineID, std::int32_t* outID)
    {
        // Shared by every call and raised only under the mutex: the first ID is 1, and a released
        // ID is never handed out again.
        static std::int32_t sLastID = 0;
        const auto timeline = Timeline(inTimelineID);
        // Each step gives an empty reference when the one before failed, so an unknown timeline, a
        // missing provider or a missing main cutlist all end at the single check below.
        const auto provider = timeline ? timeline->GetCutlistProvider()
                                       : QRT::InterfaceRef<MF::IRenderableCutlistProvider>();
        const auto cutlist = provider ? provider->GetMainCutlist(timeline->GetCutlistName(), true)
                                      : QRT::InterfaceRef<MF::IRenderableCutlist>();
        // A null outID is checked only after the lookups; either failure answers
        // VR_SUITE_ERROR_BAD_PARAMETER and uses up no ID.
        if (!cutlist || !outID)
            return VR_SUITE_ERROR_BAD_PARAMETER;
        // The lock covers only the counter and the map, so the timeline lookups above run without
        // it.
        std::lock_guard lock(Mutex());
        *outID = ++sLastID;
        Cutlists()[*outID] = cutlist;
        return VR_SUITE_OK;
    }
    static VRSuiteStatus Release(std::int32_t inID)
    {
        std::lock_guard lock(Mutex());
        // erase answers 1 only for an ID still held, so a second release of one ID, or an ID never
        // handed out, answers VR_SUITE_ERROR_INVALID_ID.
        return Cutlists().erase(inID) == 1 ? VR_SUITE_OK : VR_SUITE_ERROR_INVALID_ID;
    }
    static VRSuiteStatus Count(std::int32_t inID, std::int32_t* outCount)
    {
        const auto cutlist = Cutlist(inID);
        // A null outCount gives the same VR_SUITE_ERROR_INVALID_ID as an unknown ID.
        if (!cutlist || !outCount)
            return VR_SUITE_ERROR_INVALID_ID;
        *outCount = static_cast<std::int32_t>(cutlist->GetSegmentCount());
        return VR_SUITE_OK;
    }
    static VRSuiteStatus Info(std::int32_t inID, std::int32_t inIndex, VRTicks* outStart,
                              VRTicks* outEnd, VRTicks* outOffset, VRPluginID* outHash)
    {
        const auto cutlist = Cutlist(inID);
        // These locals take GetSegment's answers; no output is written unless every check and the
        // call succeed.
        mvxmediatypes::TickTime start, end, offset;
        QRT::Guid hash;
        // A negative index is refused before the cast to size_t, where -1 would become a huge
        // index; every failure here answers VR_SUITE_ERROR_INVALID_ID.
        if (!cutlist || inIndex < 0 || !outStart || !outEnd || !outOffset || !outHash ||
            QRT::Failed(
                cutlist->GetSegment(static_cast<std::size_t>(inIndex), start, end, offset, hash)))
            return VR_SUITE_ERROR_INVALID_ID;
        *outStart = start.GetTicks();
        *outEnd = end.GetTicks();
        *outOffset = offset.GetTicks();
        return VR_SUITE_OK;
    }
    static VRSuiteStatus SequenceInfo(std::int32_t inTimelineID, VRSequenceBounds* outBounds,
                                      std::int32_t* outNumerator, std::int32_t* outDenominator,
                                      VRTicks* outTicksPerFrame, std::int32_t* outFieldType)
    {
        const auto timeline = Timeline(inTimelineID);
        // Empty when the timeline is unknown or its cutlist provider lacks the properties
        // interface.
        const auto picture = timeline
                                 ? QRT::QueryRef<MF::IRenderableCutlistProviderProperties>(
                                       timeline->GetCutlistProvider())
                                 : QRT::InterfaceRef<MF::IRenderableCutlistProviderProperties>();
        if (!picture)
            return VR_SUITE_ERROR_BAD_PARAMETER;
        // Bounds go straight into the record's four fields; the pixel aspect ratio is split into
        // numerator and denominator below.
        picture->GetBounds(outBounds->mLeft, outBounds->mTop, outBounds->mRight,
                           outBounds->mBottom);
        *outNumerator = static_cast<std::int32_t>(picture->GetPixelAspectRatio().GetNumerator());
        *outDenominator =
            static_cast<std::int32_t>(picture->GetPixelAspectRatio().GetDenominator());
        *outTicksPerFrame = timeline->GetFrameRate().GetTicksPerFrame();
        *outFieldType = ML::BEToSDKFieldType(picture->GetFieldType());
        return VR_SUITE_OK;
    }

    // Registers the double unless the real suite is there.
    static void RegisterIfAbsent()
    {
        // Built once by the lambda on first call; value-initialisation leaves every entry not set
        // below null, and the static table outlives the registration that points at it.
        static VRVideoSegmentSuite sSuite = []
        {
            VRVideoSegmentSuite suite{};
            suite.AcquireMainSegmentsID = &AcquireMain;
            suite.ReleaseSegmentsID = &Release;
            suite.GetSegmentCount = &Count;
            suite.GetSegmentInfo = &Info;
            suite.GetSequenceInfo = &SequenceInfo;
            return suite;
        }();
        // A successful acquire means a suite is already registered under this name and version; it
        // is released at once to balance the acquire, and the table is not registered.
        if (BrambleSupport_AcquireSuite(VR_VIDEO_SEGMENT_SUITE_NAME,
                                        VR_VIDEO_SEGMENT_SUITE_VERSION))
            BrambleSupport_ReleaseSuite(VR_VIDEO_SEGMENT_SUITE_NAME,
                                        VR_VIDEO_SEGMENT_SUITE_VERSION);
        else
            BrambleSupport::RegisterSuite(VR_VIDEO_SEGMENT_SUITE_NAME,
                                          VR_VIDEO_SEGMENT_SUITE_VERSION, &sSuite);
    }
};

} // namespace vrtest
