// The vectorised kernels against the plain reference kernels on random buffers: every
// tail length of the widest vectors (up to 64 pixels), odd misalignments, padded rows.

#include "ImageTestSupport.h"
#include "Kernels.h"
#include "ReferenceKernels.h"
#include "SimdKernels.h"
#include "SimdLinear8.h"
#include "SimdMotionF.h"
#include "SimdScale.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using namespace irtest;

// Widths that cover an empty body, every partial last vector and several whole ones.
std::vector<std::int32_t> Widths()
{
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 1; w <= 67; ++w)
        widths.push_back(w);
    widths.push_back(131);
    return widths;
}

// Draws a random source through inMatrix onto a random destination with the renderer and with
// the reference; answers the alpha-weighted largest difference. An opaque source has one
// transparent pixel, off its corner.
double MotionAgainstReference(std::mt19937& ioRandom, IR_PixelFormat inFormat, Image ioSrc,
                              Image ioDst, const IR_AffineMatrix& inMatrix, float inOpacity,
                              std::int32_t inQuality, bool inLower, bool inOpaque = false)
{
    const bool straight = inFormat == kBGRA8;
    ioSrc.Randomise(ioRandom);
    if (inOpaque)
    {
        ioSrc.MakeOpaque();
        ioSrc.Set(ioSrc.Width() / 2, ioSrc.Height() / 2, {0, 0, 0, 0});
    }
    if (straight) // a straight pixel of alpha 0 with colour must come out as 0
        ioSrc.Set(2, 2, {50, 60, 70, 0});
    ioDst.Randomise(ioRandom);
    Image expected = Copy(ioDst, 0);
    IR::Reference::Motion8(ioSrc.Data(), ioSrc.RowBytes(), ioSrc.Width(), ioSrc.Height(),
                           expected.Data(), expected.RowBytes(), ioDst.Width(), ioDst.Height(),
                           straight, inMatrix, inOpacity, inQuality, inLower);
    EXPECT_EQ(Draw(ioSrc, ioDst, inMatrix, inQuality, kIR_Field_All, inLower, inOpacity),
              kIR_NoError);
    return MaxDifference(ioDst, expected, straight);
}

using FastKernelTest = ::testing::Test;

TEST_F(FastKernelTest, CompositeMatchesReferenceAtEveryTailLengthAndKeepsThePadding)
{
    std::mt19937 random(21);
    for (IR_PixelFormat format : {kBGRA8, kBGRP8, kBGRA32f, kBGRP32f})
        for (float opacity : {1.0f, 0.61f, 0.0f})
            for (std::int32_t width : Widths())
            {
                SCOPED_TRACE(testing::Message() << "format " << format << " opacity " << opacity
                                                << " width " << width);
                const std::int32_t misalign = width % 4;
                Image src(format, width, 2, misalign), dst(format, width, 2, 3 - misalign);
                src.Randomise(random);
                dst.Randomise(random);
                const auto rowBytes = IR_MinimumRowBytes(format, width);
                for (std::int32_t y = 0; y < 2; ++y)
                    std::memset(dst.Row(y) + rowBytes, 0xA5, Image::kPadding);
                // Every fifth 8-bit source pixel transparent (a straight one keeping colour).
                for (std::int32_t x = 0; x < width && !src.IsFloat(); x += 5)
                    src.Row(0)[4 * x + 3] = 0;
                for (std::int32_t x = 0; x < width && format == kBGRP8; x += 5)
                    src.Set(x, 0, {0, 0, 0, 0});
                Image expected = Copy(dst, 0);
                IR::Reference::Composite(src.Data(), src.RowBytes(), expected.Data(),
                                         expected.RowBytes(), format, width, 2, opacity);
                ASSERT_EQ(Composite(src, dst, opacity), kIR_NoError);
                ASSERT_LE(MaxDifference(dst, expected), dst.IsFloat() ? 1e-5 : 1);
                // The vector tails write nothing into the row padding.
                for (int i = 0; i < 2 * Image::kPadding; ++i)
                    ASSERT_EQ(dst.Row(i / Image::kPadding)[rowBytes + i % Image::kPadding], 0xA5);
            }
}

