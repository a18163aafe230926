#include "suites/StrongPluginIDMap.h"

#include <atomic>
#include <limits>
#include <utility>

namespace ML
{

std::int32_t StrongPluginIDMap::AddReference(const QRT::InterfaceRef<QRT::QRTUnknown>& inObject)
{
    if (!inObject)
        return 0;
    QRT::CriticalSectionLock lock(mLock, "StrongPluginIDMap::AddReference");
    // An exhausted ID space refuses rather than reuse an ID a plug-in may
    // still hold.
    if (mLastID == std::numeric_limits<std::int32_t>::max())
        return 0;
    const std::int32_t id = ++mLastID;
    mEntries.emplace(id, inObject);
    return id;
}

QRT::InterfaceRef<QRT::QRTUnknown> StrongPluginIDMap::FindReference(std::int32_t inID) const
{
    QRT::CriticalSectionLock lock(mLock, "StrongPluginIDMap::FindReference");
    const auto found = mEntries.find(inID);
    return found == mEntries.end() ? QRT::InterfaceRef<QRT::QRTUnknown>() : found->second;
}

bool StrongPluginIDMap::ReleaseReference(std::int32_t inID)
{
    QRT::InterfaceRef<QRT::QRTUnknown> released;
    {
        QRT::CriticalSectionLock lock(mLock, "StrongPluginIDMap::ReleaseReference");
        const auto found = mEntries.find(inID);
        if (found == mEntries.end())
            return false;
        released = std::move(found->second);
        mEntries.erase(found);
    }
    // The object may be destroyed here, outside the lock: its destructor
    // may release further objects (a cutlist its nodes).
    released.Reset();
    return true;
}

std::size_t StrongPluginIDMap::GetSize() const
{
    QRT::CriticalSectionLock lock(mLock, "StrongPluginIDMap::GetSize");
    return mEntries.size();
}

namespace
{

// Written only under the module lock (start-up, last shutdown); read by the
// suites, which run only while the module is up.
std::atomic<StrongPluginIDMap*> sSuiteIDMaps[2];

std::atomic<StrongPluginIDMap*>& Slot(SuiteIDMapKind inKind)
{
    return sSuiteIDMaps[inKind == SuiteIDMapKind::kVideoSegment ? 0 : 1];
}

} // namespace

void CreateSuiteIDMap(SuiteIDMapKind inKind)
{
    if (Slot(inKind).load() == nullptr)
        Slot(inKind).store(new StrongPluginIDMap());
}

void DestroySuiteIDMap(SuiteIDMapKind inKind)
{
    // The map's destructor drops every reference a plug-in did not release.
    delete Slot(inKind).exchange(nullptr);
}

StrongPluginIDMap* GetSuiteIDMap(SuiteIDMapKind inKind)
{
    return Slot(inKind).load(std::memory_order_acquire);
}

} // namespace ML
