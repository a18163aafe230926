// Title geometry and drawing (TitleRenderer.h).

#include "title/TitleRenderer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace BE::title
{
namespace
{

// Rounds toward negative infinity, whereas / truncates: FloorHalf(5) is 2 and FloorHalf(-5) is -3.
// The value is negative when the block is wider or taller than the frame.
std::int64_t FloorHalf(std::int64_t inValue)
{
    return inValue >= 0 ? inValue / 2 : -((-inValue + 1) / 2);
}

// A colour as B, G, R and alpha.
std::array<std::uint32_t, 4> Channels(std::uint32_t inColor)
{
    // Splits 0xAARRGGBB into the frame's byte order. For example, 0x80FF0000 gives {0, 0, 255,
    // 128}.
    return {inColor & 0xFFu, (inColor >> 8) & 0xFFu, (inColor >> 16) & 0xFFu, inColor >> 24};
}

} // namespace

BlockOrigin BlockOriginAt(const TitleSettings& inSettings, const TextBlock& inBlock,
                          std::int32_t inFrameWidth, std::int32_t inFrameHeight,
                          std::int64_t inFrame)
{
    BlockOrigin origin;
    // A left-aligned block is inset a tenth of the frame width, for example 192 in a 1920-wide
    // frame.
    origin.mX = inSettings.mAlign == TitleAlign::kLeft
                    ? inFrameWidth / 10
                    : FloorHalf(std::int64_t{inFrameWidth} - inBlock.mWidth);
    origin.mY = FloorHalf(std::int64_t{inFrameHeight} - inBlock.mHeight);
    // Far frames are clamped: the block is long gone (or not yet come) there,
    // and the products stay within range.
    const std::int64_t frame =
        std::clamp<std::int64_t>(inFrame, -2, INT64_MAX / kMaxTitleSpeed / 4);
    const std::int64_t travelled = (frame + 1) * inSettings.mSpeed;
    // A roll replaces only y, so x keeps its alignment. A crawl replaces only x, so y stays
    // centred.
    if (inSettings.mMotion == TitleMotion::kRoll)
        origin.mY = inFrameHeight - travelled;
    else if (inSettings.mMotion == TitleMotion::kCrawl)
        origin.mX = inFrameWidth - travelled;
    return origin;
}

std::int64_t MovingFrameCount(const TitleSettings& inSettings, const TextBlock& inBlock,
                              std::int32_t inFrameWidth, std::int32_t inFrameHeight)
{
    // A still title, or a speed of 0 or less, gives one frame, which also avoids dividing by zero.
    if (inSettings.mMotion == TitleMotion::kStill || inSettings.mSpeed <= 0)
        return 1;
    const std::int64_t distance = inSettings.mMotion == TitleMotion::kRoll
                                      ? std::int64_t{inFrameHeight} + inBlock.mHeight
                                      : std::int64_t{inFrameWidth} + inBlock.mWidth;
    // Ceiling division minus one. For example, H 1080, h 200 and speed 4 give 1280 / 4 = 320 and
    // so 319 frames. Frame 318 has y = -196 (the last 4 rows show), and frame 319 has y = -200,
    // where the block is gone.
    const std::int64_t steps = (distance + inSettings.mSpeed - 1) / inSettings.mSpeed;
    return std::max<std::int64_t>(1, steps - 1);
}

void DrawTitle(const TitleSettings& inSettings, const TextBlock& inBlock, BlockOrigin inOrigin,
               std::uint8_t* ioBase, std::int32_t inRowBytes, std::int32_t inFrameWidth,
               std::int32_t inFrameHeight)
{
    const std::array<std::uint32_t, 4> text = Channels(inSettings.mColor);
    const std::array<std::uint32_t, 4> back = Channels(inSettings.mBackground);
    // Straight alpha: a clear background keeps colour 0.
    const std::array<std::uint8_t, 4> fill = {static_cast<std::uint8_t>(back[3] != 0 ? back[0] : 0),
                                              static_cast<std::uint8_t>(back[3] != 0 ? back[1] : 0),
                                              static_cast<std::uint8_t>(back[3] != 0 ? back[2] : 0),
                                              static_cast<std::uint8_t>(back[3])};
    // One row is filled pixel by pixel, the others copied from it.
    for (std::int32_t x = 0; x < inFrameWidth; ++x)
        std::copy(fill.begin(), fill.end(), ioBase + std::ptrdiff_t(x) * 4);
    for (std::int32_t y = 1; y < inFrameHeight; ++y)
        std::memcpy(ioBase + std::ptrdiff_t(y) * inRowBytes, ioBase, std::size_t(inFrameWidth) * 4);

    // Clips the block to the frame. A block wholly outside leaves from ≥ to, and the loops draw
    // nothing.
    const std::int64_t fromX = std::max<std::int64_t>(0, inOrigin.mX);
    const std::int64_t toX = std::min<std::int64_t>(inFrameWidth, inOrigin.mX + inBlock.mWidth);
    const std::int64_t fromY = std::max<std::int64_t>(0, inOrigin.mY);
    const std::int64_t toY = std::min<std::int64_t>(inFrameHeight, inOrigin.mY + inBlock.mHeight);
    for (std::int64_t y = fromY; y < toY; ++y)
    {
        std::uint8_t* row = ioBase + y * inRowBytes;
        // Starts at the block pixel that falls on frame column fromX in block row y - mY.
        const std::uint8_t* coverage =
            inBlock.mCoverage.data() + (y - inOrigin.mY) * inBlock.mWidth + (fromX - inOrigin.mX);
        for (std::int64_t x = fromX; x < toX; ++x)
        {
            const std::uint32_t covered = *coverage++;
            if (covered == 0)
                continue;
            // The text over the background, both straight: alphas scaled
            // by 255 until the end so the sums stay exact.
            const std::uint32_t textAlpha = (text[3] * covered + 127) / 255;
            const std::uint32_t backShare = back[3] * (255 - textAlpha);
            const std::uint32_t total = textAlpha * 255 + backShare;
            std::uint8_t* pixel = row + x * 4;
            // If both text and background are transparent, the zeroed fill stays.
            if (total == 0)
                continue;
            // Each colour channel is the alpha-weighted mean of text and background, rounded to
            // nearest.
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = static_cast<std::uint8_t>(
                    (text[channel] * textAlpha * 255 + back[channel] * backShare + total / 2) /
                    total);
            pixel[3] = static_cast<std::uint8_t>((total + 127) / 255);
        }
    }
}

} // namespace BE::title