TEST_F(FastKernelTest, MixMatchesReferenceOnMisalignedOddRows)
{
    std::mt19937 random(5);
    for (IR_PixelFormat format : {kBGRA8, kBGRP32f})
    {
        Image a(format, 31, 4, 1), b(format, 31, 4, 2), d(format, 31, 4, 3), e(format, 31, 4, 0);
        a.Randomise(random);
        b.Randomise(random);
        const double tolerance = d.IsFloat() ? 1e-6 : 1;
        IR_CrossDissolve(a.Data(), a.RowBytes(), b.Data(), b.RowBytes(), d.Data(), d.RowBytes(),
                         format, 31, 4, 0.3f, 4);
        IR::Reference::CrossDissolve(a.Data(), a.RowBytes(), b.Data(), b.RowBytes(), e.Data(),
                                     e.RowBytes(), format, 31, 4, 0.3);
        EXPECT_LE(MaxDifference(d, e), tolerance) << format;
        const void* srcs[] = {a.Data(), b.Data(), a.Data()};
        const std::int32_t rows[] = {a.RowBytes(), b.RowBytes(), a.RowBytes()};
        const double weights[] = {0.2, 0.7, 0.3};
        IR_Accumulate(srcs, rows, weights, 3, d.Data(), d.RowBytes(), format, 31, 4, 4);
        IR::Reference::Accumulate(srcs, rows, weights, 3, e.Data(), e.RowBytes(), format, 31, 4);
        EXPECT_LE(MaxDifference(d, e), tolerance) << format;
    }
}

TEST_F(FastKernelTest, AssociationChangesMatchReference)
{
    std::mt19937 random(24);
    for (std::int32_t width : Widths())
    {
        SCOPED_TRACE(testing::Message() << "width " << width);
        Image straight(kBGRA8, width, 2, width % 3), premultiplied(kBGRP8, width, 2, 1),
            expected(kBGRP8, width, 2), back(kBGRA8, width, 2, 2), backExpected(kBGRA8, width, 2);
        straight.Randomise(random);
        auto convert = [&](const Image& inSrc, Image& outDst)
        {
            ASSERT_EQ(IR_Convert(inSrc.Data(), inSrc.RowBytes(), inSrc.Format(), outDst.Data(),
                                 outDst.RowBytes(), outDst.Format(), width, 2, 4),
                      kIR_NoError);
        };
        convert(straight, premultiplied);
        IR::Reference::StraightToPremultiplied8(straight.Data(), straight.RowBytes(),
                                                expected.Data(), expected.RowBytes(), width, 2);
        // The fixed-point product is exactly rounded: no difference at all.
        ASSERT_EQ(MaxDifference(premultiplied, expected), 0);
        // Un-premultiplying arbitrary bytes (colour above alpha included) clamps to 255.
        Image any(kBGRP8, width, 2, 3);
        any.Randomise(random);
        for (std::int32_t x = 0; x < width; x += 3)
            any.Set(x, 0, {200, 17, 90, static_cast<std::uint8_t>(x % 7 == 0 ? 0 : 60)});
        convert(any, back);
        IR::Reference::PremultipliedToStraight8(any.Data(), any.RowBytes(), backExpected.Data(),
                                                backExpected.RowBytes(), width, 2);
        ASSERT_LE(MaxDifference(back, backExpected), 1);
    }
}

