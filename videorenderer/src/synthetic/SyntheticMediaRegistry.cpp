// The table of live push-pull streams that the module's shutdown ends.

#include "synthetic/SyntheticMedia.h"

#include <mutex>
#include <unordered_set>

namespace ML::SyntheticMediaRegistry
{
namespace
{

// Guards sStreams. A stream's EndOfStream is called under it; it takes only
// the stream's own locks, and a stream leaves the table (under this mutex)
// before its state goes, so a call never reaches a destroyed stream.
std::mutex& Mutex()
{
    static std::mutex sMutex;
    return sMutex;
}

std::unordered_set<IEndableStream*>& Streams()
{
    static std::unordered_set<IEndableStream*> sStreams;
    return sStreams;
}

} // namespace

void Add(IEndableStream& inStream)
{
    std::lock_guard lock(Mutex());
    Streams().insert(&inStream);
}

void Remove(IEndableStream& inStream)
{
    std::lock_guard lock(Mutex());
    Streams().erase(&inStream);
}

void EndAll()
{
    std::lock_guard lock(Mutex());
    for (IEndableStream* stream : Streams())
        stream->EndOfStream();
}

} // namespace ML::SyntheticMediaRegistry

namespace ML
{

const QRT::Guid& GetProcessContentSalt()
{
    static const QRT::Guid sSalt = QRT::Guid::CreateUnique();
    return sSalt;
}

} // namespace ML
