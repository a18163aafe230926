#include "PluginSupport/CallbackInstanceID.h"

#include "QRT/WeakReference.h"

#include <mutex>
#include <unordered_map>

namespace ML
{
namespace
{

struct InstanceIDMap
{
    // Guards mEntries and mLastID.
    std::mutex mMutex;
    std::unordered_map<std::int32_t, QRT::WeakReference<QRT::QRTUnknown>> mEntries;
    std::int32_t mLastID = 0;
};

InstanceIDMap& GetMap()
{
    // Never destroyed: IDs are removed by objects that may outlive the
    // library's statics.
    static auto* sMap = new InstanceIDMap();
    return *sMap;
}

} // namespace

std::int32_t CreateUniqueCallbackInstanceID(const QRT::InterfaceRef<QRT::QRTUnknown>& inObject)
{
    if (!inObject || !QRT::QueryRef<QRT::IWeakReferenceCapable>(inObject))
        return 0;
    QRT::WeakReference<QRT::QRTUnknown> weak(inObject);
    InstanceIDMap& map = GetMap();
    std::lock_guard lock(map.mMutex);
    const std::int32_t id = ++map.mLastID;
    map.mEntries.emplace(id, std::move(weak));
    return id;
}

QRT::InterfaceRef<QRT::QRTUnknown> GetRefFromCallbackInstanceID(std::int32_t inID)
{
    QRT::WeakReference<QRT::QRTUnknown> weak;
    {
        InstanceIDMap& map = GetMap();
        std::lock_guard lock(map.mMutex);
        const auto found = map.mEntries.find(inID);
        if (found == map.mEntries.end())
            return {};
        weak = found->second;
    }
    // Locked outside the mutex: the strong reference may be the last one
    // to go at the caller, whose destructor removes its ID.
    return weak.Lock();
}

void RemoveIDFromInstanceIDMap(std::int32_t inID)
{
    QRT::WeakReference<QRT::QRTUnknown> removed;
    InstanceIDMap& map = GetMap();
    std::lock_guard lock(map.mMutex);
    const auto found = map.mEntries.find(inID);
    if (found == map.mEntries.end())
        return;
    removed = std::move(found->second);
    map.mEntries.erase(found);
}

std::size_t GetCallbackInstanceIDCount()
{
    InstanceIDMap& map = GetMap();
    std::lock_guard lock(map.mMutex);
    return map.mEntries.size();
}

} // namespace ML
