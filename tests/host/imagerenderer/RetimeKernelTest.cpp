// Re-timing and field kernels. Linear-light accumulation (quality 5) against the
// double-precision reference: every 8-bit format it takes, widths covering every vector
// tail, misaligned padded rows, one to three sources, weights that sum to one and
// weights that do not.

#include "ContractExpect.h"
#include "ImageTestSupport.h"
#include "ReferenceKernels.h"

#include <gtest/gtest.h>

namespace
{

using namespace irtest;

struct WeightCase
{
    const char* name;
    std::vector<double> weights;
};

const WeightCase kWeightCases[] = {
    {"Halves", {0.5, 0.5}},    {"Thirds", {0.2, 0.5, 0.3}},
    {"Single", {1.0}},         {"SingleAmongZeros", {0.0, 1.0, 0.0}},
    {"AllZero", {0.0, 0.0}},   {"AboveOne", {0.8, 0.7}},
    {"Negative", {1.4, -0.4}}, {"ScaledSingle", {0.6}},
};

using AccumulateLinearTest = ::testing::TestWithParam<std::tuple<IR_PixelFormat, WeightCase>>;

TEST_P(AccumulateLinearTest, MatchesReferenceAtEveryTailLength)
{
    const auto& [format, weightCase] = GetParam();
    const bool premultiplied = (format & kIR_FormatBit_PremultipliedAlpha) != 0;
    const auto count = static_cast<std::int32_t>(weightCase.weights.size());
    std::mt19937 random(static_cast<std::uint32_t>(format) * 31 +
                        static_cast<std::uint32_t>(count));
    for (std::int32_t width : {1, 2, 3, 4, 5, 7, 15, 16, 17, 31, 33, 63, 65, 130})
    {
        SCOPED_TRACE(testing::Message() << "width " << width);
        std::vector<Image> sources;
        std::vector<const void*> bases;
        std::vector<std::int32_t> rowBytes;
        for (std::int32_t i = 0; i < count; ++i)
        {
            Image& source = sources.emplace_back(format, width, 3, (width + i) % 4);
            source.Randomise(random);
            source.Set(0, 0, {0, 0, 0, 0}); // a transparent pixel and the extremes
            source.Set(width - 1, 2, {255, 255, 255, 255});
            source.Set(width / 2, 1, {1, 10, 12, 255});
            bases.push_back(source.Data()); // moving an image keeps its storage
            rowBytes.push_back(source.RowBytes());
        }
        Image got(format, width, 3, 3), expected(format, width, 3);
        const auto used = static_cast<std::size_t>(IR_MinimumRowBytes(format, width));
        for (std::int32_t y = 0; y < 3; ++y)
            std::memset(got.Row(y) + used, 0xA5, Image::kPadding);
        ASSERT_EQ(IR_Accumulate(bases.data(), rowBytes.data(), weightCase.weights.data(), count,
                                got.Data(), got.RowBytes(), format, width, 3, 5),
                  kIR_NoError);
        IR::Reference::AccumulateLinear8(bases.data(), rowBytes.data(), weightCase.weights.data(),
                                         count, expected.Data(), expected.RowBytes(), premultiplied,
                                         width, 3);
        EXPECT_LE(MaxDifference(got, expected), 1);
        for (std::int32_t i = 0; i < 3 * Image::kPadding; ++i) // nothing written past the rows
            ASSERT_EQ(got.Row(i / Image::kPadding)[used + std::size_t(i % Image::kPadding)], 0xA5);
        // A pair of weights 1 - w and w in 0..1 is also a dissolve, mixed the same way.
        const std::vector<double>& w = weightCase.weights;
        if (count != 2 || w[1] < 0.0 || w[0] < 0.0 || w[0] + w[1] != 1.0)
            continue;
        ASSERT_EQ(IR_CrossDissolve(bases[0], rowBytes[0], bases[1], rowBytes[1], got.Data(),
                                   got.RowBytes(), format, width, 3, float(w[1]), 5),
                  kIR_NoError);
        EXPECT_LE(MaxDifference(got, expected), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AccumulateLinearTest,
                         ::testing::Combine(::testing::Values(kBGRA8, kBGRP8,
                                                              kBGRA8 | kIR_FormatBit_BottomLeft,
                                                              kBGRP8 | kIR_FormatBit_BottomLeft),
                                            ::testing::ValuesIn(kWeightCases)));

// Two straight sources over a large picture are mixed through tables of every pair of
// codes; each byte must be the one the row kernels give, which is what mixing the
// picture a row at a time gets (too few pixels for tables), on every instruction set,
// also in place.
TEST(AccumulateLinearPairTest, LargePicturesGetTheRowKernelsBytes)
{
    // Rows of a width no vector divides, so that each row ends in a partial vector.
    constexpr std::int32_t kWidth = 515, kHeight = 512;
    std::mt19937 random(41);
    Image a(kBGRA8, kWidth, kHeight, 1), b(kBGRA8, kWidth, kHeight, 2);
    a.Randomise(random);
    b.Randomise(random);
    const void* sources[2] = {a.Data(), b.Data()};
    const std::int32_t rowBytes[2] = {a.RowBytes(), b.RowBytes()};
    OnEveryInstructionSet(
        [&]
        {
            for (const std::vector<double>& weights :
                 {std::vector<double>{0.5, 0.5}, {0.3, 0.7}, {0.8, 0.7}, {1.4, -0.4}})
            {
                SCOPED_TRACE(testing::Message() << weights[0] << ", " << weights[1]);
                Image got(kBGRA8, kWidth, kHeight, 3), expected(kBGRA8, kWidth, kHeight);
                ASSERT_EQ(IR_Accumulate(sources, rowBytes, weights.data(), 2, got.Data(),
                                        got.RowBytes(), kBGRA8, kWidth, kHeight, 5),
                          kIR_NoError);
                for (std::int32_t y = 0; y < kHeight; ++y)
                {
                    const void* rows[2] = {a.Row(y), b.Row(y)};
                    ASSERT_EQ(IR_Accumulate(rows, rowBytes, weights.data(), 2, expected.Row(y),
                                            expected.RowBytes(), kBGRA8, kWidth, 1, 5),
                              kIR_NoError);
                }
                ASSERT_EQ(MaxDifference(got, expected), 0);
                Image inPlace = Copy(a, 1);
                const void* inPlaceSources[2] = {inPlace.Data(), b.Data()};
                const std::int32_t inPlaceRowBytes[2] = {inPlace.RowBytes(), b.RowBytes()};
                ASSERT_EQ(IR_Accumulate(inPlaceSources, inPlaceRowBytes, weights.data(), 2,
                                        inPlace.Data(), inPlace.RowBytes(), kBGRA8, kWidth, kHeight,
                                        5),
                          kIR_NoError);
                EXPECT_EQ(MaxDifference(inPlace, expected), 0);
            }
        });
}

// Deinterlacing against rows computed here, byte by byte or float by float: every
// interleaved layout, widths covering every vector tail, either field kept, rebuilt rows
// repeating the kept row above below quality 3 and the mean of the two around from it,
// in place and by half- and quarter-height field copy.
using DeinterlaceKernelTest = ::testing::TestWithParam<IR_PixelFormat>;

TEST_P(DeinterlaceKernelTest, RebuildsRowsFromTheKeptRowsAroundThem)
{
    const IR_PixelFormat format = GetParam();
    const bool isFloat = (format & kIR_FormatBit_Float) != 0;
    std::mt19937 random(format);
    // Component k of row y of an image, and the mean the kernels must give.
    const auto at = [&](const Image& inImage, std::int32_t inY, std::size_t inK)
    {
        float f = inImage.Row(inY)[inK];
        if (isFloat)
            std::memcpy(&f, inImage.Row(inY) + 4 * inK, 4);
        return f;
    };
    const auto mean = [&](float inA, float inB)
    { return isFloat ? 0.5f * (inA + inB) : std::floor((inA + inB + 1) / 2); };
    for (std::int32_t width = 1; width <= 67; width += (width < 20 ? 1 : 11))
        for (const auto& [keepSecond, quality] :
             {std::pair{false, 5}, std::pair{true, 5}, std::pair{false, 0}, std::pair{true, 2}})
        {
            SCOPED_TRACE(testing::Message() << "width " << width << " second " << keepSecond
                                            << " quality " << quality);
            const std::int32_t height = 7;
            const bool average = quality >= 3;
            Image source(format, width, height, width % 3);
            const auto bytes = static_cast<std::size_t>(IR_MinimumRowBytes(format, width));
            for (std::int32_t y = 0; y < height && !isFloat; ++y)
                std::generate_n(source.Row(y), bytes, [&] { return std::uint8_t(random()); });
            if (isFloat)
                source.Randomise(random);
            Image frame = Copy(source, 1);
            ASSERT_EQ(IR_Deinterlace(frame.Data(), frame.RowBytes(), format, width, height,
                                     keepSecond, quality),
                      kIR_NoError);
            // Quarter height from the first four rows: the kept field's first row or the mean
            // of its two; half height from the first two: the kept row.
            Image quarter(format, width, 1, 2), half(format, width, 1, 3);
            ASSERT_EQ(IR_DeinterlaceCopy(source.Data(), source.RowBytes(), 4, quarter.Data(),
                                         quarter.RowBytes(), 1, format, width, keepSecond, quality),
                      kIR_NoError);
            ASSERT_EQ(IR_DeinterlaceCopy(source.Data(), source.RowBytes(), 2, half.Data(),
                                         half.RowBytes(), 1, format, width, keepSecond, quality),
                      kIR_NoError);
            const std::int32_t field = keepSecond ? 1 : 0;
            for (std::size_t k = 0; k < (isFloat ? bytes / 4 : bytes); ++k)
            {
                const float first = at(source, field, k);
                ASSERT_EQ(at(quarter, 0, k),
                          average ? mean(first, at(source, field + 2, k)) : first);
                ASSERT_EQ(at(half, 0, k), first);
                for (std::int32_t y = 0; y < height; ++y)
                {
                    const bool kept = (y % 2 == 1) == keepSecond;
                    const float expected =
                        kept ? at(source, y, k)
                             : (average && y > 0 && y + 1 < height
                                    ? mean(at(source, y - 1, k), at(source, y + 1, k))
                                    : at(source, y > 0 ? y - 1 : y + 1, k));
                    ASSERT_EQ(at(frame, y, k), expected) << "row " << y << " value " << k;
                }
            }
        }
    Image third(format, 1, 3);
    EXPECT_INPUT_CONTRACT(IR_DeinterlaceCopy(third.Data(), third.RowBytes(), 3, third.Data(),
                                             third.RowBytes(), 1, format, 1, false, 4),
                          "inSrcHeight == 2 * inDstHeight || inSrcHeight == 4 * inDstHeight");
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeinterlaceKernelTest,
                         ::testing::Values(kBGRA8, kBGRP32f, kIR_PixelFormat_VUYA_4444_8u,
                                           kIR_PixelFormat_YUYV_422_8u));

} // namespace
