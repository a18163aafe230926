#pragma once

// The audio side of a piece of media: AR::IAudioSource reads samples at a
// time, AR::ISequentialAudioSource reads them one block after the other.
//
// Both read into a caller's AudioBuffer: the buffer's sample count on entry
// is how many samples are wanted (at most its capacity); on return it is how
// many were delivered, which may be fewer. Statuses: 0 on success, negative
// on failure. Every operation may be called from any thread.

#include "AR/AudioBuffer.h"
#include "MF/AudioTypes.h"
#include "QRT/QRTUnknown.h"
#include "QRT/Result.h"
#include "mvxmediatypes/FrameRate.h"
#include "mvxmediatypes/TickTime.h"

namespace AR
{

class IAudioSource : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{6f0c2a4e-93d1-4b7e-a5c8-1e2f3d4b5a69}");

    // The duration of one sample.
    virtual mvxmediatypes::FrameRate GetAudioRate() const noexcept = 0;
    virtual MF::AudioChannelType GetAudioChannelType() const noexcept = 0;
    virtual MF::AudioSampleType GetAudioSampleType() const noexcept = 0;
    // Reads the samples starting at inTime into ioBuffer.
    virtual QRT::Result ReadAudio(mvxmediatypes::TickTime inTime, AudioBuffer& ioBuffer) = 0;

protected:
    ~IAudioSource() = default;
};

class ISequentialAudioSource : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{b3e1d7c2-5a84-4f69-9c0e-7d2a1b6f4e38}");

    // Reads the samples after those read last into ioBuffer.
    virtual QRT::Result ReadNextAudio(AudioBuffer& ioBuffer) = 0;

protected:
    ~ISequentialAudioSource() = default;
};

} // namespace AR
