#pragma once

// ML::IPluginLibrary: one plug-in shared library loaded into the process.
//
// A library object is reference counted; the library stays mapped while any
// reference (and every module made from it) lives, and is unmapped (dlclose)
// when the last reference goes. Loading the same file twice gives two
// objects; the system's loader counts the mapping, so the code stays until
// both are gone. Entry points are looked up by name; a name the library does
// not export answers null. Any thread may call.

#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"

#include <string>
#include <string_view>

namespace ML
{

class IPluginLibrary : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{64ac1dce-3d69-4870-987a-e7d66c5874d1}");

    // The address of the exported symbol inName (UTF-16), or null.
    virtual void* GetEntryPoint(std::u16string_view inName) const = 0;

    // The file the library was loaded from.
    virtual const std::string& GetPath() const = 0;

protected:
    ~IPluginLibrary() = default;
};

// Loads the shared library at inPath. Empty, with outError saying why (the
// loader's message), when it cannot be loaded.
QRT::InterfaceRef<IPluginLibrary> LoadPluginLibrary(const std::string& inPath,
                                                    std::string& outError);

} // namespace ML
