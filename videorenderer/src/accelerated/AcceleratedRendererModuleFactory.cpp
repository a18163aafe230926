// The accelerated renderer module factory and the module list.
//
// The plug-in support library calls the factory from its loading thread:
// CreateModule for each library, AddModule for each module it keeps. The
// list is not locked (see ML/AcceleratedRenderer.h).

#include "QRT/Allocated.h"
#include "QRT/Exception.h"
#include "accelerated/AcceleratedRendererModule.h"

#include <algorithm>
#include <string>

namespace ML
{
namespace
{

using ModuleList = std::vector<QRT::InterfaceRef<IAcceleratedRendererModule>>;

// Why the last CreateModule of this thread refused its library.
thread_local std::string sLastRefusal;

ModuleList& GetModuleList()
{
    static ModuleList sModules;
    return sModules;
}

class AcceleratedRendererModuleFactory
    : public QRT::Implements<IPluginModuleFactory, IPluginModuleRefusalReason>
{
public:
    QRT_INTERFACE_ID("{1b5bc335-92e5-4479-bd38-d18bedec69b2}");

    QRT::InterfaceRef<IPluginModule>
    CreateModuleFromInterface(QRT::InterfaceRef<QRT::QRTUnknown> /*inObject*/) override
    {
        return {};
    }

    QRT::InterfaceRef<IPluginModule> CreateModule(QRT::InterfaceRef<IPluginLibrary> inLibrary,
                                                  std::uint32_t inHostValue,
                                                  std::uint32_t& outStatus) override
    {
        if (!inLibrary)
            throw QRT::NullInterfaceException();
        static const std::u16string kEntryName = u"xRendererEntry";
        sLastRefusal.clear();
        if (inLibrary->GetEntryPoint(kEntryName) == nullptr)
        {
            sLastRefusal = "no entry point xRendererEntry";
            outStatus = kPluginLoad_Refused;
            return {};
        }
        const QRT::InterfaceRef<AcceleratedRendererModule> module =
            QRT::Allocated<AcceleratedRendererModule>::CreateInstance();
        const std::int32_t status =
            module->Initialize(QRT::QueryRef<QRT::QRTUnknown>(inLibrary), inHostValue);
        if (!module->IsLoaded())
        {
            sLastRefusal = status == -1 ? "its start-up failed (the plug-in threw or crashed)"
                                        : "its start-up answered " + std::to_string(status);
            outStatus = kPluginLoad_Refused;
            return {};
        }
        outStatus = status == 1 ? kPluginLoad_Loaded : kPluginLoad_LoadedWithDefaults;
        return QRT::QueryRef<IPluginModule>(module);
    }

    std::string GetLastRefusalReason() const override { return sLastRefusal; }

    void AddModule(QRT::InterfaceRef<IPluginModule> inModule) override
    {
        // A module of another kind is not listed: the list holds only modules
        // that can be asked for their priority.
        const auto module = QRT::QueryRef<IAcceleratedRendererModule>(inModule);
        if (!module)
            return;
        ModuleList& modules = GetModuleList();
        modules.push_back(module);
        std::sort(modules.begin(), modules.end(),
                  [](const auto& inFirst, const auto& inSecond)
                  { return inFirst->GetPriority() > inSecond->GetPriority(); });
    }

    // A new reference to this factory.
    QRT::InterfaceRef<AcceleratedRendererModuleFactory> GetSelf()
    {
        return QRT::InterfaceRef<AcceleratedRendererModuleFactory>(this);
    }

protected:
    ~AcceleratedRendererModuleFactory()
    {
        ModuleList released;
        released.swap(GetModuleList());
    }

    void* QueryAdditionalInterface(const QRT::Guid& inIID) noexcept override
    {
        return inIID == kIID ? static_cast<IPluginModuleFactory*>(this) : nullptr;
    }
};

} // namespace

const std::vector<QRT::InterfaceRef<IAcceleratedRendererModule>>&
IAcceleratedRendererModule::GetModules()
{
    return GetModuleList();
}

QRT::InterfaceRef<IPluginModuleFactory> CreateAcceleratedRendererModuleFactory()
{
    return QRT::Allocated<AcceleratedRendererModuleFactory>::Create<IPluginModuleFactory>();
}

} // namespace ML
