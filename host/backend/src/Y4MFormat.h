#pragma once

// The Y4M format, shared by Y4M files (Y4MSource) and Y4M streams
// (Y4MStream): the header line ("YUV4MPEG2 W.. H.. F.. I.. A.. C..") and
// the decoding of one frame's samples (planes Y, Cb, Cr of 8-bit samples)
// into a frame of a delivered pixel format.

#include "BE/ColorProfile.h"
#include "MF/IVideoFrame.h"
#include "QRT/InterfaceRef.h"
#include "QRT/Result.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/PixelAspectRatio.h"
#include "mvxmediatypes/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BE::detail
{

inline constexpr std::string_view kMagic = "YUV4MPEG2";
// Longer header or frame lines are refused as malformed.
inline constexpr std::size_t kMaxLineLength = 4096;
// Pictures of 720 rows and more use BT.709, smaller ones BT.601.
inline constexpr std::uint32_t kBT709MinimumHeight = 720;

enum class Chroma
{
    k420,
    k422,
    k444,
};

struct Y4MHeader
{
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::int64_t mRateNumerator = 0;
    std::int64_t mRateDenominator = 0;
    mvxmediatypes::FieldType mFieldType = mvxmediatypes::kFieldType_Progressive;
    mvxmediatypes::PixelAspectRatio mPixelAspectRatio = mvxmediatypes::kPixelAspectRatio_Square;
    Chroma mChroma = Chroma::k420;

    std::uint32_t ChromaWidth() const
    {
        return mChroma == Chroma::k444 ? mWidth : (mWidth + 1) / 2;
    }
    std::uint32_t ChromaHeight() const
    {
        return mChroma == Chroma::k420 ? (mHeight + 1) / 2 : mHeight;
    }
    std::uint64_t FrameBytes() const
    {
        return std::uint64_t{mWidth} * mHeight + 2 * std::uint64_t{ChromaWidth()} * ChromaHeight();
    }
};

// Parses the header line (without its newline). Answers an empty text, or
// the problem with outStatus the failure status.
std::string ParseY4MHeader(std::string_view inLine, Y4MHeader& outHeader, QRT::Result& outStatus);

// The formats a Y4M source of inHeader delivers, the first its own.
std::vector<mvxmediatypes::PixelFormat> GetY4MPixelFormats(const Y4MHeader& inHeader);
// The colour profile name of the header's pictures ("BT.601" or "BT.709").
std::string GetY4MColorProfileName(const Y4MHeader& inHeader);

// Scratch memory of the calling thread, one block per slot (0 or 1), kept
// from frame to frame so that a read touches no fresh pages; its content is
// undefined.
std::uint8_t* ThreadScratch(std::size_t inSlot, std::size_t inBytes);

// Decodes one frame's samples (inHeader.FrameBytes() of them) into a new
// frame of inFormat, one of GetY4MPixelFormats. Uses scratch slot 1.
QRT::Result DecodeY4MFrame(const Y4MHeader& inHeader, const std::uint8_t* inSamples,
                           mvxmediatypes::PixelFormat inFormat,
                           QRT::InterfaceRef<MF::IVideoFrame>& outFrame);

// Decodes one 4:2:0 frame's samples of even width and height into a new 8-bit
// BGRA frame of exactly half the width and height (luma averaged over 2x2
// blocks, chroma as it stands). kResult_MediaUnsupported for other pictures.
QRT::Result DecodeY4MHalfFrame(const Y4MHeader& inHeader, const std::uint8_t* inSamples,
                               QRT::InterfaceRef<MF::IVideoFrame>& outFrame);

} // namespace BE::detail
