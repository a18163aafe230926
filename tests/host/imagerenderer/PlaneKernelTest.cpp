// The kernels of 8-bit planes on every instruction set, with widths covering every
// vector tail and rows of their own lengths and misalignments: weighted sums against
// the exact weighted sum computed in double (also in place, with more sources than
// the stack holds, and the contract on the weights), and halving against the exact
// mean of each 2x2 block.

#include "ContractExpect.h"
#include "IR/PlaneAccumulate.h"
#include "IR/PlaneHalve.h"
#include "ImageTestSupport.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Every plane's storage starts filled with this value, so a byte the kernel must not write (row
// padding) can be checked for it afterwards.
constexpr std::uint8_t kPad = 0xA5;
constexpr std::int32_t kHeight = 3;
// Widths on either side of 16, 32 and 64 make rows end both on a whole vector step and part-way
// through one.
constexpr std::int32_t kWidths[] = {1, 2, 3, 7, 15, 16, 17, 31, 33, 63, 65, 130};

// A plane of inRows rows of inWidth samples, inSlack padding bytes after each row
// and inMisalign bytes before the first.
struct Plane
{
    // Storage is exactly rowBytes * inRows + inMisalign bytes with nothing after the last row's
    // slack; for example, width 7, slack 2, misalign 3 and 3 rows give rowBytes 9 and 30 bytes.
    Plane(std::int32_t inWidth, std::int32_t inSlack, std::int32_t inMisalign,
          std::int32_t inRows = kHeight)
        : rowBytes(inWidth + inSlack)
        , misalign(inMisalign)
        , storage(static_cast<std::size_t>(rowBytes * inRows + inMisalign), kPad)
    {
    }
    std::uint8_t* Data() { return storage.data() + misalign; }
    std::uint8_t& At(std::int32_t inX, std::int32_t inY) { return Data()[inY * rowBytes + inX]; }
    // Reads the same element as the mutable overload, but indexes storage directly because Data()
    // is not const; the checks use it on the const copies of the sources.
    std::uint8_t At(std::int32_t inX, std::int32_t inY) const
    {
        return storage[static_cast<std::size_t>(misalign + inY * rowBytes + inX)];
    }

    std::int32_t rowBytes;
    std::int32_t misalign;
    std::vector<std::uint8_t> storage;
};

// With inPlace the result is written over the first source plane instead of a separate one.
struct WeightCase
{
    const char* name;
    std::vector<double> weights;
    bool inPlace = false;
};

// BeyondTheStack totals 20 * 0.05 = 1.0. AllZero expects every output sample to be 0, and
// SingleAmongZeros expects a copy of the middle plane.
const WeightCase kCases[] = {
    {"Halves", {0.5, 0.5}},
    {"Thirds", {1.0 / 3, 1.0 / 3, 1.0 / 3}},
    {"BelowOne", {0.3, 0.2}},
    {"Single", {1.0}},
    {"SingleAmongZeros", {0.0, 1.0, 0.0}},
    {"AllZero", {0.0, 0.0}},
    {"HalvesInPlace", {0.5, 0.5}, true},
    {"BeyondTheStack", std::vector<double>(20, 0.05)},
};

