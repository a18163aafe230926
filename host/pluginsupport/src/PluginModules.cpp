/*
 * Keeps a process-wide registry of plug-in module factories, each paired with a type GUID, and of
 * the modules they have accepted, and loads shared libraries into it. LoadPluginModule opens one
 * library and offers it to the registered factories in registration order until one builds a
 * module. LoadPluginModules does that for every .so file of each folder, in name order. Factories
 * must be registered before any load, since a load with none registered fails at once.
 * UnloadPluginModules empties both lists, releasing the modules before the factories.
 */
#include "PluginSupport/PluginModules.h"

#include "mvxcore/debug/Contract.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

namespace ML
{
namespace
{

struct Registry
{
    // Guards mFactories and mModules.
    std::mutex mMutex;
    // Factories in registration order; the same type may appear more than once.
    std::vector<std::pair<QRT::Guid, QRT::InterfaceRef<IPluginModuleFactory>>> mFactories;
    // Accepted modules, held here until UnloadPluginModules.
    std::vector<QRT::InterfaceRef<IPluginModule>> mModules;
    // A new host value for every library offered.
    std::uint32_t mNextHostValue = 1;
};

Registry& GetRegistry()
{
    // A function-local static is built on first use, so a registration made from another static
    // initialiser still finds a constructed registry.
    static Registry sRegistry;
    return sRegistry;
}

// The installed plug-in folder: videorenderer/plugins beside this shared
// library, wherever the tree was installed (or copied) to.
std::string InstalledPluginFolder()
{
    Dl_info info{};
    // dladdr on one of this file's own functions names the file this code was loaded from; when it
    // fails, the configured folder is used.
    if (dladdr(reinterpret_cast<const void*>(&InstalledPluginFolder), &info) == 0 ||
        info.dli_fname == nullptr)
        return VR_INSTALLED_PLUGIN_DIR;
    std::error_code error;
    // canonical resolves symlinks, so the folder is found beside the real library file, not beside
    // a link to it.
    const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
    // Linked into a program instead: the folder it was configured with.
    if (error || library.filename().string().find(".so") == std::string::npos)
        return VR_INSTALLED_PLUGIN_DIR;
    // For example, /opt/app/lib/libplugins.so gives /opt/app/lib/videorenderer/plugins.
    return (library.parent_path() / "videorenderer" / "plugins").string();
}

} // namespace

void RegisterPluginModuleFactory(const QRT::Guid& inType,
                                 const QRT::InterfaceRef<IPluginModuleFactory>& inFactory)
{
    MVX_INPUT_CONTRACT(inFactory != nullptr);
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mMutex);
    registry.mFactories.emplace_back(inType, inFactory);
}

std::vector<std::string> GetPluginSearchPath()
{
    std::vector<std::string> folders;
    // VR_PLUGIN_PATH folders come first, in their colon-separated order, and empty parts are
    // skipped: "a::b:" gives a, b and then the installed folder last.
    if (const char* path = std::getenv("VR_PLUGIN_PATH"))
    {
        std::string_view rest(path);
        while (!rest.empty())
        {
            const std::size_t colon = rest.find(':');
            const std::string_view part = rest.substr(0, colon);
            if (!part.empty())
                folders.emplace_back(part);
            // Without another colon the rest is emptied, which ends the loop after the last part.
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    folders.push_back(InstalledPluginFolder());
    return folders;
}

PluginLoadResult LoadPluginModule(const std::string& inPath)
{
    PluginLoadResult result;
    result.mPath = inPath;
    Registry& registry = GetRegistry();
    std::vector<std::pair<QRT::Guid, QRT::InterfaceRef<IPluginModuleFactory>>> factories;
    std::uint32_t hostValue = 0;
    {
        std::lock_guard lock(registry.mMutex);
        // The factory list is copied under the lock, so CreateModule runs without holding it and a
        // registration made meanwhile does not disturb this loop.
        factories = registry.mFactories;
        // Each call takes its own host value, including a call that fails below.
        hostValue = registry.mNextHostValue++;
    }
    if (factories.empty())
    {
        result.mReason = "no kind of plug-in module is enabled";
        return result;
    }
    std::string error;
    const QRT::InterfaceRef<IPluginLibrary> library = LoadPluginLibrary(inPath, error);
    if (!library)
    {
        result.mReason = error;
        return result;
    }
    std::string reasons;
    // The first factory that accepts wins, and the rest are not asked.
    for (const auto& [type, factory] : factories)
    {
        std::uint32_t status = kPluginLoad_Refused;
        QRT::InterfaceRef<IPluginModule> module = factory->CreateModule(library, hostValue, status);
        // A refused status counts as a refusal even when a module came back with it.
        if (status == kPluginLoad_Refused || !module)
        {
            const auto refusal = QRT::QueryRef<IPluginModuleRefusalReason>(factory);
            const std::string reason = refusal ? refusal->GetLastRefusalReason() : std::string();
            if (!reason.empty())
                reasons += (reasons.empty() ? "" : "; ") + reason;
            continue;
        }
        // The module is handed to its factory and kept in the registry, so it lives until
        // UnloadPluginModules.
        factory->AddModule(module);
        {
            std::lock_guard lock(registry.mMutex);
            registry.mModules.push_back(module);
        }
        result.mLoaded = true;
        result.mType = type;
        result.mStatus = status;
        return result;
    }
    // The fixed text is used only when no refusing factory gave a reason.
    result.mReason = !reasons.empty() ? reasons
                                      : "refused by every kind of plug-in module (no entry point, "
                                        "or its start-up failed)";
    return result;
}

std::vector<PluginLoadResult> LoadPluginModules(const std::vector<std::string>& inFolders)
{
    std::vector<PluginLoadResult> results;
    for (const std::string& folder : inFolders)
    {
        std::error_code error;
        std::vector<std::string> files;
        // With the error_code overload, a missing or unreadable folder yields no entries instead
        // of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        {
            if (entry.path().extension() == ".so" && !entry.is_directory())
                files.push_back(entry.path().string());
        }
        // Sorting by full path makes the load order within a folder the same on every run.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files)
            results.push_back(LoadPluginModule(file));
    }
    return results;
}

void UnloadPluginModules()
{
    Registry& registry = GetRegistry();
    std::vector<QRT::InterfaceRef<IPluginModule>> modules;
    std::vector<std::pair<QRT::Guid, QRT::InterfaceRef<IPluginModuleFactory>>> factories;
    {
        std::lock_guard lock(registry.mMutex);
        // Both lists are swapped out under the lock, so the references are released with the mutex
        // not held.
        modules.swap(registry.mModules);
        factories.swap(registry.mFactories);
    }
    // Modules first: each may still call its plug-in as it goes.
    modules.clear();
    // The factories are released only after every module has gone.
    factories.clear();
}

} // namespace ML
