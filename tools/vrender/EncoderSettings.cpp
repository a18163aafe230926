/*
 * Answers encoded-output questions from two fixed tables: kContainers maps an output extension to
 * a libavformat muxer and a default codec, and kCodecs maps a codec name to its codec ID, encoder,
 * profiles and pixel formats. ResolveEncoderChoice runs first, fills in the default codec and then
 * checks, in order, the extension, the codec name, that the companion library loads, that the
 * muxer holds the codec, the profile, --crf, --chroma and the encoder, returning the first problem
 * found. GetEncoderFormat and StoresSubsampledChroma read the same tables for a resolved choice;
 * for an unknown container or codec they answer defaults, not errors.
 */
#include "EncoderSettings.h"

#include "EncoderLibrary.h"
#include "Options.h"

#include <algorithm>
#include <array>
#include <cctype>

// Only the AVCodecID and AVPixelFormat constants come from these C headers; the actual libavformat
// and libavcodec queries go through the companion library's entries.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vrender
{
namespace
{

struct ContainerEntry
{
    std::string_view mExtension;
    // For messages: "an MP4 file".
    std::string_view mName;
    const char* mMuxer;
    std::string_view mDefaultCodec;
};

// Searched in order by suffix; mMuxer is libavformat's short name, handed to the library's
// mContainerHolds.
constexpr std::array<ContainerEntry, 3> kContainers = {{
    {".mp4", "an MP4 file", "mp4", "h264"},
    {".mov", "a QuickTime file", "mov", "prores"},
    {".mkv", "a Matroska file", "matroska", "h264"},
}};

struct ProfileEntry
{
    std::string_view mName;
    AVPixelFormat mPixelFormat;
};

struct CodecEntry
{
    std::string_view mName;
    AVCodecID mCodecID;
    const char* mEncoder;
    // The profiles, in the order --help lists them; none for ffv1.
    std::array<ProfileEntry, 5> mProfiles;
    // How many of mProfiles are used; the entries after it are never searched or listed.
    std::size_t mProfileCount;
    // Empty for h264 and ffv1, which leaves the encoder's profile option unset.
    std::string_view mDefaultProfile;
    // The pixel format without a profile that says otherwise.
    AVPixelFormat mPixelFormat;
    bool mCodesFields;
    bool mProgressiveOnly;
};

// ffv1's pixel format here is not used for encoding: GetEncoderFormat picks one from --chroma and
// the depth instead.
const std::array<CodecEntry, 4> kCodecs = {{
    {"h264",
     AV_CODEC_ID_H264,
     "libx264",
     {{{"baseline", AV_PIX_FMT_YUV420P},
       {"main", AV_PIX_FMT_YUV420P},
       {"high", AV_PIX_FMT_YUV420P}}},
     3,
     "",
     AV_PIX_FMT_YUV420P,
     true,
     false},
    {"prores",
     AV_CODEC_ID_PRORES,
     "prores_ks",
     {{{"proxy", AV_PIX_FMT_YUV422P10LE},
       {"lt", AV_PIX_FMT_YUV422P10LE},
       {"standard", AV_PIX_FMT_YUV422P10LE},
       {"hq", AV_PIX_FMT_YUV422P10LE},
       {"4444", AV_PIX_FMT_YUVA444P10LE}}},
     5,
     "hq",
     AV_PIX_FMT_YUV422P10LE,
     true,
     false},
    {"ffv1", AV_CODEC_ID_FFV1, "ffv1", {}, 0, "", AV_PIX_FMT_YUV420P, false, false},
    {"dnxhd",
     AV_CODEC_ID_DNXHD,
     "dnxhd",
     {{{"dnxhr_lb", AV_PIX_FMT_YUV422P},
       {"dnxhr_sq", AV_PIX_FMT_YUV422P},
       {"dnxhr_hq", AV_PIX_FMT_YUV422P},
       {"dnxhr_hqx", AV_PIX_FMT_YUV422P10LE},
       {"dnxhr_444", AV_PIX_FMT_YUV444P10LE}}},
     5,
     "dnxhr_hq",
     AV_PIX_FMT_YUV422P,
     // The DNxHR profiles code whole frames only, and the containers keep no
     // field order for them.
     false,
     true},
}};

std::string Quoted(std::string_view inText)
{
    return "'" + std::string(inText) + "'";
}

// Compares only the last inSuffix.size() characters, ignoring case: "Clip.MP4" ends with ".mp4"; a
// text shorter than the suffix never matches.
bool EndsWithNoCase(std::string_view inText, std::string_view inSuffix)
{
    return inText.size() >= inSuffix.size() &&
           std::equal(inSuffix.begin(), inSuffix.end(), inText.end() - inSuffix.size(),
                      [](char inA, char inB) { return std::tolower(inA) == std::tolower(inB); });
}

const ContainerEntry* FindContainer(std::string_view inPath)
{
    for (const ContainerEntry& entry : kContainers)
        if (EndsWithNoCase(inPath, entry.mExtension))
            return &entry;
    return nullptr;
}

const CodecEntry* FindCodec(std::string_view inName)
{
    for (const CodecEntry& entry : kCodecs)
        if (entry.mName == inName)
            return &entry;
    return nullptr;
}

// Looks only at the first mProfileCount entries, so ffv1 (count 0) finds nothing, and neither does
// an empty name.
const ProfileEntry* FindProfile(const CodecEntry& inCodec, std::string_view inName)
{
    for (std::size_t i = 0; i < inCodec.mProfileCount; ++i)
        if (inCodec.mProfiles[i].mName == inName)
            return &inCodec.mProfiles[i];
    return nullptr;
}

// For messages: "baseline, main, high" for h264, an empty string for ffv1.
std::string ProfileNames(const CodecEntry& inCodec)
{
    std::string names;
    for (std::size_t i = 0; i < inCodec.mProfileCount; ++i)
        names += (i == 0 ? "" : ", ") + std::string(inCodec.mProfiles[i].mName);
    return names;
}

// Asks libavformat through the library, so callers only reach it after GetEncoderEntries has
// answered non-null.
bool ContainerHolds(const EncoderEntries& inEntries, const ContainerEntry& inContainer,
                    const CodecEntry& inCodec)
{
    return inEntries.mContainerHolds(inContainer.mMuxer, inCodec.mCodecID);
}

} // namespace

bool IsEncodedOutputPath(std::string_view inPath)
{
    return FindContainer(inPath) != nullptr;
}

std::string ResolveEncoderChoice(std::string_view inPath, bool inChromaGiven,
                                 EncoderChoice& ioChoice)
{
    const ContainerEntry* container = FindContainer(inPath);
    if (!container)
        return "-o: " + Quoted(inPath) + " is not an .mp4, .mov or .mkv file";
    // Written into ioChoice here, so the messages below and the caller name the default codec.
    if (ioChoice.mCodec.empty())
        ioChoice.mCodec = std::string(container->mDefaultCodec);
    const CodecEntry* codec = FindCodec(ioChoice.mCodec);
    if (!codec)
        return "--codec: " + Quoted(ioChoice.mCodec) + " is not h264, prores, ffv1 or dnxhd";
    std::string unavailable;
    // Loaded only after the extension and codec name pass, so a mistyped option is reported
    // without loading FFmpeg's libraries.
    const EncoderEntries* entries = GetEncoderEntries(unavailable);
    if (!entries)
        return "-o " + Quoted(inPath) + ": encoded output is not available: " + unavailable;
    if (!ContainerHolds(*entries, *container, *codec))
    {
        // Lists, in kCodecs order, every codec of the table that the muxer accepts.
        std::string held;
        for (const CodecEntry& other : kCodecs)
            if (ContainerHolds(*entries, *container, other))
                held += (held.empty() ? "" : ", ") + std::string(other.mName);
        return "-o " + Quoted(inPath) + ": " + std::string(container->mName) + " cannot hold " +
               ioChoice.mCodec + " (it holds " + held + ")";
    }
    if (!ioChoice.mProfile.empty() && codec->mProfileCount == 0)
        return "--profile: " + ioChoice.mCodec + " has no profiles";
    if (!ioChoice.mProfile.empty() && !FindProfile(*codec, ioChoice.mProfile))
        return "--profile: " + Quoted(ioChoice.mProfile) + " is not a profile of " +
               ioChoice.mCodec + " (" + ProfileNames(*codec) + ")";
    // Any set value, 0 included, counts as --crf given.
    if (ioChoice.mCrf && codec->mCodecID != AV_CODEC_ID_H264)
        return "--crf applies to h264 only (the codec is " + ioChoice.mCodec + ")";
    if (inChromaGiven && codec->mCodecID != AV_CODEC_ID_FFV1)
        return "--chroma applies to Y4M output and ffv1 only (" + ioChoice.mCodec +
               " has a sampling of its own)";
    // Checked last, so an option error is reported before a missing encoder.
    if (!entries->mHasEncoder(codec->mEncoder))
        return ioChoice.mCodec + ": this libavcodec has no " + codec->mEncoder + " encoder";
    return {};
}

EncoderFormat GetEncoderFormat(std::string_view inPath, const EncoderChoice& inChoice,
                               Y4MChroma inChroma, bool inDeep)
{
    // Returned as is for an unresolved choice: empty muxer and encoder and AV_PIX_FMT_NONE.
    EncoderFormat format;
    const ContainerEntry* container = FindContainer(inPath);
    const CodecEntry* codec = FindCodec(inChoice.mCodec);
    if (!container || !codec)
        return format;
    format.mMuxer = container->mMuxer;
    format.mEncoder = codec->mEncoder;
    // Example: prores with no --profile gives "hq", which is found, so yuv422p10le; h264 with none
    // gives "", which is not found, so the codec's yuv420p.
    format.mProfile =
        inChoice.mProfile.empty() ? std::string(codec->mDefaultProfile) : inChoice.mProfile;
    const ProfileEntry* profile = FindProfile(*codec, format.mProfile);
    format.mPixelFormat = profile ? profile->mPixelFormat : codec->mPixelFormat;
    // Example: inDeep with 4:2:0 gives yuv420p16le; 8 bits with any other sampling gives yuv444p.
    if (codec->mCodecID == AV_CODEC_ID_FFV1)
    {
        const bool subsampled = inChroma == Y4MChroma::k420;
        format.mPixelFormat = inDeep
                                  ? (subsampled ? AV_PIX_FMT_YUV420P16LE : AV_PIX_FMT_YUV444P16LE)
                                  : (subsampled ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P);
    }
    format.mCodesFields = codec->mCodesFields;
    format.mProgressiveOnly = codec->mProgressiveOnly;
    return format;
}

// Reads the codec's base pixel format, not a profile's: apart from ffv1, only h264 has yuv420p
// there, so prores and dnxhd answer false whatever their profile; an unknown codec answers false
// too.
bool StoresSubsampledChroma(const EncoderChoice& inChoice, Y4MChroma inChroma)
{
    const CodecEntry* codec = FindCodec(inChoice.mCodec);
    if (!codec)
        return false;
    if (codec->mCodecID == AV_CODEC_ID_FFV1)
        return inChroma == Y4MChroma::k420;
    return codec->mPixelFormat == AV_PIX_FMT_YUV420P;
}

} // namespace vrender
