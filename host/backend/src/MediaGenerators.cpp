// The table of media generators.

#include "BE/MediaGenerators.h"

#include "BE/MediaStatus.h"

#include <map>
#include <mutex>

namespace BE
{
namespace
{

// Guards Generators().
std::mutex& TableMutex()
{
    // A function-local static is built on its first call, so the lock exists whenever any caller
    // first reaches the table.
    static std::mutex sMutex;
    return sMutex;
}

std::map<std::string, MediaGenerator, std::less<>>& Generators()
{
    // std::less<> makes the map's lookups transparent, so find can take any type comparable with
    // std::string.
    static std::map<std::string, MediaGenerator, std::less<>> sGenerators;
    return sGenerators;
}

} // namespace

void RegisterMediaGenerator(const std::string& inName, MediaGenerator inGenerator)
{
    std::lock_guard lock(TableMutex());
    // Registering a name that is already present replaces its generator.
    Generators()[inName] = std::move(inGenerator);
}

void UnregisterMediaGenerator(const std::string& inName)
{
    // The removed generator is moved out under the lock and destroyed at the end of the function,
    // after the lock is released, so its destructor never runs while the table is locked.
    MediaGenerator removed;
    {
        std::lock_guard lock(TableMutex());
        const auto found = Generators().find(inName);
        if (found == Generators().end())
            return;
        removed = std::move(found->second);
        Generators().erase(found);
    }
}

OpenStatus OpenGeneratedSource(const std::string& inLocation, const StreamSettings& inStream,
                               VideoSourceRef& outSource)
{
    outSource.Reset();
    // The same table name is found whether or not the location carries kGeneratorPrefix.
    const std::string name = inLocation.starts_with(kGeneratorPrefix)
                                 ? inLocation.substr(kGeneratorPrefix.size())
                                 : inLocation;
    MediaGenerator generator;
    {
        std::lock_guard lock(TableMutex());
        // The generator is copied under the lock and called below without it, so it may run for
        // long and stays usable if it is unregistered meanwhile.
        if (const auto found = Generators().find(name); found != Generators().end())
            generator = found->second;
    }
    // A name not in the table leaves generator empty.
    if (!generator)
        return {kResult_MediaUnsupported, inLocation + ": no generator named '" + name + "'"};
    outSource = generator(inStream);
    if (!outSource)
        return {kResult_MediaCannotOpen, inLocation + ": the generator made no picture"};
    return {};
}

} // namespace BE
