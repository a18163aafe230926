// Conversions, scaling, fills and mattes: exact pixel values of small frames.

#include "ContractExpect.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace irtest;

using ConvertTest = ::testing::Test;

TEST_F(ConvertTest, EightBitToFloatAndBackIsExact)
{
    std::mt19937 random(1);
    // The fourth constructor argument differs for each of the three buffers, so each conversion
    // runs between buffers built with different values of it.
    Image src(kBGRA8, 17, 3, 1), f(kBGRA32f, 17, 3, 4), back(kBGRA8, 17, 3, 2);
    src.Randomise(random);
    ASSERT_EQ(Convert(src, f), kIR_NoError);
    // Channel 2 of the float pixel is the 8-bit code divided by 255, with no transfer curve on the
    // plain float format; code 255 becomes 1.0.
    EXPECT_FLOAT_EQ(f.GetF(5, 1)[2], src.Get(5, 1)[2] / 255.0f);
    ASSERT_EQ(Convert(f, back), kIR_NoError);
    // A difference of 0 means float back to 8 bits rounds every one of the 17 x 3 random pixels to
    // its original code.
    EXPECT_EQ(MaxDifference(src, back), 0);
    // Through float linear premultiplied light and back at quality 5, opaque pixels survive.
    Image opaque(kBGRA8, 256, 1), again(kBGRA8, 256, 1);
    Image linear(kIR_PixelFormat_BGRP_32f_Linear, 256, 1);
    // Blue takes every code 0 to 255 once while green runs the other way, so both ends of the
    // transfer curve are covered.
    for (int x = 0; x < 256; ++x)
        opaque.Set(x, 0, {std::uint8_t(x), std::uint8_t(255 - x), 7, 255});
    ASSERT_EQ(Convert(opaque, linear, 5), kIR_NoError);
    // Code 128 decoded by the sRGB curve is ((128/255 + 0.055) / 1.055)^2.4 ≈ 0.21586, and alpha 1
    // leaves it unscaled by premultiplication.
    EXPECT_NEAR(linear.GetF(128, 0)[0], 0.2158605f, 1e-5f);
    ASSERT_EQ(Convert(linear, again, 5), kIR_NoError);
    EXPECT_EQ(MaxDifference(opaque, again), 0);
    // Translucent pixels come back within a code once weighed by their alpha.
    Image translucent(kIR_PixelFormat_BGRP_32f_Linear, 17, 3), returned(kBGRA8, 17, 3, 3);
    // This reuses the random translucent source from the exact round trip above.
    ASSERT_EQ(Convert(src, translucent, 5), kIR_NoError);
    ASSERT_EQ(Convert(translucent, returned, 5), kIR_NoError);
    EXPECT_LE(MaxDifference(returned, src, true), 1.0);
}

TEST_F(ConvertTest, YUVInterleavedRoundTripsAndPicksMatrixByHeight)
{
    for (IR_PixelFormat yuvFormat : {kIR_PixelFormat_VUYA_4444_8u, kIR_PixelFormat_YUYV_422_8u})
    {
        // Greys survive 4:2:2 chroma averaging.
        Image src(kBGRA8, 9, 2, 1), yuv(yuvFormat, 9, 2, 3), back(kBGRA8, 9, 2);
        // i * 15 runs 0, 15, ..., 255 over the 18 pixels, two rows of nine greys; a grey carries
        // neutral chroma, so averaging pairs changes nothing.
        for (std::uint8_t i = 0; i < 18; ++i)
            src.Set(i % 9, i / 9,
                    {std::uint8_t(i * 15), std::uint8_t(i * 15), std::uint8_t(i * 15), 255});
        ASSERT_EQ(Convert(src, yuv), kIR_NoError);
        ASSERT_EQ(Convert(yuv, back), kIR_NoError);
        // A tolerance of one code allows for rounding through the integer YUV matrix.
        EXPECT_LE(MaxDifference(src, back), 1) << yuvFormat;
    }
    // Pure red: luma differs between BT.601 (below 720 rows) and BT.709.
    Image red(kBGRA8, 1, 720), out(kIR_PixelFormat_VUYA_4444_8u, 1, 720);
    red.Fill({0, 0, 255, 255});
    // BT.601 video-range luma of pure red is 16 + 219 * 0.299 ≈ 81.5, giving 81; BT.709 gives 16 +
    // 219 * 0.2126 ≈ 62.6, giving 63.
    for (const auto& [rows, luma] : {std::pair{719, 81}, std::pair{720, 63}})
    {
        // The raw call passes the row count itself, so the matrix follows the height given here
        // and not the 720 rows the buffers hold.
        ASSERT_EQ(IR_Convert(red.Data(), red.RowBytes(), kBGRA8, out.Data(), out.RowBytes(),
                             out.Format(), 1, rows, 4),
                  kIR_NoError);
        // Index 2 is Y in the V, U, Y, A byte order.
        EXPECT_EQ(out.Get(0, 0)[2], luma) << rows;
    }
}

