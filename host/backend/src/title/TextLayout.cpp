// Title text laid out and rasterised with FreeType (TextLayout.h).

#include "title/TextLayout.h"

#include <algorithm>
#include <ft2build.h>
#include <memory>
#include <mutex>
#include FT_FREETYPE_H

namespace BE::title
{
namespace
{

// The process's FreeType library. FreeType lets one library serve several
// threads only when faces are made, used and freed one thread at a time, so
// all of that happens under mMutex.
class FreeTypeLibrary
{
public:
    // The start-up error is kept instead of thrown, so LayOutText reports it on every call. The
    // destructor frees the library only if it started.
    FreeTypeLibrary() { mInitError = FT_Init_FreeType(&mLibrary); }
    ~FreeTypeLibrary()
    {
        if (mInitError == 0)
            FT_Done_FreeType(mLibrary);
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

    // Guards every use of mLibrary and of the faces made from it.
    std::mutex mMutex;
    FT_Library mLibrary = nullptr;
    FT_Error mInitError = 0;
};

// A function-local static, so the library is made on first use (C++ makes that initialisation
// thread-safe) and is freed at process exit.
FreeTypeLibrary& Library()
{
    static FreeTypeLibrary sLibrary;
    return sLibrary;
}

// Lets a unique_ptr free a face with FT_Done_Face. FacePtr names FT_Face's pointee type because
// FT_Face is itself a pointer.
struct FaceDeleter
{
    void operator()(FT_Face inFace) const { FT_Done_Face(inFace); }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// For example, ("f.ttf: cannot open the font", 1) gives "f.ttf: cannot open the font (FreeType
// error 1)".
std::string FreeTypeError(const std::string& inWhat, FT_Error inError)
{
    return inWhat + " (FreeType error " + std::to_string(inError) + ")";
}

// One rendered glyph at its place in layout pixels (y down, the first
// line's top at 0).
struct PlacedGlyph
{
    // The bitmap's top-left corner in layout pixels. mLeft later gains the centring shift.
    std::int32_t mLeft = 0;
    std::int32_t mTop = 0;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    // mWidth * mHeight bytes, row by row with the top row first and no padding.
    std::vector<std::uint8_t> mCoverage;
};

struct Line
{
    std::vector<PlacedGlyph> mGlyphs;
    // The pen's advance over the line, in 26.6 pixels.
    FT_Pos mAdvance = 0;
};

// Copies the slot's bitmap into an owned buffer, because the slot is overwritten by the next
// FT_Load_Glyph. It reads one byte per pixel, which holds because the only caller passes
// FT_PIXEL_MODE_GRAY slots. Rows may be padded (|pitch| can exceed width), so each row is copied
// on its own.
PlacedGlyph CopyBitmap(const FT_GlyphSlot inSlot, std::int32_t inLeft, std::int32_t inTop)
{
    const FT_Bitmap& bitmap = inSlot->bitmap;
    PlacedGlyph glyph;
    glyph.mLeft = inLeft;
    glyph.mTop = inTop;
    glyph.mWidth = static_cast<std::int32_t>(bitmap.width);
    glyph.mHeight = static_cast<std::int32_t>(bitmap.rows);
    glyph.mCoverage.resize(std::size_t(glyph.mWidth) * glyph.mHeight);
    for (std::int32_t y = 0; y < glyph.mHeight; ++y)
    {
        // A negative pitch stores the rows bottom up.
        const std::ptrdiff_t row = bitmap.pitch >= 0 ? y : glyph.mHeight - 1 - y;
        // With a negative pitch, memory row 0 is the bottom row, so top-down row y reads memory
        // row height-1-y. For example, with height 10, y 0 reads memory row 9.
        std::copy_n(bitmap.buffer + row * std::abs(bitmap.pitch), glyph.mWidth,
                    glyph.mCoverage.begin() + std::ptrdiff_t(y) * glyph.mWidth);
    }
    return glyph;
}

// Crops inCanvas (inWidth x inHeight) to the box of its covered pixels.
TextBlock Cropped(const std::vector<std::uint8_t>& inCanvas, std::int32_t inWidth,
                  std::int32_t inHeight)
{
    // Empty-box sentinels: left and top start past the far edges and right and bottom start at -1,
    // so the first covered pixel sets all four. If right is still -1 afterwards, nothing was
    // covered.
    std::int32_t left = inWidth, right = -1, top = inHeight, bottom = -1;
    for (std::int32_t y = 0; y < inHeight; ++y)
        for (std::int32_t x = 0; x < inWidth; ++x)
            if (inCanvas[std::size_t(y) * inWidth + x] != 0)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    TextBlock block;
    // An all-zero canvas gives a 0x0 block with empty coverage, not an error.
    if (right < 0)
        return block;
    // The bounds are inclusive, so covered columns 3 through 7 give a width of 5.
    block.mWidth = right - left + 1;
    block.mHeight = bottom - top + 1;
    block.mCoverage.resize(std::size_t(block.mWidth) * block.mHeight);
    for (std::int32_t y = 0; y < block.mHeight; ++y)
        std::copy_n(inCanvas.begin() + std::ptrdiff_t(top + y) * inWidth + left, block.mWidth,
                    block.mCoverage.begin() + std::ptrdiff_t(y) * block.mWidth);
    return block;
}

} // namespace

bool DecodeUtf8(std::string_view inText, std::vector<char32_t>& outCodePoints,
                std::size_t& outBadByte)
{
    outCodePoints.clear();
    std::size_t i = 0;
    while (i < inText.size())
    {
        const auto lead = static_cast<unsigned char>(inText[i]);
        std::size_t length = 0;
        char32_t value = 0;
        char32_t lowest = 0;
        // A lead of 0xxxxxxx means one byte, 110xxxxx two, 1110xxxx three and 11110xxx four. A
        // stray continuation byte (10xxxxxx) or an 11111xxx lead falls to the else and is reported
        // at its own offset.
        if (lead < 0x80)
            length = 1, value = lead;
        else if ((lead & 0xE0) == 0xC0)
            length = 2, value = lead & 0x1F, lowest = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, value = lead & 0x0F, lowest = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, value = lead & 0x07, lowest = 0x10000;
        else
        {
            outBadByte = i;
            return false;
        }
        for (std::size_t k = 1; k < length; ++k)
        {
            // Both truncation and a byte that is not a continuation report the offset of that
            // byte, not of the lead. For example, "\xC3A" fails at offset 1.
            if (i + k >= inText.size() ||
                (static_cast<unsigned char>(inText[i + k]) & 0xC0) != 0x80)
            {
                outBadByte = i + k;
                return false;
            }
            // Each continuation byte adds 6 payload bits. For example, C3 A9 gives (0x03 << 6) |
            // 0x29 = 0xE9.
            value = (value << 6) | (static_cast<unsigned char>(inText[i + k]) & 0x3F);
        }
        // Overlong forms (C0 80 encodes 0, below 0x80), values above U+10FFFF (a lead of F5..F7
        // passes the four-byte mask) and UTF-16 surrogates are reported at the lead byte.
        if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        {
            outBadByte = i;
            return false;
        }
        outCodePoints.push_back(value);
        i += length;
    }
    return true;
}

LayoutResult LayOutText(const TitleSettings& inSettings)
{
    LayoutResult result;
    std::vector<char32_t> codePoints;
    std::size_t badByte = 0;
    // Decoding runs before the lock is taken, so malformed text never waits for the lock.
    if (!DecodeUtf8(inSettings.mText, codePoints, badByte))
    {
        result.mError = "the text is not valid UTF-8 (byte " + std::to_string(badByte) + ")";
        return result;
    }
    const std::string& fontPath = inSettings.FontPath();

    FreeTypeLibrary& library = Library();
    // The lock is held until return. face is declared after lock, so FT_Done_Face runs before the
    // unlock and every face call happens under the mutex.
    std::lock_guard lock(library.mMutex);
    if (library.mInitError != 0)
    {
        result.mError = FreeTypeError("FreeType cannot start", library.mInitError);
        return result;
    }
    FT_Face rawFace = nullptr;
    // Face index 0 is the first face in the font file.
    if (const FT_Error error = FT_New_Face(library.mLibrary, fontPath.c_str(), 0, &rawFace))
    {
        result.mError = FreeTypeError(fontPath + ": cannot open the font", error);
        return result;
    }
    const FacePtr face(rawFace);
    // A width of 0 makes FreeType use the height for both dimensions.
    if (const FT_Error error =
            FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(inSettings.mSize)))
    {
        result.mError = FreeTypeError(
            fontPath + ": cannot set the size " + std::to_string(inSettings.mSize), error);
        return result;
    }
    const FT_Size_Metrics& metrics = face->size->metrics;
    // The metrics are in 26.6 fixed point, and (v + 63) >> 6 rounds up to whole pixels. For
    // example, 1150 (17.97 px) becomes 18. The line height is at least 1.
    const std::int32_t lineHeight =
        std::max<std::int32_t>(1, static_cast<std::int32_t>((metrics.height + 63) >> 6));
    const auto ascender = static_cast<std::int32_t>((metrics.ascender + 63) >> 6);
    const bool kerning = FT_HAS_KERNING(face.get());

