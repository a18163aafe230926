#pragma once

// Plug-in modules: the kinds of plug-in the host knows (each a module
// factory registered under a module type), and the loading of every plug-in
// library of the search path through them.
//
// For each library found, each registered factory in registration order is
// asked for a module (CreateModule); the first that answers a load status
// other than 0 keeps the library: its module is handed back to the factory
// (AddModule) and held by the registry until UnloadPluginModules. A library
// that no factory takes is refused and unloaded. The registry is guarded by
// one mutex; factories are called without it held, from the loading thread.

#include "PluginSupport/PluginLibrary.h"
#include "QRT/Guid.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ML
{

class IPluginModule : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{93a4108c-a51f-4e6b-aece-45fa4751badd}");

    // A description of the module (may be empty).
    virtual std::u16string GetModuleDescription() const = 0;
    // Sets outUnloadable when the module may be unloaded while the host runs.
    virtual QRT::Result CanUnload(bool& outUnloadable) const = 0;
    virtual QRT::Result Idle() = 0;

protected:
    ~IPluginModule() = default;
};

// Load statuses of IPluginModuleFactory::CreateModule.
inline constexpr std::uint32_t kPluginLoad_Refused = 0;
inline constexpr std::uint32_t kPluginLoad_Loaded = 1;
inline constexpr std::uint32_t kPluginLoad_LoadedWithDefaults = 2;

class IPluginModuleFactory : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{04ace1e9-edaa-454d-a2ca-e0d3552f784f}");

    // A module over an object that is not a library.
    virtual QRT::InterfaceRef<IPluginModule>
    CreateModuleFromInterface(QRT::InterfaceRef<QRT::QRTUnknown> inObject) = 0;

    // A module over inLibrary, or empty with outStatus kPluginLoad_Refused.
    virtual QRT::InterfaceRef<IPluginModule>
    CreateModule(QRT::InterfaceRef<IPluginLibrary> inLibrary, std::uint32_t inHostValue,
                 std::uint32_t& outStatus) = 0;

    // Lists a module that the registry keeps.
    virtual void AddModule(QRT::InterfaceRef<IPluginModule> inModule) = 0;

protected:
    ~IPluginModuleFactory() = default;
};

// Optional on a module factory: why its last CreateModule on the calling
// thread refused a library ("no entry point xRendererEntry"). Loading
// reports it with the library.
class IPluginModuleRefusalReason : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{5d0f7a3e-2b61-4c8e-9f14-7a6c3e2d1b90}");

    virtual std::string GetLastRefusalReason() const = 0;

protected:
    ~IPluginModuleRefusalReason() = default;
};

// Registers inFactory for the module type inType (after those registered
// before). Input contract "inFactory != NULL".
void RegisterPluginModuleFactory(const QRT::Guid& inType,
                                 const QRT::InterfaceRef<IPluginModuleFactory>& inFactory);

// The folders searched for plug-in libraries: those of the VR_PLUGIN_PATH
// environment variable (colon-separated, empty parts skipped), then the
// installed plug-in folder.
std::vector<std::string> GetPluginSearchPath();

// One library of a load: kept (with the type whose factory took it and the
// load status) or refused (with the reason).
struct PluginLoadResult
{
    std::string mPath;
    bool mLoaded = false;
    QRT::Guid mType;
    std::uint32_t mStatus = kPluginLoad_Refused;
    std::string mReason;
};

// Loads every "*.so" file of inFolders (each folder's files in name order)
// through the registered factories, and answers one result per file.
std::vector<PluginLoadResult> LoadPluginModules(const std::vector<std::string>& inFolders);

// Loads the single library at inPath the same way.
PluginLoadResult LoadPluginModule(const std::string& inPath);

// Releases every module the registry keeps and every registered factory
// (their libraries are unloaded with their last references).
void UnloadPluginModules();

} // namespace ML
