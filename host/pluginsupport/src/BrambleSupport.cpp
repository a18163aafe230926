/*
 * Keeps a per-process registry of function tables (suites) keyed by name and version, which
 * plug-ins fetch through the C entry points at the end of the file. Initialize and Shutdown are
 * reference-counted. The first Initialize registers the memory suite, further suites can be
 * registered only while the count is above zero, and the Shutdown that brings the count back to
 * zero drops every entry. Each entry counts its acquisitions: BrambleSupport_AcquireSuite raises
 * the count and hands out the table, and BrambleSupport_ReleaseSuite lowers it and refuses when it
 * is already zero. All state sits behind one mutex.
 */
#include "BrambleSupport/BrambleSupport.h"

#include "BrambleSupport/OvMemory.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace BrambleSupport
{
namespace
{

struct SuiteEntry
{
    const void* mTable = nullptr;
    // Outstanding acquisitions of this exact name and version; it cannot go below zero because a
    // release at zero is refused.
    std::uint32_t mAcquired = 0;
};

using SuiteKey = std::pair<std::string, std::int32_t>;

// The library's state: one per process, created on first use.
struct Registry
{
    // Guards mInitializeCount, mSuites and mOrder.
    std::mutex mMutex;
    // Initialize calls minus Shutdown calls. For example, two Initialize calls then one Shutdown
    // leave 1 and every suite in place, the second Shutdown clears them, and a third returns
    // kResult_SuiteSupportNotInitialized.
    std::int32_t mInitializeCount = 0;
    std::map<SuiteKey, SuiteEntry> mSuites;
    // The keys of mSuites in registration order.
    std::vector<SuiteKey> mOrder;
};

Registry& GetRegistry()
{
    // A function-local static, so it is built on the first call and its construction is
    // thread-safe.
    static Registry sRegistry;
    return sRegistry;
}

bool IsValidName(const char* inName)
{
    return inName != nullptr && inName[0] != '\0';
}

bool IsValidSuite(const char* inName, std::int32_t inVersion)
{
    // Null and empty names are rejected, as are version 0 and negative versions.
    return IsValidName(inName) && inVersion >= 1;
}

} // namespace

QRT::Result Initialize()
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mMutex);
    // Each session starts with the library's own memory suite, through which
    // a plug-in frees the blocks that other suites hand it.
    if (registry.mInitializeCount++ == 0)
    {
        SuiteKey key(BRAMBLE_MEMORY_SUITE_NAME, BRAMBLE_MEMORY_SUITE_VERSION);
        if (registry.mSuites.try_emplace(key, SuiteEntry{BrambleSupport_GetMemorySuite(), 0})
                .second)
            registry.mOrder.push_back(std::move(key));
    }
    return QRT::kResult_Success;
}

QRT::Result Shutdown()
{
    Registry& registry = GetRegistry();
    // The withdrawn entries hold nothing that needs releasing outside the
    // lock: tables belong to whoever registered them.
    std::lock_guard lock(registry.mMutex);
    if (registry.mInitializeCount == 0)
        return kResult_SuiteSupportNotInitialized;
    if (--registry.mInitializeCount == 0)
    {
        // Entries are dropped whatever their acquire counts, so a later release of an earlier
        // acquisition finds no entry and gets kResult_SuiteNotAcquired unless the suite is
        // registered again.
        registry.mSuites.clear();
        registry.mOrder.clear();
    }
    return QRT::kResult_Success;
}

std::int32_t GetInitializeCount()
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mMutex);
    return registry.mInitializeCount;
}

QRT::Result RegisterSuite(const char* inName, std::int32_t inVersion, const void* inTable)
{
    if (!IsValidSuite(inName, inVersion) || inTable == nullptr)
        return kResult_BadSuiteArgument;
    SuiteKey key(inName, inVersion);
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mMutex);
    if (registry.mInitializeCount == 0)
        return kResult_SuiteSupportNotInitialized;
    // The same name with another version is a separate key, so several versions of one suite can
    // sit side by side; only an exact repeat fails.
    if (!registry.mSuites.try_emplace(key, SuiteEntry{inTable, 0}).second)
        return kResult_SuiteAlreadyRegistered;
    registry.mOrder.push_back(std::move(key));
    return QRT::kResult_Success;
}

std::vector<std::pair<std::string, std::int32_t>> GetRegisteredSuites()
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mMutex);
    // Returns a copy made under the lock, in registration order rather than the map's sorted key
    // order.
    return registry.mOrder;
}

std::size_t GetSuiteCount()
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mMutex);
    return registry.mSuites.size();
}

std::uint32_t GetSuiteAcquireCount(const char* inName, std::int32_t inVersion)
{
    if (!IsValidSuite(inName, inVersion))
        return 0;
    const SuiteKey key(inName, inVersion);
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mMutex);
    const auto found = registry.mSuites.find(key);
    return found == registry.mSuites.end() ? 0 : found->second.mAcquired;
}

} // namespace BrambleSupport

extern "C" const void* BrambleSupport_AcquireSuite(const char* inName, int32_t inVersion)
{
    using namespace BrambleSupport;
    // Called from plug-in code: nothing may escape as an exception.
    try
    {
        if (!IsValidSuite(inName, inVersion))
            return nullptr;
        const SuiteKey key(inName, inVersion);
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mMutex);
        const auto found = registry.mSuites.find(key);
        if (found == registry.mSuites.end())
            return nullptr;
        // Counted under the same lock as the lookup, so concurrent acquires and releases of one
        // suite never miss an update.
        ++found->second.mAcquired;
        return found->second.mTable;
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" int32_t BrambleSupport_ReleaseSuite(const char* inName, int32_t inVersion)
{
    using namespace BrambleSupport;
    try
    {
        if (!IsValidSuite(inName, inVersion))
            return kResult_BadSuiteArgument;
        const SuiteKey key(inName, inVersion);
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mMutex);
        const auto found = registry.mSuites.find(key);
        if (found == registry.mSuites.end() || found->second.mAcquired == 0)
            return kResult_SuiteNotAcquired;
        --found->second.mAcquired;
        return QRT::kResult_Success;
    }
    catch (...)
    {
        // Only the key's string can fail to be made: the suite was not found.
        return kResult_SuiteNotAcquired;
    }
}

extern "C" const BrambleBasicSuite* BrambleSupport_GetBasicSuite(void)
{
    // Function pointers to the two C entry points, so a plug-in given only this table can acquire
    // every other registered suite, including the memory suite.
    static const BrambleBasicSuite sBasicSuite = {&BrambleSupport_AcquireSuite,
                                                  &BrambleSupport_ReleaseSuite};
    return &sBasicSuite;
}