// Builds count random source planes, each with its own slack k + 1 and misalignment (inWidth + k)
// % 5. It accumulates them and compares every output sample with the weighted sum in double, then
// checks that the padding after each output row is untouched.
void Check(const WeightCase& inCase, std::int32_t inWidth)
{
    const auto count = static_cast<std::int32_t>(inCase.weights.size());
    // The seed depends on width and source count, so each run of a case sees the same samples on
    // every instruction set.
    std::mt19937 random(static_cast<std::uint32_t>(inWidth * 97 + count));
    std::uniform_int_distribution<int> sample(0, 255);
    std::vector<Plane> sources;
    for (std::int32_t k = 0; k < count; ++k)
    {
        Plane& source = sources.emplace_back(inWidth, k + 1, (inWidth + k) % 5);
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < inWidth; ++x)
                source.At(x, y) = static_cast<std::uint8_t>(sample(random));
        // The first sample is forced to 255 and the last to 0, so every plane holds both ends of
        // the range.
        source.At(0, 0) = 255; // the extremes
        source.At(inWidth - 1, kHeight - 1) = 0;
    }
    // Pointers and row lengths are gathered only after all planes exist, because emplace_back can
    // move the Plane objects while they are being built.
    std::vector<const std::uint8_t*> bases;
    std::vector<std::int32_t> rowBytes;
    for (Plane& source : sources)
    {
        bases.push_back(source.Data());
        rowBytes.push_back(source.rowBytes);
    }
    // The exact sums must use the values from before the call, since the in-place case overwrites
    // sources[0].
    const std::vector<Plane> originals = sources;
    Plane separate(inWidth, 7, 3);
    // In place, the output row stride is sources[0]'s, inWidth + 1, so only one padding byte per
    // row is checked.
    Plane& out = inCase.inPlace ? sources[0] : separate;
    ASSERT_EQ(IR_AccumulatePlane8(bases.data(), rowBytes.data(), inCase.weights.data(), count,
                                  out.Data(), out.rowBytes, inWidth, kHeight),
              kIR_NoError);

    const bool halves = inCase.weights == std::vector<double>{0.5, 0.5};
    for (std::int32_t y = 0; y < kHeight; ++y)
    {
        for (std::int32_t x = 0; x < inWidth; ++x)
        {
            double exact = 0.0;
            for (std::int32_t k = 0; k < count; ++k)
                exact += inCase.weights[k] * originals[k].At(x, y);
            const int got = out.At(x, y);
            // The allowed error grows with the number of sources: 2 sources allow 0.515625 and 20
            // allow 0.65625.
            ASSERT_LE(std::fabs(got - exact), 0.5 + count / 128.0) << "x " << x << " y " << y;
            if (halves)
            {
                // Equal halves must round exactly, with .5 going up: 100 and 155 give 127.5, which
                // must come out as 128.
                ASSERT_EQ(got, static_cast<int>(std::floor(exact + 0.5))) << "x " << x;
            }
        }
        for (std::int32_t b = inWidth; b < out.rowBytes; ++b)
            ASSERT_EQ(out.At(b, y), kPad) << "padding of row " << y;
    }
}

using PlaneAccumulateTest = ::testing::TestWithParam<WeightCase>;

TEST_P(PlaneAccumulateTest, MatchesTheExactSumAtEveryTailOnEveryInstructionSet)
{
    // The widths are checked again on each target, so every vector width's tail handling is
    // covered.
    irtest::OnEveryInstructionSet(
        [&]
        {
            for (std::int32_t width : kWidths)
            {
                SCOPED_TRACE(testing::Message() << "width " << width);
                Check(GetParam(), width);
            }
        });
}

// Each instantiation is named after its case, so a failure names the weights that caused it.
INSTANTIATE_TEST_SUITE_P(Weights, PlaneAccumulateTest, ::testing::ValuesIn(kCases),
                         [](const auto& inInfo) { return std::string(inInfo.param.name); });

TEST(PlaneHalveTest, EverySampleIsTheRoundedMeanOfItsBlockOnEveryInstructionSet)
{
    irtest::OnEveryInstructionSet(
        [&]
        {
            for (std::int32_t width : kWidths)
            {
                SCOPED_TRACE(testing::Message() << "width " << width);
                std::mt19937 random(static_cast<std::uint32_t>(width));
                // The source has twice the output's width and rows. All of its storage is
                // randomised, padding included, so only the output's padding is checked for kPad.
                Plane source(2 * width, 3, width % 4, 2 * kHeight);
                for (std::uint8_t& sample : source.storage)
                    sample = static_cast<std::uint8_t>(random());
                Plane out(width, 5, 1);
                ASSERT_EQ(IR_HalvePlane8(source.Data(), source.rowBytes, out.Data(), out.rowBytes,
                                         width, kHeight),
                          kIR_NoError);
                for (std::int32_t y = 0; y < kHeight; ++y)
                {
                    for (std::int32_t x = 0; x < width; ++x)
                    {
                        const double mean =
                            (source.At(2 * x, 2 * y) + source.At(2 * x + 1, 2 * y) +
                             source.At(2 * x, 2 * y + 1) + source.At(2 * x + 1, 2 * y + 1)) /
                            4.0;
                        // A block of 1, 1, 2, 2 has mean 1.5 and must give 2; a block of 1, 2, 2,
                        // 2 has mean 1.75 and also gives 2.
                        ASSERT_EQ(out.At(x, y), std::floor(mean + 0.5)) << "x " << x << " y " << y;
                    }
                    for (std::int32_t b = width; b < out.rowBytes; ++b)
                        ASSERT_EQ(out.At(b, y), kPad) << "padding of row " << y;
                }
            }
        });
}