// Every route from 4:2:0 (one buffer or three planes, into 8-bit or float BGRA; the float
// ones go pixel by pixel) filters the chroma as the reference does.
TEST_F(FastKernelTest, YUV420MatchesReferenceAtEveryTailLengthOnEveryInstructionSet)
{
    std::mt19937 random(25);
    std::uniform_int_distribution<int> code(0, 255);
    OnEveryInstructionSet(
        [&]
        {
            for (std::int32_t width : Widths())
                for (bool bt601 : {true, false})
                {
                    const std::int32_t height = 3, rowBytes = (width + 3) & ~1;
                    // Every code, including those outside video range (they clamp); an odd start.
                    std::vector<std::uint8_t> storage(std::size_t(rowBytes) * height +
                                                      2 * (rowBytes / 2) * ((height + 1) / 2) + 2);
                    for (auto& v : storage)
                        v = static_cast<std::uint8_t>(code(random));
                    const std::uint8_t* planes = storage.data() + 1;
                    const IR_PixelFormat format =
                        kIR_PixelFormat_YUV_420_Planar_8u |
                        (bt601 ? kIR_FormatBit_BT601 : kIR_FormatBit_BT709);
                    Image expected(kBGRA8, width, height);
                    IR::Reference::YUV420ToBGRA8(planes, rowBytes, bt601, expected.Data(),
                                                 expected.RowBytes(), width, height);
                    const std::uint8_t* u = planes + rowBytes * height;
                    const std::uint8_t* v = u + (rowBytes / 2) * ((height + 1) / 2);
                    for (const bool separate : {false, true})
                        for (const IR_PixelFormat to : {kBGRA8, kIR_PixelFormat_BGRA_32f})
                        {
                            Image dst(to, width, height, 1), bytes(kBGRA8, width, height);
                            ASSERT_EQ(separate ? IR_ConvertYUV420Planes(
                                                     planes, rowBytes, u, rowBytes / 2, v,
                                                     rowBytes / 2, bt601, dst.Data(),
                                                     dst.RowBytes(), to, width, height)
                                               : IR_Convert(planes, rowBytes, format, dst.Data(),
                                                            dst.RowBytes(), to, width, height, 4),
                                      kIR_NoError);
                            ASSERT_EQ(IR_Convert(dst.Data(), dst.RowBytes(), to, bytes.Data(),
                                                 bytes.RowBytes(), kBGRA8, width, height, 4),
                                      kIR_NoError);
                            ASSERT_LE(MaxDifference(bytes, expected), 1)
                                << width << (bt601 ? " 601" : " 709") << " planes " << separate
                                << " to " << to;
                        }
                }
        });
}

// The 4:2:0 row kernel, which filters the chroma as it converts, gives exactly the bytes
// of the chroma filter's rows converted by the 4:4:4 row kernel.
TEST_F(FastKernelTest, YUV420RowIsTheFilteredChromaConvertedOnEveryInstructionSet)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> code(0, 255);
    OnEveryInstructionSet(
        [&]
        {
            for (std::int32_t width : Widths())
                for (bool bt601 : {true, false})
                {
                    const auto bytes = [&](std::size_t inCount)
                    {
                        std::vector<std::uint8_t> values(inCount);
                        for (auto& v : values)
                            v = static_cast<std::uint8_t>(code(random));
                        return values;
                    };
                    const std::size_t samples = static_cast<std::size_t>(width + 1) / 2;
                    const std::vector<std::uint8_t> luma = bytes(static_cast<std::size_t>(width));
                    const std::vector<std::uint8_t> chroma[4] = {bytes(samples), bytes(samples),
                                                                 bytes(samples), bytes(samples)};
                    std::int32_t coefficients[5];
                    IR::Kernels::FixedCoefficients(bt601, coefficients);
                    std::vector<std::uint16_t> sums(IR::Simd::ChromaSumsLength(width));
                    const auto count = static_cast<std::size_t>(width);
                    std::vector<std::uint8_t> u(count), v(count);
                    IR::Simd::UpsampleChromaRow8(chroma[0].data(), chroma[1].data(), sums.data(),
                                                 u.data(), width);
                    IR::Simd::UpsampleChromaRow8(chroma[2].data(), chroma[3].data(), sums.data(),
                                                 v.data(), width);
                    std::vector<std::uint8_t> expected(4 * std::size_t(width));
                    IR::Simd::YUV444ToBGRARow8(luma.data(), u.data(), v.data(), expected.data(),
                                               width, coefficients);
                    // The row past the pixels must stay untouched.
                    std::vector<std::uint8_t> fused(4 * std::size_t(width) + 4, 0xA5);
                    std::vector<std::uint16_t> scratch(IR::Simd::YUV420ScratchLength(width));
                    const std::uint8_t* const rows[4] = {chroma[0].data(), chroma[1].data(),
                                                         chroma[2].data(), chroma[3].data()};
                    IR::Simd::YUV420ToBGRARow8(luma.data(), rows, scratch.data(), fused.data(),
                                               width, coefficients);
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), fused.begin()))
                        << width << (bt601 ? " 601" : " 709");
                    ASSERT_EQ(fused[4 * std::size_t(width)], 0xA5) << width;
                }
        });
}

