#pragma once

// AcceleratedRendererModule: one accelerated renderer plug-in library and
// its entry point xRendererEntry. Made by the module factory for each
// library the plug-in support library offers; listed by the factory; held by
// the list, the plug-in support library and the sequence renderers made
// from it.
//
// Life: created unloaded (priority 1, nil renderer ID). Initialize finds the
// entry and sends the start-up selector; answers 0 and 1 load the module,
// anything else drops the library, and an unloaded module never calls the
// plug-in again. A loaded module sends the shut-down selector exactly once,
// when it is destroyed. The plug-in's private data goes back to it with
// every call in between.
//
// Threads: calls into the plug-in are not serialised here (the sequence
// renderers call from the threads they are called on); every call is
// guarded (PluginSupport/PluginGuard.h).

#include "ML/AcceleratedRenderer.h"
#include "PluginSupport/PluginLibrary.h"
#include "PluginSupport/PluginModules.h"
#include "QRT/WeakReference.h"
#include "accelerated/AcceleratedRecords.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ML
{

class AcceleratedRendererModule
    : public QRT::Implements<IAcceleratedRendererModule, IPluginModule, QRT::IWeakReferenceCapable>
{
public:
    QRT_INTERFACE_ID("{7f9c1588-53e5-4e62-949c-4daff525207e}");

    // The category of its crash reports.
    static constexpr const char* kCrashCategory = "AcceleratedRenderer";

    // --- IAcceleratedRendererModule ----------------------------------------------
    bool IsLoaded() const override;
    std::int32_t GetPriority() const override;
    QRT::Guid GetRendererID() const override;
    std::u16string GetDisplayName() const override;
    QRT::InterfaceRef<IAcceleratedSequenceRenderer>
    CreateSequenceRenderer(std::uint32_t inMode,
                           const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
                           const QRT::ImmutableString& inName) override;

    // --- IPluginModule (answered neutrally) ----------------------------------------
    std::u16string GetModuleDescription() const override { return {}; }
    QRT::Result CanUnload(bool& outUnloadable) const override;
    QRT::Result Idle() override { return QRT::kResult_Success; }

    // A new reference to this module.
    QRT::InterfaceRef<AcceleratedRendererModule> GetSelf();

    // Takes inLibrary (queried for IPluginLibrary), looks the entry up and
    // sends the start-up selector; answers its status (-1 without a library
    // or an entry).
    std::int32_t Initialize(QRT::InterfaceRef<QRT::QRTUnknown> inLibrary,
                            std::uint32_t inHostValue);

    // Calls the entry with inSelector and the two parameters; -1 without an
    // entry or when the plug-in crashes.
    std::int32_t CallAcceleratedRendererModule(std::int32_t inSelector, std::intptr_t inParam1,
                                               std::intptr_t inParam2);

protected:
    ~AcceleratedRendererModule();
    void* QueryAdditionalInterface(const QRT::Guid& inIID) noexcept override;

private:
    void DropLibrary();

    AcceleratedRendererEntry mEntry = nullptr;
    QRT::InterfaceRef<IPluginLibrary> mLibrary;
    std::uint32_t mHostValue = 0;
    std::int32_t mInstanceID = 0;
    // Written by Initialize only, before the module is listed.
    QRT::Guid mRendererID;
    std::int32_t mPriority = 1;
    std::u16string mDisplayName;
    std::string mLibraryPath;
    // The plug-in's own value; set by start-up, cleared by shut-down.
    std::atomic<std::uint64_t> mPrivateData{0};
};

// The module factory (registered by VideoRenderer::EnableAcceleratedRendering
// under kAcceleratedRendererModuleType). Destroying it empties the list.
inline constexpr QRT::Guid kAcceleratedRendererModuleType{"{1b5bc335-92e5-4479-bd38-d18bedec69b2}"};
QRT::InterfaceRef<IPluginModuleFactory> CreateAcceleratedRendererModuleFactory();

} // namespace ML
