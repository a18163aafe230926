// AR::AudioBuffer.

#include "AR/AudioBuffer.h"

#include "mvxcore/debug/Contract.h"

#include <cstddef>

namespace AR
{

AudioBuffer::AudioBuffer(std::uint32_t inChannelCount, std::uint32_t inCapacity)
{
    Initialize(inChannelCount, inCapacity);
}

void AudioBuffer::Initialize(std::uint32_t inChannelCount, std::uint32_t inCapacity)
{
    mChannelCount = inChannelCount;
    mCapacity = inCapacity;
    mSampleCount = 0;
    // The product is taken in std::size_t so two large 32-bit counts do not wrap; assign replaces
    // any old samples with zeros (2 channels, capacity 4: 8 values).
    mSamples.assign(std::size_t{inChannelCount} * inCapacity, 0);
}

void AudioBuffer::SetSampleCount(std::uint32_t inSampleCount)
{
    MVX_INPUT_CONTRACT(inSampleCount <= mCapacity);
    mSampleCount = inSampleCount;
}

std::int32_t& AudioBuffer::At(std::uint32_t inSample, std::uint32_t inChannel)
{
    MVX_INPUT_CONTRACT(inSample < mCapacity);
    MVX_INPUT_CONTRACT(inChannel < mChannelCount);
    // Interleaved index: with 2 channels, sample 3 channel 1 is at 3 * 2 + 1 = 7.
    return mSamples[std::size_t{inSample} * mChannelCount + inChannel];
}

std::int32_t AudioBuffer::At(std::uint32_t inSample, std::uint32_t inChannel) const
{
    // Reuses the checked overload; the returned reference is only read, so the object is not
    // changed.
    return const_cast<AudioBuffer&>(*this).At(inSample, inChannel);
}

} // namespace AR