// The half-size conversion against the general converter given the picture it
// stands for: 4:4:4 with each luma sample the rounded mean of its block and the
// block's chroma sample as it is.
TEST(PlaneHalveTest, HalvedYUV420IsTheHalvedLumaWithItsChromaOnEveryInstructionSet)
{
    irtest::OnEveryInstructionSet(
        [&]
        {
            for (std::int32_t width : kWidths)
                for (bool bt601 : {true, false})
                {
                    SCOPED_TRACE(testing::Message() << "width " << width << " 601 " << bt601);
                    std::mt19937 random(static_cast<std::uint32_t>(width * 2 + bt601));
                    // Each chroma plane has one sample per output pixel and uses its own slack and
                    // misalignment, so the three planes never share a stride.
                    Plane luma(2 * width, 3, width % 4, 2 * kHeight), cb(width, 1, 1),
                        cr(width, 2, 3);
                    for (Plane* plane : {&luma, &cb, &cr})
                        for (std::uint8_t& sample : plane->storage)
                            sample = static_cast<std::uint8_t>(random());
                    irtest::Image got(irtest::kBGRA8, width, kHeight, 1);
                    ASSERT_EQ(IR_HalveYUV420ToBGRA8(luma.Data(), luma.rowBytes, cb.Data(),
                                                    cb.rowBytes, cr.Data(), cr.rowBytes, bt601,
                                                    got.Data(), got.RowBytes(), width, kHeight),
                              kIR_NoError);
                    // The reference is a 4:4:4 picture whose bytes are V, U, Y, A: Cr, Cb, the
                    // block's luma mean and opaque alpha.
                    irtest::Image vuya(kIR_PixelFormat_VUYA_4444_8u, width, kHeight);
                    for (std::int32_t y = 0; y < kHeight; ++y)
                        for (std::int32_t x = 0; x < width; ++x)
                        {
                            const int sum = luma.At(2 * x, 2 * y) + luma.At(2 * x + 1, 2 * y) +
                                            luma.At(2 * x, 2 * y + 1) +
                                            luma.At(2 * x + 1, 2 * y + 1);
                            std::uint8_t* pixel = vuya.Row(y) + 4 * x;
                            pixel[0] = cr.At(x, y);
                            pixel[1] = cb.At(x, y);
                            // Adding 2 before the integer division rounds halves up like
                            // floor(mean + 0.5); for example, a sum of 6 gives 8 / 4 = 2.
                            pixel[2] = static_cast<std::uint8_t>((sum + 2) / 4);
                            pixel[3] = 255;
                        }
                    irtest::Image expected(irtest::kBGRA8, width, kHeight);
                    ASSERT_EQ(IR_Convert(vuya.Data(), vuya.RowBytes(),
                                         kIR_PixelFormat_VUYA_4444_8u |
                                             (bt601 ? kIR_FormatBit_BT601 : kIR_FormatBit_BT709),
                                         expected.Data(), expected.RowBytes(), irtest::kBGRA8,
                                         width, kHeight, 5),
                              kIR_NoError);
                    // The halving kernel and the general converter at quality 5 may differ by at
                    // most one code value per component.
                    ASSERT_LE(irtest::MaxDifference(got, expected), 1);
                }
        });
}

// Each call uses two 4-byte planes, one row of 4 samples, and an output of the same size.
TEST(PlaneAccumulateContractTest, RejectsWeightsOutsideOneAndMissingPlanes)
{
    std::uint8_t a[4] = {}, out[4] = {};
    const std::uint8_t* sources[2] = {a, a};
    const std::int32_t rowBytes[2] = {4, 4};
    // The weights are taken by value so their vector lives through the call, and the second source
    // pointer is replaced before each call.
    const auto call = [&](std::vector<double> inWeights, const std::uint8_t* inSecond)
    {
        sources[1] = inSecond;
        IR_AccumulatePlane8(sources, rowBytes, inWeights.data(), 2, out, 4, 4, 1);
    };
    // Each weight lies in range, but 0.6 + 0.6 = 1.2 exceeds the total allowed.
    EXPECT_INPUT_CONTRACT(call({0.6, 0.6}, a), "total <= 1.0 + 1e-6");
    // These weights sum to 1.0, so it is the range of each single weight, 1.2 and -0.2, that is
    // refused.
    EXPECT_INPUT_CONTRACT(call({1.2, -0.2}, a),
                          "std::isfinite(inWeights[k]) && inWeights[k] >= 0.0 && inWeights[k] <= "
                          "1.0");
    EXPECT_INPUT_CONTRACT(call({0.5, 0.5}, nullptr),
                          "inSrcs[k] != nullptr && inSrcRowBytes[k] >= inWidth");
}

} // namespace
