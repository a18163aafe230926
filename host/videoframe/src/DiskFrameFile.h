#pragma once

// The file format of the disk frame store: one frame per file, a fixed
// header followed by the pixel payload (the planes' rows, top to bottom, each
// plane's rows at that plane's row bytes), raw or LZ4-compressed.
//
// The header names the frame's key, its format, size, row bytes, pixel
// aspect ratio, field type and alpha kind, how the payload is stored, its
// length and its XXH3 checksum, and ends with the XXH3 checksum of the header
// itself. Decoding checks every one of them against the file: a short, long,
// torn or altered file, or one filed under another key, decodes to nothing.
// Stateless functions; any thread.

#include "MF/IVideoFrame.h"
#include "QRT/InterfaceRef.h"
#include "VF/DiskFrameStore.h"
#include "mvxcore/utility/Guid.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace VF::detail
{

inline constexpr char kDiskFrameMagic[8] = {'V', 'R', 'D', 'F', 'R', 'A', 'M', 'E'};
inline constexpr std::uint32_t kDiskFrameVersion = 1;
inline constexpr const char* kDiskFrameExtension = ".vrframe";

// The file of inKey under inFolder: "<folder>/<first two hex digits>/<32 hex
// digits>.vrframe".
std::filesystem::path DiskFramePath(const std::filesystem::path& inFolder,
                                    const mvxcore::utility::Guid& inKey);
// The key a file name (without folder) names; false when it names none.
bool KeyFromDiskFrameName(const std::string& inName, mvxcore::utility::Guid& outKey);

// Writes the file of inFrame under inKey to inDescriptor (an empty file
// open for writing) and sets outBytes to its length. False when the frame's
// format is not an uncompressed raster this process can lay out, or when the
// write fails.
bool WriteDiskFrame(int inDescriptor, const MF::IVideoFrame& inFrame,
                    const mvxcore::utility::Guid& inKey, DiskFrameCompression inCompression,
                    std::uint64_t& outBytes);
// The frame that the file open on inDescriptor, inFileBytes long, holds, or
// empty when the file is not a sound frame of inKey (or cannot be read).
QRT::InterfaceRef<MF::IVideoFrame> ReadDiskFrame(int inDescriptor, std::uint64_t inFileBytes,
                                                 const mvxcore::utility::Guid& inKey);

} // namespace VF::detail
