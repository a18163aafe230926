#pragma once

// Callback instance IDs: 32-bit names of host objects that plug-ins pass
// back to the host (the timeline of a sequence record, the module of a
// parameter record).
//
// The map holds objects weakly: an ID never keeps its object alive, and a
// lookup answers the object only while it lives. IDs start at 1 and are
// never reused within a process (0 is never an ID). The map is guarded by
// one mutex; every function may be called from any thread.

#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"

#include <cstddef>
#include <cstdint>

namespace ML
{

// A new ID for inObject; 0 for an empty object or one that cannot be held
// weakly (QRT::IWeakReferenceCapable).
std::int32_t CreateUniqueCallbackInstanceID(const QRT::InterfaceRef<QRT::QRTUnknown>& inObject);

// The object named by inID; empty for an unknown, removed or dead one.
QRT::InterfaceRef<QRT::QRTUnknown> GetRefFromCallbackInstanceID(std::int32_t inID);

// Forgets inID; an unknown ID is ignored.
void RemoveIDFromInstanceIDMap(std::int32_t inID);

// The number of IDs in the map (diagnostics and tests).
std::size_t GetCallbackInstanceIDCount();

} // namespace ML
