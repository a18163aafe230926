#pragma once

// Where a title's text block stands in each frame, how long a roll or crawl
// lasts, and drawing one frame: the block's coverage in the text colour over
// the background colour, in 8-bit BGRA with straight alpha (the convention
// of media with alpha, as PNG files deliver it).
//
// Geometry, for a frame of W x H and a block of w x h, at frame n:
//   horizontal  left aligned: x = W / 10; centred: x = (W - w) / 2
//   vertical    y = (H - h) / 2
//   roll        y = H - (n + 1) * speed  (frame 0 shows the block's top rows)
//   crawl       x = W - (n + 1) * speed  (frame 0 shows its left columns)
// Halves are floored. A roll lasts while some of the block is in the frame:
// ceil((H + h) / speed) - 1 frames (a crawl: W + w), and at least one.
// Frames before 0 and after the last show only the background.
//
// Plain functions of their arguments; any thread may call them.

#include "BE/TitleSettings.h"
#include "title/TextLayout.h"

#include <cstdint>

namespace BE::title
{

struct BlockOrigin
{
    std::int64_t mX = 0;
    std::int64_t mY = 0;
};

BlockOrigin BlockOriginAt(const TitleSettings& inSettings, const TextBlock& inBlock,
                          std::int32_t inFrameWidth, std::int32_t inFrameHeight,
                          std::int64_t inFrame);

// The roll/crawl duration in frames; 1 for a still title.
std::int64_t MovingFrameCount(const TitleSettings& inSettings, const TextBlock& inBlock,
                              std::int32_t inFrameWidth, std::int32_t inFrameHeight);

// Draws the picture of inFrameWidth x inFrameHeight with the block at
// inOrigin into ioBase (rows of inRowBytes, B, G, R, A per pixel).
void DrawTitle(const TitleSettings& inSettings, const TextBlock& inBlock, BlockOrigin inOrigin,
               std::uint8_t* ioBase, std::int32_t inRowBytes, std::int32_t inFrameWidth,
               std::int32_t inFrameHeight);

} // namespace BE::title