TEST_F(FastKernelTest, MotionMatchesReference)
{
    const std::int32_t srcW = 37, srcH = 23, dstW = 41, dstH = 27;
    auto motion = [&](const IR_MotionGeometry& inGeometry)
    {
        IR_AffineMatrix matrix;
        IR_BuildMotionMatrix(inGeometry, srcW, srcH, dstW, dstH, &matrix);
        return matrix;
    };
    const IR_AffineMatrix shrunk = motion({.positionX = 0.45f, .scaleX = 0.75f, .scaleY = 0.75f});
    // (matrix, quality, opacity, tolerance). Bilinear weights are 8-bit: two roundings and the
    // weight step stay within 2. Nearest sampling of a rotation is left to the exact quarter
    // turns of MotionTest: at pixel boundaries fixed and double positions may pick neighbours.
    std::vector<std::tuple<IR_AffineMatrix, std::int32_t, float, double>> cases{
        {shrunk, 0, 0.8f, 1},
        {shrunk, 3, 0.8f, 2},
        {motion({.scaleX = 1.3f, .scaleY = 0.8f, .rotationDegrees = 17.0}), 3, 0.8f, 2}};
    // Shrinking, enlarging, unequal axes, mirrored, and a source hanging over every edge.
    for (const auto& [sx, sy, x, y] :
         {std::array{0.5f, 0.5f, 0.37f, 0.41f}, std::array{0.33f, 0.9f, 0.1f, 0.9f},
          std::array{-0.8f, 0.6f, 0.5f, 0.5f}, std::array{2.5f, 2.5f, 0.0f, 1.0f}})
        for (float opacity : {1.0f, 0.55f})
            cases.emplace_back(motion({.positionX = x, .positionY = y, .scaleX = sx, .scaleY = sy}),
                               4, opacity, 2);
    std::mt19937 random(11);
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (IR_PixelFormat format : {kBGRP8, kBGRA8})
            for (bool lower : {false, true})
            {
                const auto& [matrix, quality, opacity, tolerance] = cases[i];
                EXPECT_LE(MotionAgainstReference(random, format, Image(format, srcW, srcH, 3),
                                                 Image(format, dstW, dstH, 1), matrix, opacity,
                                                 quality, lower),
                          tolerance)
                    << "case " << i << " format " << format << " lower " << lower;
            }
}

TEST_F(FastKernelTest, SeparableMotionMatchesReferenceAtEveryWidth)
{
    // Exactly half size with the taps on pixel pairs (w = 128) and between them, the same
    // size moved by a fraction (stride 1), and a general scale (gathered taps); sources
    // twice as wide plus one (odd) hang over both edges of the destination. Opaque sources
    // cover the destination in whole vectors, beside the transparent pixel and the edges.
    const std::array<double, 3> cases[] = {
        {0.5, 1.0, 0.0}, {0.5, 0.3, 0.45}, {1.0, -0.35, 0.2}, {0.8, 0.6, -0.3}};
    std::mt19937 random(28);
    for (IR_PixelFormat format : {kBGRP8, kBGRA8})
        for (const auto& [scale, tx, ty] : cases)
            for (std::int32_t width : Widths())
                for (bool lower : {false, true})
                    for (float opacity : {1.0f, 0.6f})
                        for (bool opaque : {false, true})
                            ASSERT_LE(
                                MotionAgainstReference(random, format,
                                                       Image(format, 2 * width + 1, 9, width % 4),
                                                       Image(format, width, 5, 3 - width % 4),
                                                       IR_AffineMatrix{scale, 0, 0, scale, tx, ty},
                                                       opacity, 4, lower, opaque),
                                2)
                                << format << " scale " << scale << " tx " << tx << " width "
                                << width << " lower " << lower << " opacity " << opacity
                                << " opaque " << opaque;
}

} // namespace

