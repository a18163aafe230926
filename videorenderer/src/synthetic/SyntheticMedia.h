#pragma once

// What the module's synthetic media (push-pull and bitmap media) share with
// the rest of the module:
// - ISyntheticSource, answered by their video sources, tells a media node
//   what the media shows now, so that frame hashes follow the content
//   rather than the time alone;
// - the table of live push-pull media, whose streams the module's last
//   shutdown ends so that no pull stays blocked;
// - the generators of generated media that the module draws.

#include "QRT/Guid.h"
#include "QRT/QRTUnknown.h"
#include "mvxmediatypes/TickTime.h"

namespace ML
{

class ISyntheticSource : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{e5b8c1a7-2d4f-4a3e-9f60-c8b7a6d5e412}");

    // Names the content the next read at inTime delivers: equal keys, equal
    // pictures. Any thread.
    virtual QRT::Guid GetContentKey(mvxmediatypes::TickTime inTime) const = 0;

protected:
    ~ISyntheticSource() = default;
};

// Made once per process at random. Content keys that rest on what only this
// process knows (a serial number, a callback's address, frames pushed by a
// client) mix it in: frame keys outlive the process in the disk frame
// cache, and another process's serial 1 or the same callback address there
// names other pictures.
const QRT::Guid& GetProcessContentSalt();

// Something whose stream can be ended from outside.
class IEndableStream
{
public:
    virtual void EndOfStream() = 0;

protected:
    ~IEndableStream() = default;
};

// The module's media generators (BE/MediaGenerators.h): "counter", bitmap
// media that draws the frame number. Registered by the first Initialize,
// withdrawn by the last Shutdown.
void RegisterMediaGenerators();
void UnregisterMediaGenerators();

namespace SyntheticMediaRegistry
{

// A live stream joins at construction and leaves at destruction, before
// any of its state is gone.
void Add(IEndableStream& inStream);
void Remove(IEndableStream& inStream);
// Ends every live stream (the module's last shutdown).
void EndAll();

} // namespace SyntheticMediaRegistry

} // namespace ML
