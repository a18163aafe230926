/*
 * Wraps a dlopen handle in a reference-counted object that looks up symbols by UTF-16 name and
 * closes the library when its last reference goes. LoadPluginLibrary opens the file under a
 * process-wide lock, so a failure's dlerror text is read before another load can replace it. It
 * returns either the object or an empty reference with the message in outError.
 */
#include "PluginSupport/PluginLibrary.h"

#include "QRT/Allocated.h"
#include "mvxcore/utility/Strings.h"

#include <dlfcn.h>
#include <mutex>

namespace ML
{
namespace
{

// One dlopen handle, closed with the last reference.
class PluginLibrary : public QRT::Implements<IPluginLibrary>
{
public:
    PluginLibrary(void* inHandle, std::string inPath)
        : mHandle(inHandle)
        , mPath(std::move(inPath))
    {
    }

    void* GetEntryPoint(std::u16string_view inName) const override
    {
        // dlsym takes a narrow C string, so the name is converted to UTF-8 first; an absent symbol
        // comes back as null.
        const std::string name = mvxcore::utility::UTF16to8(inName);
        return dlsym(mHandle, name.c_str());
    }

    const std::string& GetPath() const override { return mPath; }

protected:
    // Protected, so the object ends only through its last reference, and the library is unloaded
    // then.
    ~PluginLibrary() { dlclose(mHandle); }

private:
    void* const mHandle;
    const std::string mPath;
};

// dlerror's text is process-wide state: sLoaderLock keeps each load and its
// message together.
std::mutex sLoaderLock;

} // namespace

QRT::InterfaceRef<IPluginLibrary> LoadPluginLibrary(const std::string& inPath,
                                                    std::string& outError)
{
    void* handle = nullptr;
    {
        std::lock_guard lock(sLoaderLock);
        // RTLD_NOW resolves every symbol here, so an unresolved one fails the load rather than a
        // later call; RTLD_LOCAL keeps the plug-in's symbols from resolving other libraries loaded
        // later.
        handle = dlopen(inPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            const char* message = dlerror();
            // dlerror can return null, so a fixed text takes its place.
            outError = message ? message : "cannot be loaded";
            return {};
        }
    }
    // From here the wrapper owns the handle; it is built after the lock is released.
    return QRT::Allocated<PluginLibrary>::Create<IPluginLibrary>(handle, inPath);
}

} // namespace ML