    // The text starts with one line. A trailing newline adds an empty line that has no glyphs and
    // zero advance.
    std::vector<Line> lines(1);
    FT_UInt previous = 0;
    std::int64_t glyphPixels = 0;
    for (const char32_t codePoint : codePoints)
    {
        // Resetting previous stops a kerning pair from spanning two lines.
        if (codePoint == U'\n')
        {
            lines.emplace_back();
            previous = 0;
            continue;
        }
        // Other control characters draw nothing and take no room.
        if (codePoint < 0x20 || codePoint == 0x7F)
            continue;
        Line& line = lines.back();
        // Index 0 is the font's missing glyph. It is still loaded and drawn, but the checks below
        // never kern it.
        const FT_UInt index = FT_Get_Char_Index(face.get(), codePoint);
        if (kerning && previous != 0 && index != 0)
        {
            FT_Vector delta{};
            FT_Get_Kerning(face.get(), previous, index, FT_KERNING_DEFAULT, &delta);
            // The kerning delta is in 26.6 units and moves the pen before this glyph is placed.
            line.mAdvance += delta.x;
        }
        previous = index;
        if (const FT_Error error = FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER))
        {
            result.mError = FreeTypeError(fontPath + ": cannot draw the character U+" +
                                              std::to_string(std::uint32_t(codePoint)),
                                          error);
            return result;
        }
        const FT_GlyphSlot slot = face->glyph;
        // The baseline is the rounded ascender plus one line height per earlier line. For example,
        // with ascender 15 and line height 18, the third line's baseline is 15 + 36 = 51.
        const auto baseline =
            static_cast<std::int32_t>(ascender + lineHeight * std::int32_t(lines.size() - 1));
        // This sums the area of every rendered bitmap, including the ones not kept. It is checked
        // after each glyph, so a runaway text stops before its copies use too much memory.
        glyphPixels += std::int64_t{slot->bitmap.width} * slot->bitmap.rows;
        if (glyphPixels > kMaxBlockPixels)
        {
            result.mError =
                "the text is too large to draw at size " + std::to_string(inSettings.mSize);
            return result;
        }
        // Only non-empty 8-bit grey bitmaps are kept. Spaces (0x0) and other pixel modes draw
        // nothing but still advance the pen.
        if (slot->bitmap.width > 0 && slot->bitmap.rows > 0 &&
            slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            line.mGlyphs.push_back(CopyBitmap(
                slot, static_cast<std::int32_t>((line.mAdvance + 32) >> 6) + slot->bitmap_left,
                baseline - slot->bitmap_top));
        line.mAdvance += slot->advance.x;
    }

