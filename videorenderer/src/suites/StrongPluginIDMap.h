#pragma once

// StrongPluginIDMap: the 32-bit IDs through which a suite hands module
// objects to plug-ins. An ID holds one reference to its object until the
// plug-in releases it, so the object lives at least that long. IDs start at
// 1, only grow and are never reused; 0 is never an ID.
//
// One map per suite: the video segment suite's and the accelerated render
// invocation suite's, created by the module's first Initialize and destroyed
// (with every reference still held) by its last Shutdown. Every operation
// may be called from any thread; one lock guards the entries and the last
// ID, and no object is released or called while it is held.

#include "QRT/CriticalSection.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace ML
{

class StrongPluginIDMap
{
public:
    StrongPluginIDMap() = default;
    StrongPluginIDMap(const StrongPluginIDMap&) = delete;
    StrongPluginIDMap& operator=(const StrongPluginIDMap&) = delete;

    // A new ID holding one reference to inObject; 0 (nothing stored) for an
    // empty reference.
    std::int32_t AddReference(const QRT::InterfaceRef<QRT::QRTUnknown>& inObject);

    // A new reference to the object of inID; empty for an ID that is not in
    // the map.
    QRT::InterfaceRef<QRT::QRTUnknown> FindReference(std::int32_t inID) const;

    // Forgets inID and drops its reference (after the lock is left). False
    // when inID was not in the map.
    bool ReleaseReference(std::int32_t inID);

    // The number of IDs held.
    std::size_t GetSize() const;

private:
    // Guards mEntries and mLastID.
    mutable QRT::CriticalSection mLock;
    std::map<std::int32_t, QRT::InterfaceRef<QRT::QRTUnknown>> mEntries;
    std::int32_t mLastID = 0;
};

// The module-wide maps.
enum class SuiteIDMapKind
{
    kVideoSegment,
    kAcceleratedRenderInvocation,
};

// Makes the map of inKind (replacing nothing: a map that exists stays).
// Called by start-up under the module lock.
void CreateSuiteIDMap(SuiteIDMapKind inKind);

// Destroys the map of inKind and drops every reference it still holds.
// Called by the last shutdown under the module lock; a missing map is
// ignored.
void DestroySuiteIDMap(SuiteIDMapKind inKind);

// The map of inKind; null while the module is down. The suites call it from
// any thread while the module is up.
StrongPluginIDMap* GetSuiteIDMap(SuiteIDMapKind inKind);

} // namespace ML