// The opaque-row test that lets straight rows be drawn without premultiplying: one alpha
// below 255 anywhere (in a whole vector or the tail) makes the row not opaque.
TEST_F(FastKernelTest, OpaqueRowSeesEveryAlphaBelowFull)
{
    for (std::int32_t width : Widths())
    {
        std::vector<std::uint8_t> row(std::size_t(width) * 4 + 1, 0xFF);
        // Colour bytes of any value, an odd start.
        for (std::size_t i = 1; i < row.size(); i += 4)
            row[i] = row[i + 1] = row[i + 2] = static_cast<std::uint8_t>(i);
        const std::uint8_t* pixels = row.data() + 1;
        ASSERT_TRUE(IR::Simd::OpaqueRow8(pixels, width)) << width;
        for (std::int32_t x = 0; x < width; ++x)
        {
            row[1 + std::size_t(x) * 4 + 3] = 254;
            ASSERT_FALSE(IR::Simd::OpaqueRow8(pixels, width)) << width << " at " << x;
            row[1 + std::size_t(x) * 4 + 3] = 0xFF;
        }
    }
}

// Linear light to 8-bit codes through the transfer curve: every colour of a dense sweep
// (both segments of the transfer, and translucent pixels un-premultiplied first) gets
// the nearest code of the exact transfer, unless it lies within a thousandth of a code
// of a rounding boundary; on every instruction set. The sweep runs in blocks of 64
// pixels, wider than any vector: all translucent, translucent here and there, or all
// opaque (whose vectors skip the division by alpha).
TEST_F(FastKernelTest, LinearEncodeGivesTheNearestCodeOnEveryInstructionSet)
{
    const auto exact = [](double inLinear)
    {
        const double e = inLinear <= 0.0031308 ? inLinear * 12.92
                                               : 1.055 * std::pow(inLinear, 1.0 / 2.4) - 0.055;
        return e * 255.0;
    };
    constexpr int kSteps = 20000;
    const auto translucent = [](int inPixel)
    {
        const int block = inPixel / 64 % 3;
        return block == 0 || (block == 1 && inPixel % 5 == 0);
    };
    std::vector<float> pixels;
    for (int i = 0; i <= kSteps; ++i)
    {
        const float linear = static_cast<float>(i) / kSteps;
        const float alpha = translucent(i) ? 0.5f : 1.0f;
        pixels.insert(pixels.end(), {linear * alpha, linear * alpha, linear * alpha, alpha});
    }
    const auto count = static_cast<std::int32_t>(pixels.size() / 4);
    OnEveryInstructionSet(
        [&]
        {
            std::vector<std::uint8_t> codes(pixels.size());
            IR::Simd::EncodeLinear8(pixels.data(), count, codes.data());
            int checked = 0;
            for (std::int32_t p = 0; p < count; ++p)
            {
                const double wanted = exact(static_cast<double>(p) / kSteps);
                const double fraction = wanted - std::floor(wanted);
                if (std::abs(fraction - 0.5) < 0.001)
                    continue;
                ++checked;
                ASSERT_EQ(codes[4 * p], std::lround(wanted)) << "pixel " << p;
                ASSERT_EQ(codes[4 * p + 3], translucent(p) ? 128 : 255) << "pixel " << p;
            }
            EXPECT_GT(checked, kSteps * 9 / 10);
        });
}

// Premultiplied float over: s + d * (1 - sa) on every channel, at every tail length and on
// every instruction set.
TEST_F(FastKernelTest, FloatOverMatchesTheRuleOnEveryInstructionSet)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    OnEveryInstructionSet(
        [&]
        {
            for (std::int32_t width : Widths())
            {
                std::vector<float> src(4 * std::size_t(width)), dst(src.size());
                for (std::size_t i = 0; i < src.size(); i += 4)
                    for (std::vector<float>* pixels : {&src, &dst})
                    {
                        const float alpha = unit(random);
                        for (int c = 0; c < 3; ++c)
                            (*pixels)[i + c] = alpha * unit(random);
                        (*pixels)[i + 3] = alpha;
                    }
                std::vector<float> expected = dst;
                for (std::size_t i = 0; i < src.size(); ++i)
                    expected[i] = src[i] + dst[i] * (1.0f - src[i - i % 4 + 3]);
                IR::Simd::OverRowF(src.data(), dst.data(), width);
                for (std::size_t i = 0; i < src.size(); ++i)
                    ASSERT_NEAR(dst[i], expected[i], 1e-6f) << width << " at " << i;
            }
        });
}