    // The widest advance, in 26.6 units.
    FT_Pos widest = 0;
    for (const Line& line : lines)
        widest = std::max(widest, line.mAdvance);
    // The union of all glyph boxes. right and bottom are exclusive, and left and top may be
    // negative when bearings reach left of the pen or glyphs rise above the ascender.
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (Line& line : lines)
    {
        const auto shift = inSettings.mAlign == TitleAlign::kCenter
                               ? static_cast<std::int32_t>(((widest - line.mAdvance) / 2 + 32) >> 6)
                               : 0;
        for (PlacedGlyph& glyph : line.mGlyphs)
        {
            glyph.mLeft += shift;
            left = std::min<std::int64_t>(left, glyph.mLeft);
            top = std::min<std::int64_t>(top, glyph.mTop);
            right = std::max<std::int64_t>(right, std::int64_t{glyph.mLeft} + glyph.mWidth);
            bottom = std::max<std::int64_t>(bottom, std::int64_t{glyph.mTop} + glyph.mHeight);
        }
    }
    // When no glyph was kept, the result has an empty error and a 0x0 block.
    if (right == INT64_MIN)
        return result;
    const std::int64_t width = right - left;
    const std::int64_t height = bottom - top;
    // The size is checked before the canvas is allocated.
    if (width * height > kMaxBlockPixels)
    {
        result.mError = "the text block of " + std::to_string(width) + "x" +
                        std::to_string(height) + " pixels is too large";
        return result;
    }
    std::vector<std::uint8_t> canvas(std::size_t(width * height));
    for (const Line& line : lines)
        for (const PlacedGlyph& glyph : line.mGlyphs)
            for (std::int32_t y = 0; y < glyph.mHeight; ++y)
            {
                // Canvas offsets subtract left and top, so the union box starts at canvas (0,0).
                std::uint8_t* row =
                    canvas.data() + (glyph.mTop - top + y) * width + (glyph.mLeft - left);
                const std::uint8_t* source = glyph.mCoverage.data() + std::size_t(y) * glyph.mWidth;
                // Overlapping glyphs keep the stronger coverage.
                for (std::int32_t x = 0; x < glyph.mWidth; ++x)
                    row[x] = std::max(row[x], source[x]);
            }
    // Glyph bitmaps can have zero-coverage margins, so the canvas is cropped to the pixels
    // actually covered.
    result.mBlock =
        Cropped(canvas, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    return result;
}

} // namespace BE::title
