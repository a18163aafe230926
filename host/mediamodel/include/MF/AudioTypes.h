#pragma once

// Media types and audio descriptions shared by the back end's media and the
// audio readers: the stream types, how the channels of an audio stream are
// laid out and how its samples are stored.

#include <cstdint>

namespace MF
{

// Stream types of a piece of media.
enum MediaType : std::int32_t
{
    kMediaType_Video = 1,
    kMediaType_Audio = 2,
};

// Channel layouts of an audio stream.
enum AudioChannelType : std::int32_t
{
    kAudioChannelType_Mono = 0,
    kAudioChannelType_Stereo = 1,
    kAudioChannelType_51 = 2,
    kAudioChannelType_16Channel = 3,
    kAudioChannelType_Quad = 4,
    kAudioChannelType_71 = 5,
};

// Storage of one sample of one channel; every type takes 4 bytes.
enum AudioSampleType : std::int32_t
{
    kAudioSampleType_Int32 = 0,
    kAudioSampleType_Float32 = 1,
};

// The number of channels of a layout; 0 for a value that names none.
constexpr std::uint32_t GetAudioChannelCount(AudioChannelType inType) noexcept
{
    switch (inType)
    {
    case kAudioChannelType_Mono:
        return 1;
    case kAudioChannelType_Stereo:
        return 2;
    case kAudioChannelType_51:
        return 6;
    case kAudioChannelType_16Channel:
        return 16;
    case kAudioChannelType_Quad:
        return 4;
    case kAudioChannelType_71:
        return 8;
    }
    return 0;
}

} // namespace MF
