#pragma once

// vrender's encoded outputs: which codecs each container takes, their
// profiles and options, and the pixel format each encoder is fed.
//
// The container follows from the output file's extension (.mp4, .mov,
// .mkv); the codec from --codec, or the container's default (h264 for
// .mp4 and .mkv, prores for .mov). Whether a container can hold a codec is
// libavformat's own answer, so that a file vrender writes is one that
// libavformat accepts. Plain functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C"
{
#include <libavutil/pixfmt.h>
}

namespace vrender
{

enum class Y4MChroma;

// The codec options of the command line.
struct EncoderChoice
{
    // "h264", "prores", "ffv1" or "dnxhd"; empty: the container's default.
    std::string mCodec;
    // Empty: the codec's default (h264: the encoder's choice, prores: hq,
    // dnxhd: dnxhr_hq).
    std::string mProfile;
    // --crf, h264 only; unset: the encoder's default.
    std::optional<std::uint32_t> mCrf;
};

// Highest --crf value.
inline constexpr std::uint32_t kMaxCrf = 51;

// True when inPath names an encoded output (.mp4, .mov or .mkv, any case).
bool IsEncodedOutputPath(std::string_view inPath);

// Checks ioChoice for the file inPath and fills in the default codec.
// Answers an empty string, or the problem naming the option or the file:
// "-o 'a.mp4': an MP4 file cannot hold prores (it holds h264)",
// "--profile: 'ultra' is not a profile of h264 (baseline, main, high)".
// inChromaGiven: --chroma was given (it applies to ffv1 only).
std::string ResolveEncoderChoice(std::string_view inPath, bool inChromaGiven,
                                 EncoderChoice& ioChoice);

// How the render's frames go into the encoder.
struct EncoderFormat
{
    // libavformat's muxer ("mp4", "mov", "matroska") and libavcodec's
    // encoder ("libx264", "prores_ks", "ffv1", "dnxhd").
    const char* mMuxer = "";
    const char* mEncoder = "";
    // The encoder's "profile" option; empty: none set.
    std::string mProfile;
    AVPixelFormat mPixelFormat = AV_PIX_FMT_NONE;
    // Interlaced frames are coded as fields (the codec has such a mode).
    bool mCodesFields = false;
    // Interlaced output cannot be written (nor its field order kept).
    bool mProgressiveOnly = false;
};

// The format for a resolved choice: h264 yuv420p; prores yuv422p10le, or
// yuva444p10le for 4444; dnxhd yuv422p (lb, sq, hq), yuv422p10le (hqx) or
// yuv444p10le (444); ffv1 the render's depth (8 bits, or 16 for deeper
// formats, inDeep) at the chroma sampling inChroma.
EncoderFormat GetEncoderFormat(std::string_view inPath, const EncoderChoice& inChoice,
                               Y4MChroma inChroma, bool inDeep);

// True when the encoder stores 4:2:0 chroma, so that the render may hand
// over planar 4:2:0 frames; else it wants full chroma.
bool StoresSubsampledChroma(const EncoderChoice& inChoice, Y4MChroma inChroma);

} // namespace vrender
