#pragma once

// vrender's encoded output (EncodedWriter.h) and the libavformat and
// libavcodec questions that option checking asks (EncoderSettings.h) live in
// a companion library, libvrender_encoder.so, with FFmpeg's encoders and
// muxers behind it. It is loaded the first time a render resolves or writes
// an encoded file (mvxcore/utility/CompanionLibrary.h), so that every other
// run starts without FFmpeg's libraries. Any thread.

#include "EncoderSettings.h"
#include "FrameWriters.h"

#include <string>

namespace vrender
{

// The companion library's entries.
struct EncoderEntries
{
    // True when libavformat's muxer inMuxer ("mp4") can hold codec inCodec
    // (an AVCodecID).
    bool (*mContainerHolds)(const char* inMuxer, int inCodec);
    // True when libavcodec has the encoder inEncoder ("libx264").
    bool (*mHasEncoder)(const char* inEncoder);
    // A new encoded writer, owned by the caller: CreateEncodedWriter's
    // arguments, with the encoder format GetEncoderFormat gives for them. It
    // does not count itself unfinished: CreateEncodedWriter wraps it in a
    // writer that does (Interrupt.h).
    FrameWriter* (*mCreateWriter)(const std::string* inPath, const EncoderChoice* inChoice,
                                  const EncoderFormat* inFormat, bool inDeep, bool inOverwrite);
};

inline constexpr const char* kEncoderLibrary = "libvrender_encoder.so";
inline constexpr const char* kEncoderEntriesName = "vrender_encoder_entries";

// The entries, the library loaded on the first call; null, with outError
// naming the library and the loader's reason, when it cannot be loaded.
const EncoderEntries* GetEncoderEntries(std::string& outError);

} // namespace vrender

extern "C" const vrender::EncoderEntries* vrender_encoder_entries();
