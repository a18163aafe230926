/*
 * Opens a library found next to the shared object holding this code and answers one of its
 * symbols. The folder comes from dladdr, the library from dlopen and the symbol from dlsym, and a
 * failure at either step leaves a message in outError.
 */
#include "mvxcore/utility/CompanionLibrary.h"

#include <dlfcn.h>
#include <string_view>

namespace mvxcore::utility
{
namespace
{

// The folder of the file this function was loaded from, with its slash.
std::string OwnFolder()
{
    Dl_info info{};
    // dladdr on a function of this file names the object this code was loaded from, not the
    // executable.
    if (dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) == 0 || !info.dli_fname)
        return {};
    const std::string_view path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    // Without a slash the folder is empty, so dlopen receives the bare file name and searches the
    // loader's usual paths.
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

} // namespace

void* FindCompanionSymbol(const char* inFileName, const char* inSymbol, std::string& outError)
{
    const std::string path = OwnFolder() + inFileName;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char* reason = dlerror();
        outError = path + ": cannot be loaded: " + (reason ? reason : "unknown error");
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(library, inSymbol);
    if (!symbol)
        outError = path + ": has no " + inSymbol;
    return symbol;
}

} // namespace mvxcore::utility
