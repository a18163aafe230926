#pragma once

// The entry of the FFmpeg media companion library (libvr_ffmpegmedia.so):
// the FFmpeg video source, with the demuxers and decoders it pulls in, kept
// out of the back end so that a program maps FFmpeg's libraries only once it
// opens a file FFmpeg reads. BE::OpenFFmpegSource loads the library on first
// use (mvxcore/utility/CompanionLibrary.h) and calls the entry.

#include "BE/VideoSources.h"

#include <string>

namespace BE::detail
{

inline constexpr const char* kFFmpegMediaLibrary = "libvr_ffmpegmedia.so";
inline constexpr const char* kFFmpegOpenEntryName = "vr_ffmpegmedia_open";

// OpenFFmpegSource's work, inside the library.
OpenStatus OpenFFmpegFile(const std::string& inPath, VideoSourceRef& outSource);

// The entry: OpenFFmpegFile, its status in *outStatus.
using FFmpegOpenEntry = void (*)(const std::string* inPath, VideoSourceRef* outSource,
                                 OpenStatus* outStatus);

} // namespace BE::detail

extern "C" void vr_ffmpegmedia_open(const std::string* inPath, BE::VideoSourceRef* outSource,
                                    BE::OpenStatus* outStatus);