TEST_F(ConvertTest, BottomLeftFlipsRowsAndPlanarOutputIsUnsupported)
{
    Image src(kBGRA8, 1, 3), dst(kBGRA8 | kIR_FormatBit_BottomLeft, 1, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        src.Set(0, y, {std::uint8_t(y), 0, 0, 255});
    ASSERT_EQ(Convert(src, dst), kIR_NoError);
    for (std::int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(dst.Get(0, 2 - y), (Pixel{std::uint8_t(y), 0, 0, 255}));
    Image planar(kIR_PixelFormat_YUV_420_Planar_8u, 2, 2);
    // The call names the 4:2:0 planar layout as the destination and is refused; other tests in
    // this document read from that layout without error.
    EXPECT_EQ(
        IR_Convert(src.Data(), src.RowBytes(), kBGRA8, planar.Data(), 4, planar.Format(), 1, 2, 4),
        kIR_UnsupportedFormat);
}

TEST_F(ConvertTest, ScaleConvertHalvesByAreaNearestAndBilinear)
{
    Image src(kBGRA8, 4, 4), area(kBGRA8, 2, 2), nearest(kBGRA8, 2, 2), linear(kBGRA32f, 2, 2);
    for (std::int32_t i = 0; i < 16; ++i)
        src.Set(i % 4, i / 4, {std::uint8_t(40 * (i % 4) + 10 * (i / 4)), 0, 0, 255});
    // Quality 5 gives the area average, quality 0 nearest, and quality 3 bilinear into float,
    // which keeps the unrounded mean.
    for (auto& [dst, quality] :
         {std::pair{&area, 5}, std::pair{&nearest, 0}, std::pair{&linear, 3}})
        ASSERT_EQ(IR_ScaleConvert(src.Data(), src.RowBytes(), kBGRA8, 4, 4, dst->Data(),
                                  dst->RowBytes(), dst->Format(), 2, 2, quality),
                  kIR_NoError);
    // Block (0,0): 0, 40, 10, 50 -> 25; block (1,1): 100, 140, 110, 150 -> 125.
    // Nearest takes the pixel under each output centre: source (1, 1) and (3, 3).
    EXPECT_EQ((std::array{area.Get(0, 0), area.Get(1, 1), nearest.Get(0, 0), nearest.Get(1, 1)}),
              (std::array{Pixel{25, 0, 0, 255}, Pixel{125, 0, 0, 255}, Pixel{50, 0, 0, 255},
                          Pixel{150, 0, 0, 255}}));
    // Bilinear at half size averages the same 2x2 blocks: (80 + 120 + 90 + 130) / 4 = 105.
    EXPECT_NEAR(linear.GetF(1, 0)[0], 105.0f / 255.0f, 1e-5f);
}

using FillAndMatteTest = ::testing::Test;

TEST_F(FillAndMatteTest, FillWritesTheColourInEachFormat)
{
    // The packed colour reads as alpha, red, green, blue from the top byte down, so 0x80FF0000 is
    // red 255 at alpha 128.
    auto fill = [](IR_PixelFormat inFormat, std::uint32_t inColor)
    {
        Image image(inFormat, 1, 1);
        EXPECT_EQ(IR_FillWithColor(image.Data(), image.RowBytes(), inFormat, 1, 1, inColor, 4),
                  kIR_NoError);
        return image;
    };
    EXPECT_EQ(fill(kBGRA8, 0x80FF0000u).Get(0, 0), (Pixel{0, 0, 255, 128}));
    // Premultiplying red 255 by 128/255 stores 128.
    EXPECT_EQ(fill(kBGRP8, 0x80FF0000u).Get(0, 0), (Pixel{0, 0, 128, 128}));
    EXPECT_EQ(fill(kBGRA32f, 0x80FF0000u).GetF(0, 0), (PixelF{0, 0, 1, 128.0f / 255.0f}));
    // Opaque white written to video-range YUV gives Y 235 and neutral chroma of 128.
    EXPECT_EQ(fill(kIR_PixelFormat_VUYA_4444_8u, 0xFFFFFFFFu).Get(0, 0),
              (Pixel{128, 128, 235, 255}));
}

TEST_F(FillAndMatteTest, UnPremultiplyAgainstBlackAndColouredMattes)
{
    // Against black the result equals the plain premultiplied -> straight conversion, in place.
    Image frame(kBGRA8, 2, 1);
    // Straight values are 64 * 255 / 128 = 127.5, which rounds to 128, and 32 * 255 / 128 = 63.75,
    // which rounds to 64.
    frame.Set(0, 0, {64, 32, 0, 128});
    // At alpha 0 the colour is zeroed instead of divided by zero.
    frame.Set(1, 0, {50, 50, 50, 0});
    // The same buffer is passed as source and destination, with 8 row bytes for two 4-byte pixels.
    ASSERT_EQ(IR_UnPremultiplyAgainstMatteColor(frame.Data(), 8, frame.Data(), 8, kBGRA8, 2, 1, 0u,
                                                kIR_FormatBit_StraightAlpha, 4),
              kIR_NoError);
    EXPECT_EQ(frame.Get(0, 0), (Pixel{128, 64, 0, 128}));
    EXPECT_EQ(frame.Get(1, 0), (Pixel{0, 0, 0, 0}));
    // Colour 51 (0.2) at alpha 128 over a white matte was stored as 153.
    const Image white = One(kBGRA8, {153, 255, 128, 128});
    Image out(kBGRA8, 1, 1);
    auto unPremultiply = [&](std::uint32_t inOutputAlpha)
    {
        EXPECT_EQ(IR_UnPremultiplyAgainstMatteColor(white.Data(), 4, out.Data(), 4, kBGRA8, 1, 1,
                                                    0xFFFFFFFFu, inOutputAlpha, 4),
                  kIR_NoError);
        return out.Get(0, 0);
    };
    // Green (255 - 127) / (128/255) gives 255.
    const Pixel p = unPremultiply(kIR_FormatBit_StraightAlpha);
    EXPECT_NEAR(p[0], 51, 1);
    // (128 - 127) / 128 of full scale is 1.99.
    EXPECT_EQ(p, (Pixel{p[0], 255, 2, 128}));
    // With premultiplied output the straight blue of about 51.8 is scaled back by 128/255, giving
    // about 26.
    EXPECT_NEAR(unPremultiply(kIR_FormatBit_PremultipliedAlpha)[0], 26, 1);
    // A value of 1 names neither alpha bit, so the input contract fails.
    EXPECT_INPUT_CONTRACT(unPremultiply(1u), "inOutputAlpha == kIR_FormatBit_StraightAlpha || "
                                             "inOutputAlpha == kIR_FormatBit_PremultipliedAlpha");
}

TEST_F(FillAndMatteTest, EightBitUnPremultiplyEqualsTheFloatPath)
{
    // Every (code, alpha) pair, against a matte whose components differ, in both
    // output associations: the 8-bit codes are the float results rounded.
    Image bytes(kBGRA8, 256, 256), floats(kBGRA32f, 256, 256);
    // Column p holds the code and row a holds the alpha, so all 65536 pairs appear once.
    for (std::int32_t a = 0; a < 256; ++a)
        for (std::int32_t p = 0; p < 256; ++p)
        {
            const auto code = static_cast<std::uint8_t>(p);
            bytes.Set(
                p, a,
                {code, static_cast<std::uint8_t>(255 - p), code, static_cast<std::uint8_t>(a)});
            floats.SetF(p, a,
                        {p * (1.0f / 255.0f), (255 - p) * (1.0f / 255.0f), p * (1.0f / 255.0f),
                         a * (1.0f / 255.0f)});
        }
    for (const std::uint32_t alpha :
         {kIR_FormatBit_StraightAlpha, kIR_FormatBit_PremultipliedAlpha})
    {
        // Only the alpha-association bit of the output format is swapped for the one under test.
        const IR_PixelFormat out8 = (kBGRA8 & ~kIR_FormatBit_StraightAlpha) | alpha;
        const IR_PixelFormat outF = (kBGRA32f & ~kIR_FormatBit_StraightAlpha) | alpha;
        Image b8(out8, 256, 256), bF(outF, 256, 256);
        // The matte 0xFF20A0F0 has red 0x20, green 0xA0 and blue 0xF0, so a channel read against
        // the wrong matte component would show up as a mismatch.
        ASSERT_EQ(IR_UnPremultiplyAgainstMatteColor(bytes.Data(), bytes.RowBytes(), b8.Data(),
                                                    b8.RowBytes(), kBGRA8, 256, 256, 0xFF20A0F0u,
                                                    alpha, 4),
                  kIR_NoError);
        ASSERT_EQ(IR_UnPremultiplyAgainstMatteColor(floats.Data(), floats.RowBytes(), bF.Data(),
                                                    bF.RowBytes(), kBGRA32f, 256, 256, 0xFF20A0F0u,
                                                    alpha, 4),
                  kIR_NoError);
        int mismatches = 0;
        for (std::int32_t y = 0; y < 256; ++y)
            for (std::int32_t x = 0; x < 256; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    // Adding 0.5, clamping, then truncating rounds half up; for example 51.0
                    // becomes 51.5 and then 51, and a negative result clamps to 0.
                    const float v = bF.GetF(x, y)[c] * 255.0f + 0.5f;
                    const auto expected = static_cast<int>(std::clamp(v, 0.0f, 255.0f));
                    mismatches += b8.Get(x, y)[c] != expected;
                }
        EXPECT_EQ(mismatches, 0) << "output alpha bit " << alpha;
    }
}

} // namespace
