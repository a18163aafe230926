#pragma once

// AR::AudioBuffer: a block of audio samples of several channels, interleaved
// by channel (sample 0 of every channel, then sample 1 of every channel, and
// so on), each sample a 32-bit value. It holds room for a fixed number of
// samples per channel (its capacity) and says how many of them are in use
// (its sample count). A reader asks for as many samples as the count says
// and answers with the count it delivered.
//
// A plain value: copying copies the samples. Not safe for concurrent
// writers; readers of a buffer nobody writes may share it.

#include <cstdint>
#include <vector>

namespace AR
{

class AudioBuffer
{
public:
    AudioBuffer() = default;
    // Room for inCapacity samples of inChannelCount channels; count 0.
    AudioBuffer(std::uint32_t inChannelCount, std::uint32_t inCapacity);

    // Drops the samples and makes room as the constructor does.
    void Initialize(std::uint32_t inChannelCount, std::uint32_t inCapacity);

    std::uint32_t GetChannelCount() const noexcept { return mChannelCount; }
    std::uint32_t GetCapacity() const noexcept { return mCapacity; }
    std::uint32_t GetSampleCount() const noexcept { return mSampleCount; }
    // Input contract "inSampleCount <= mCapacity".
    void SetSampleCount(std::uint32_t inSampleCount);

    // Channel count times capacity values, interleaved.
    std::int32_t* GetSamples() noexcept { return mSamples.data(); }
    const std::int32_t* GetSamples() const noexcept { return mSamples.data(); }
    // The value of one channel of one sample. Input contracts
    // "inSample < mCapacity", "inChannel < mChannelCount".
    std::int32_t& At(std::uint32_t inSample, std::uint32_t inChannel);
    std::int32_t At(std::uint32_t inSample, std::uint32_t inChannel) const;

private:
    std::uint32_t mChannelCount = 0;
    std::uint32_t mCapacity = 0;
    std::uint32_t mSampleCount = 0;
    std::vector<std::int32_t> mSamples;
};

} // namespace AR
