/*
 * Drives one accelerated renderer plug-in library through its single entry point. Initialize takes
 * the library, finds the entry and sends start-up with a zeroed record. On answers 0 or 1 it keeps
 * the priority, renderer ID and display name; on any other answer it drops the library.
 * CallAcceleratedRendererModule is the path through which each call reaches the plug-in. It builds
 * fresh standard parameters carrying the instance ID, host value and private data, runs the entry
 * guarded, keeps private data only from a successful start-up, and clears it on shut-down. The
 * destructor sends shut-down only while the library is still held.
 */
#include "accelerated/AcceleratedRendererModule.h"

#include "PluginSupport/CallbackInstanceID.h"
#include "PluginSupport/PluginGuard.h"
#include "PluginSupport/PluginSuitePtr.h"
#include "accelerated/AcceleratedSequenceRenderer.h"
#include "mvxcore/utility/Strings.h"

#include <cstring>
#include <string_view>

namespace ML
{
namespace
{

const std::u16string kEntryName = mvxcore::utility::AsciiToUTF16("xRendererEntry");

// Private data written by any other call, or by a failed start-up, is discarded.
bool KeepsPrivateData(std::int32_t inSelector, std::int32_t inStatus)
{
    return inSelector == kAcceleratedSelector_Startup && (inStatus == 0 || inStatus == 1);
}

} // namespace

AcceleratedRendererModule::~AcceleratedRendererModule()
{
    // mLibrary survives only a start-up answering 0 or 1, so only such a module gets shut-down.
    if (mLibrary)
    {
        // The instance ID stays mapped while shut-down runs and is removed only afterwards.
        CallAcceleratedRendererModule(kAcceleratedSelector_Shutdown, 0, 0);
        RemoveIDFromInstanceIDMap(mInstanceID);
    }
    DropLibrary();
}

// Only this class's own identifier is answered here.
void* AcceleratedRendererModule::QueryAdditionalInterface(const QRT::Guid& inIID) noexcept
{
    return inIID == kIID ? this : nullptr;
}

bool AcceleratedRendererModule::IsLoaded() const
{
    return static_cast<bool>(mLibrary);
}

std::int32_t AcceleratedRendererModule::GetPriority() const
{
    return mPriority;
}

QRT::Guid AcceleratedRendererModule::GetRendererID() const
{
    return mRendererID;
}

std::u16string AcceleratedRendererModule::GetDisplayName() const
{
    return mDisplayName;
}

QRT::InterfaceRef<IAcceleratedSequenceRenderer> AcceleratedRendererModule::CreateSequenceRenderer(
    std::uint32_t inMode, const QRT::InterfaceRef<MF::IRenderableCutlistProvider>& inProvider,
    const QRT::ImmutableString& inName)
{
    if (!IsLoaded())
        return {};
    // The renderer holds its own reference to the module, so the module outlives every renderer
    // made from it.
    return AcceleratedSequenceRenderer::Create(GetSelf(), inMode, inProvider, inName);
}

QRT::Result AcceleratedRendererModule::CanUnload(bool& outUnloadable) const
{
    // Always reports that the module cannot be unloaded.
    outUnloadable = false;
    return QRT::kResult_Success;
}

QRT::InterfaceRef<AcceleratedRendererModule> AcceleratedRendererModule::GetSelf()
{
    return QRT::InterfaceRef<AcceleratedRendererModule>(this);
}

void AcceleratedRendererModule::DropLibrary()
{
    mEntry = nullptr;
    mLibrary.Reset();
}

std::int32_t AcceleratedRendererModule::Initialize(QRT::InterfaceRef<QRT::QRTUnknown> inLibrary,
                                                   std::uint32_t inHostValue)
{
    mLibrary = QRT::QueryRef<IPluginLibrary>(inLibrary);
    // The host value is stored even when the library query fails.
    mHostValue = inHostValue;
    if (!mLibrary)
        return -1;
    mLibraryPath = mLibrary->GetPath();
    mEntry = reinterpret_cast<AcceleratedRendererEntry>(mLibrary->GetEntryPoint(kEntryName));
    if (mEntry == nullptr)
    {
        DropLibrary();
        return -1;
    }
    AcceleratedStartupRecord record;
    // Zeroed so fields the plug-in leaves alone read as zero, for example an empty display name.
    std::memset(&record, 0, sizeof(record));
    const std::int32_t status = CallAcceleratedRendererModule(
        kAcceleratedSelector_Startup, reinterpret_cast<std::intptr_t>(&record), 0);
    if (status != 0 && status != 1)
    {
        DropLibrary();
        return status;
    }
    mPriority = record.mPriority;
    // Forcing a terminator keeps Parse from reading past the array.
    record.mRendererID[sizeof(record.mRendererID) - 1] = '\0';
    // A text that is not an identifier leaves the nil one: no renderer
    // request can name the module then.
    mRendererID = QRT::Guid::Parse(std::string_view(record.mRendererID)).value_or(QRT::Guid());
    const std::size_t nameCapacity = std::size(record.mDisplayName);
    std::size_t length = 0;
    // Bounded scan: a name filling the whole array without a terminator is taken at full capacity.
    while (length < nameCapacity && record.mDisplayName[length] != u'\0')
        ++length;
    mDisplayName.assign(record.mDisplayName, length);
    // Assigned only after start-up, so the start-up call carried instance ID 0.
    mInstanceID = CreateUniqueCallbackInstanceID(
        QRT::InterfaceRef<QRT::QRTUnknown>(static_cast<IAcceleratedRendererModule*>(this)));
    return status;
}

std::int32_t AcceleratedRendererModule::CallAcceleratedRendererModule(std::int32_t inSelector,
                                                                      std::intptr_t inParam1,
                                                                      std::intptr_t inParam2)
{
    // The entry is copied once, so a single call uses one pointer throughout.
    const AcceleratedRendererEntry entry = mEntry;
    if (entry == nullptr)
        return -1;
    AcceleratedStandardParams params{};
    params.mVersion = kAcceleratedInterfaceVersion;
    params.mInstanceID = mInstanceID;
    params.mHostValue = mHostValue;
    // Atomic, because sequence renderers may call from several threads at once.
    params.mPrivateData = mPrivateData.load();
    params.mGetPluginSuites = &GetPluginSuitePtr;
    // Before start-up has named the plug-in, its crash reports name its file.
    const std::u16string name =
        mDisplayName.empty() ? mvxcore::utility::UTF8to16(mLibraryPath) : mDisplayName;
    const std::int32_t status = CallPluginGuarded(
        kCrashCategory, name, [&] { return entry(inSelector, &params, inParam1, inParam2); });
    // Example: start-up answering 1 stores the plug-in's private data; a later render call that
    // changes params.mPrivateData has no effect.
    if (KeepsPrivateData(inSelector, status))
        mPrivateData.store(params.mPrivateData);
    else if (inSelector == kAcceleratedSelector_Shutdown)
        mPrivateData.store(0);
    return status;
}

} // namespace ML