// The float horizontal pass sums w * sample tap by tap (colour first weighed by the
// sample's alpha when asked). A layer moved without scaling reads the same taps a pixel
// further at each position: those positions are loaded as they lie, and must give the
// very bits the tap-by-tap pass gives without the uniform span, both the sum to float
// precision. The tables have two edge positions at each end (other weights) and padding
// (no weight) past the row, as the motion builds them.
TEST_F(FastKernelTest, FloatPassGivesTheTapByTapSumsInAndOutOfTheUniformSpan)
{
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    OnEveryInstructionSet(
        [&]
        {
            for (std::int32_t width : {1, 4, 7, 16, 23, 64, 67, 131})
                for (std::int32_t taps : {1, 2, 4})
                    for (bool premultiply : {false, true})
                    {
                        SCOPED_TRACE(testing::Message() << width << " px, " << taps
                                                        << " taps, premultiply " << premultiply);
                        const std::int32_t stride = (width + IR::Simd::kScaleLanePad - 1) /
                                                    IR::Simd::kScaleLanePad *
                                                    IR::Simd::kScaleLanePad;
                        const std::int32_t sourceWidth = width + taps;
                        std::vector<float> row(4 * std::size_t(sourceWidth));
                        for (float& value : row)
                            value = unit(random);
                        std::vector<float> interior(taps);
                        for (float& weight : interior)
                            weight = unit(random);
                        std::vector<std::int32_t> columns(std::size_t(taps) * stride);
                        std::vector<float> weights(columns.size());
                        for (std::int32_t x = 0; x < stride; ++x)
                            for (std::int32_t t = 0; t < taps; ++t)
                            {
                                const std::size_t at = std::size_t(t) * stride + x;
                                columns[at] = std::min(x, width - 1) + t;
                                const bool edge = x < 2 || x >= width - 2;
                                weights[at] =
                                    x >= width ? 0.0f : interior[t] * (edge ? 0.5f : 1.0f);
                            }
                        std::vector<float> expected(4 * std::size_t(stride), 0.0f);
                        for (std::int32_t x = 0; x < stride; ++x)
                            for (std::int32_t t = 0; t < taps; ++t)
                            {
                                const std::size_t at = std::size_t(t) * stride + x;
                                const float* pixel = row.data() + 4 * columns[at];
                                for (int c = 0; c < 4; ++c)
                                {
                                    float& sum = expected[std::size_t(c) * stride + x];
                                    const float value =
                                        premultiply && c < 3 ? pixel[c] * pixel[3] : pixel[c];
                                    sum += weights[at] * value;
                                }
                            }
                        IR::Simd::RowTaps rowTaps{columns.data(), weights.data(), taps, stride,
                                                  sourceWidth};
                        IR::Simd::FindUniformSpan(rowTaps);
                        if (width >= 5)
                        {
                            EXPECT_EQ(rowTaps.uniformBegin, 2);
                            EXPECT_EQ(rowTaps.uniformEnd, width - 2);
                        }
                        std::vector<float> spanned(expected.size(), -1.0f);
                        IR::Simd::ScaleRowHorizontal32f(row.data(), rowTaps, premultiply,
                                                        spanned.data());
                        rowTaps.uniformBegin = rowTaps.uniformEnd = 0;
                        std::vector<float> tapByTap(expected.size(), -1.0f);
                        IR::Simd::ScaleRowHorizontal32f(row.data(), rowTaps, premultiply,
                                                        tapByTap.data());
                        for (std::size_t i = 0; i < expected.size(); ++i)
                        {
                            ASSERT_EQ(spanned[i], tapByTap[i])
                                << "plane " << i / stride << ", position " << i % stride;
                            ASSERT_NEAR(tapByTap[i], expected[i], 1e-6f * taps)
                                << "plane " << i / stride << ", position " << i % stride;
                        }
                    }
        });
}
