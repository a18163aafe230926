#pragma once

// Decoded libav pictures into this library's frames: which of our pixel
// formats a decoder's format is offered in (own format first), and the
// conversion of one picture. Planes are copied as they are where our format
// matches the decoder's (8-bit 4:2:0 into planar 4:2:0, 8-bit 4:2:2 into
// YUYV); everything else goes through libswscale with the stream's colour
// matrix and range. Safe from any thread.

#include "FFmpegHandles.h"
#include "MF/IVideoFrame.h"
#include "QRT/InterfaceRef.h"
#include "QRT/Result.h"
#include "mvxmediatypes/PixelAspectRatio.h"
#include "mvxmediatypes/PixelFormat.h"

#include <vector>

namespace BE::detail
{

// The formats offered for pictures of inFormat, inWidth wide: RGB with alpha
// (16 bits a channel above 8-bit material) first, then Y'CbCr with alpha, then
// the formats whose planes map one to one.
std::vector<mvxmediatypes::PixelFormat> GetOfferedFormats(AVPixelFormat inFormat, int inWidth);

// True when pictures of inFormat carry alpha.
bool HasAlpha(AVPixelFormat inFormat);

// Converts inPicture into a new frame of inFormat (one of the offered formats).
// inColorSpace and inRange are the stream's (unspecified: BT.601 below 720
// rows, BT.709 from 720; limited range).
QRT::Result ConvertPicture(const AVFrame& inPicture, mvxmediatypes::PixelFormat inFormat,
                           AVColorSpace inColorSpace, AVColorRange inRange,
                           mvxmediatypes::PixelAspectRatio inAspectRatio,
                           QRT::InterfaceRef<MF::IVideoFrame>& outFrame);

// True when pictures of inFormat in inRange convert to inTarget with the image
// renderer's 4:2:0 kernels, at their own size (IR_ConvertYUV420Planes) and at
// exactly half without a full-size picture (IR_HalveYUV420ToBGRA8):
// limited-range 8-bit 4:2:0 to 8-bit BGRA. Everything else goes through swscale.
bool ConvertsWithImageRenderer(AVPixelFormat inFormat, AVColorRange inRange,
                               mvxmediatypes::PixelFormat inTarget);

// inPicture as 8-bit BGRA at exactly half its size, luma averaged over its 2x2
// blocks and chroma as it stands; a picture that does not convert so (see
// ConvertsWithImageRenderer, and an odd size) is converted at its own size.
QRT::Result ConvertPictureAtHalfSize(const AVFrame& inPicture, AVColorSpace inColorSpace,
                                     AVColorRange inRange,
                                     mvxmediatypes::PixelAspectRatio inAspectRatio,
                                     QRT::InterfaceRef<MF::IVideoFrame>& outFrame);

// True when the stream's pictures use BT.601 coefficients.
bool UsesBT601(AVColorSpace inColorSpace, int inHeight);

} // namespace BE::detail
