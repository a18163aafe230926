#pragma once

// Laying out and rasterising title text with FreeType: UTF-8 text of one or
// more lines, at a pixel size, left or centre aligned, with the font's
// kerning, into one 8-bit antialiased coverage mask.
//
// Layout: every line has the font's line height at that size; line i's
// baseline lies i line heights below the first's. Glyphs are placed at whole
// pixels (the pen, kerning included, is rounded per glyph), so the mask is
// exact at any whole-pixel position. A centred line starts half the
// difference between the widest line's advance and its own further right.
// The mask is the bounding box of the pixels any glyph covers (empty for
// text that draws nothing, such as spaces).
//
// Threads: one FreeType library serves the process; laying out takes its
// lock, so any thread may lay out at any time. The mask is a plain value.

#include "BE/TitleSettings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BE::title
{

// The most pixels laid out, in the mask (width times height) and in the
// glyphs' own bitmaps together, so that a runaway text is refused rather
// than exhausting memory.
inline constexpr std::int64_t kMaxBlockPixels = std::int64_t{1} << 26;

struct TextBlock
{
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    // mWidth * mHeight coverage values, row by row; 255 is fully covered.
    std::vector<std::uint8_t> mCoverage;
};

struct LayoutResult
{
    // Empty when the text was laid out.
    std::string mError;
    TextBlock mBlock;
};

// The code points of UTF-8 text; false (and outBadByte set to the offset of
// the first byte that is not valid UTF-8) for malformed text, overlong forms
// and surrogates.
bool DecodeUtf8(std::string_view inText, std::vector<char32_t>& outCodePoints,
                std::size_t& outBadByte);

// Lays out inSettings' text (its text, size, font and alignment). Errors name
// the font file or the problem: "<font>: cannot open the font (FreeType error
// 1)", "the text is not valid UTF-8 (byte 3)", "the text block of 40000x20
// pixels is too large".
LayoutResult LayOutText(const TitleSettings& inSettings);

} // namespace BE::title
