// Pixel truth of the catalogue's effects, against values computed here from
// each effect's definition: ProcAmp levels on ramps, luma key thresholds,
// crops and blurs, defaults that leave a picture alone, shared frames left
// unwritten and formats staged through float.

#include "FX/EffectCatalogue.h"
#include "QRT/Allocated.h"
#include "VF/PngFile.h"
#include "VF/VideoFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

namespace FX
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// Frames default to 8-bit BGRA with square pixels; the two boolean arguments are passed as they
// stand.
FrameRef MakeFrame(std::uint32_t inWidth, std::uint32_t inHeight,
                   mt::PixelFormat inFormat = mt::kPixelFormat_BGRA_4444_8u)
{
    return VF::CreateVideoFrame(inFormat, inWidth, inHeight, mt::kPixelAspectRatio_Square, true,
                                false);
}

// Component inC (B, G, R, A) of pixel (inX, inY), 0..255 for either format.
double At(const MF::IVideoFrame& inFrame, int inX, int inY, int inC)
{
    // Steps by row bytes so any row padding is skipped; float components are scaled by 255 so both
    // formats compare on one 0..255 scale, with four components per pixel.
    const auto* row = static_cast<const std::uint8_t*>(inFrame.GetBaseAddress()) +
                      static_cast<std::ptrdiff_t>(inY) * inFrame.GetRowBytes();
    if (inFrame.GetPixelFormat() == mt::kPixelFormat_BGRA_4444_32f)
        return reinterpret_cast<const float*>(row)[inX * 4 + inC] * 255.0;
    return row[inX * 4 + inC];
}

// The inverse of At: float frames store the value divided by 255, while 8-bit frames truncate it
// to a byte, so 8-bit callers pass whole numbers.
void Set(MF::IVideoFrame& ioFrame, int inX, int inY, std::array<double, 4> inBgra)
{
    auto* row = static_cast<std::uint8_t*>(ioFrame.GetWritableBaseAddress()) +
                static_cast<std::ptrdiff_t>(inY) * ioFrame.GetRowBytes();
    for (int c = 0; c < 4; ++c)
        if (ioFrame.GetPixelFormat() == mt::kPixelFormat_BGRA_4444_32f)
            reinterpret_cast<float*>(row)[inX * 4 + c] = static_cast<float>(inBgra[c] / 255.0);
        else
            row[inX * 4 + c] = static_cast<std::uint8_t>(inBgra[c]);
}

// A 256x1 frame whose pixel i has blue i, green 255 - i, red 7i mod 256, opaque.
FrameRef Ramp(mt::PixelFormat inFormat)
{
    FrameRef frame = MakeFrame(256, 1, inFormat);
    // Red uses 7i mod 256 so the three components differ from one another along the ramp; pixel
    // 40, for instance, has red 280 mod 256 = 24.
    for (int i = 0; i < 256; ++i)
        Set(*frame, i, 0, {double(i), double(255 - i), double((7 * i) % 256), 255});
    return frame;
}

BE::EffectSettings Settings(std::string_view inMatch, std::map<std::string, std::string> inParams)
{
    BE::EffectSettings settings;
    settings.mMatchName = std::string(inMatch);
    settings.mParams = std::move(inParams);
    return settings;
}

// Copies the whole data size, padding included, so two frames can be compared byte for byte.
std::vector<std::uint8_t> Bytes(const MF::IVideoFrame& inFrame)
{
    const auto* base = static_cast<const std::uint8_t*>(inFrame.GetBaseAddress());
    return {base, base + inFrame.GetDataSize()};
}

// Makes the effect, renders it once at quality 4 and frame 7 of 25 fps, and checks the status; it
// returns whatever frame the effect left in the reference, which for a shared input is a new
// frame.
FrameRef Render(const BE::EffectSettings& inSettings, FrameRef inFrame, float inScale = 1.0f,
                const LayerInputs& inLayers = {}, QRT::Result inStatus = QRT::kResult_Success)
{
    const EffectMade made = CreateEffect(inSettings);
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(made.mEffect) << made.mError;
    RenderContext context;
    context.mQuality = 4;
    context.mScale = inScale;
    context.mTime = mt::TickTime::FromFrame(7, mt::kFrameRate_Video25);
    EXPECT_EQ(made.mEffect->Render(context, inFrame, inLayers), inStatus);
    return inFrame;
}

FrameRef Render(std::string_view inMatch, std::map<std::string, std::string> inParams,
                FrameRef inFrame, float inScale = 1.0f, const LayerInputs& inLayers = {},
                QRT::Result inStatus = QRT::kResult_Success)
{
    return Render(Settings(inMatch, std::move(inParams)), inFrame, inScale, inLayers, inStatus);
}

// The two formats checked pixel by pixel; 8-bit comes first, which the blur test relies on through
// kFormats[0].
const mt::PixelFormat kFormats[] = {mt::kPixelFormat_BGRA_4444_8u, mt::kPixelFormat_BGRA_4444_32f};

// (brightness, contrast) and (threshold, softness).
using LevelsTest = ::testing::TestWithParam<std::pair<double, double>>;
using ProcAmpLevelsTest = LevelsTest;
using LumaKeyTest = LevelsTest;

// For each format a ramp is rendered and every colour component compared with ((v/255 - 0.5) *
// contrast/100 + 0.5 + brightness/100) * 255; v = 255 with brightness 20 and contrast 100 gives
// 1.2, so 255 on 8 bits but 306 on floats, which are not clamped.
TEST_P(ProcAmpLevelsTest, BrightnessAndContrastMapEveryComponentOfARamp)
{
    const auto [brightness, contrast] = GetParam();
    for (const mt::PixelFormat format : kFormats)
    {
        SCOPED_TRACE(format.GetValue());
        // Source and result come from two separate ramps so the source stays unrendered for the
        // expectations.
        const FrameRef source = Ramp(format);
        const FrameRef result = Render(
            kMatch_ProcAmp,
            {{"brightness", std::to_string(brightness)}, {"contrast", std::to_string(contrast)}},
            Ramp(format));
        const bool isFloat = format == mt::kPixelFormat_BGRA_4444_32f;
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
            {
                double expected =
                    ((At(*source, i, 0, c) / 255 - 0.5) * contrast / 100 + 0.5 + brightness / 100);
                if (!isFloat)
                    expected = std::clamp(expected, 0.0, 1.0);
                // 8-bit results are the exact value rounded; float ones the exact value.
                ASSERT_NEAR(At(*result, i, 0, c), expected * 255, isFloat ? 1e-3 : 0.5001)
                    << "pixel " << i << " component " << c;
            }
    }
}

// The last pair, brightness -100 with contrast 0, sends every component to 0.5 - 1 = -0.5 before
// clamping, which is 0 on 8 bits.
INSTANTIATE_TEST_SUITE_P(Ramps, ProcAmpLevelsTest,
                         ::testing::Values(std::pair(0.0, 100.0), std::pair(20.0, 100.0),
                                           std::pair(-35.0, 100.0), std::pair(0.0, 60.0),
                                           std::pair(10.0, 150.0), std::pair(-100.0, 0.0)));

TEST_P(LumaKeyTest, KeysGreysBelowTheThresholdAndRampsAboveIt)
{
    const auto [threshold, softness] = GetParam();
    // A grey ramp makes luma equal to each component, i/255.
    FrameRef grey = MakeFrame(256, 1);
    for (int i = 0; i < 256; ++i)
        Set(*grey, i, 0, {double(i), double(i), double(i), 255});
    const FrameRef result = Render(
        kMatch_LumaKey,
        {{"threshold", std::to_string(threshold)}, {"softness", std::to_string(softness)}}, grey);
    for (int i = 0; i < 256; ++i)
    {
        const double luma = i / 255.0, t = threshold / 100, s = softness / 100;
        // Alpha is 0 at or below the threshold, then rises linearly across the softness width, and
        // zero softness gives a hard step; threshold 50 with softness 20 at grey 153 gives luma
        // 0.6 and alpha (0.6 - 0.5)/0.2 = 0.5, about 128.
        const double alpha = luma <= t ? 0.0 : (s == 0 ? 1.0 : std::min(1.0, (luma - t) / s));
        ASSERT_NEAR(At(*result, i, 0, 3), alpha * 255, 0.5001) << "grey " << i;
        // Blue must come back unchanged, so keying writes only alpha.
        ASSERT_EQ(At(*result, i, 0, 0), i) << "colour is kept";
    }
}

// Threshold 100 with softness 0 keys every grey, since luma never exceeds 1.
INSTANTIATE_TEST_SUITE_P(Thresholds, LumaKeyTest,
                         ::testing::Values(std::pair(30.0, 0.0), std::pair(50.0, 20.0),
                                           std::pair(5.0, 90.0), std::pair(100.0, 0.0)));

// A frame (16x8 unless told) of opaque random pixels.
FrameRef Noise(mt::PixelFormat inFormat, int inWidth = 16, int inHeight = 8)
{
    // A fixed seed makes separate calls build identical frames, so one can serve as the untouched
    // source of another.
    std::mt19937 random(7);
    FrameRef frame = MakeFrame(inWidth, inHeight, inFormat);
    for (int i = 0; i < inWidth * inHeight; ++i)
        Set(*frame, i % inWidth, i / inWidth,
            {double(random() % 256), double(random() % 256), double(random() % 256), 255});
    return frame;
}

// Each effect gets parameters at which its output must equal its input within 1e-3 on every
// component, alpha included; some need an explicit zero to get there.
TEST(EffectPixels, DefaultsLeaveThePictureAlone)
{
    const std::pair<std::string_view, std::map<std::string, std::string>> cases[] = {
        {kMatch_ProcAmp, {}},
        {kMatch_AlphaAdjust, {}},
        {kMatch_VideoLimiter, {}},
        {kMatch_Transform, {}},
        {kMatch_Crop, {}},
        {kMatch_GaussianBlur, {{"blurriness", "0"}}},
        {kMatch_MultiplyKey, {{"softness", "0"}}},
        {kMatch_CornerPin, {}},
        {kMatch_GarbageMatte, {}},
        {kMatch_MulticamHilite, {{"width", "0"}}}};
    for (const mt::PixelFormat format : kFormats)
        for (const auto& [match, params] : cases)
        {
            SCOPED_TRACE(std::string(match));
            const FrameRef source = Noise(format);
            // A second identical noise frame is rendered so the source stays as it was.
            const FrameRef result = Render(match, params, Noise(format));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(At(*result, x, y, c), At(*source, x, y, c), 1e-3)
                            << x << "," << y << " component " << c;
        }
}

TEST(EffectPixels, CropClearsTheEdgesOnly)
{
    const FrameRef result =
        Render(kMatch_Crop, {{"left", "20"}, {"top", "10"}, {"right", "30"}, {"bottom", "0"}},
               Noise(mt::kPixelFormat_BGRA_4444_8u));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // 20 % of 16 is 3 columns, 30 % is 5, 10 % of 8 rows is 1.
            const bool kept = x >= 3 && x < 11 && y >= 1;
            // Cropped pixels become fully transparent and kept ones stay opaque; only alpha is
            // checked.
            EXPECT_EQ(At(*result, x, y, 3), kept ? 255 : 0) << x << "," << y;
        }
}

TEST(EffectPixels, CornerPinAndGarbageMatteFollowTheirCorners)
{
    const FrameRef source = Noise(mt::kPixelFormat_BGRA_4444_8u);
    // Every corner moved by (4, 2) is a shift of the picture.
    BE::EffectSettings pin = Settings(kMatch_CornerPin, {});
    for (const char* corner : {"upperLeft", "upperRight", "lowerRight", "lowerLeft"})
        pin.mKeyframedParams[corner] = BE::KeyframeCurve::Point({4, 2});
    // The area uncovered at the top and left reads zero in every component.
    const FrameRef shifted = Render(pin, Noise(mt::kPixelFormat_BGRA_4444_8u));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(At(*shifted, x, y, c),
                          x >= 4 && y >= 2 ? At(*source, x - 4, y - 2, c) : 0.0)
                    << x << "," << y << " component " << c;

    // The left edge moved in by 4.5 pixels: a half-covered column, then the picture.
    BE::EffectSettings matte = Settings(kMatch_GarbageMatte, {});
    // Both left corners move to x = 4.5, so column 4 is half covered: half of 255 is 127.5, which
    // the expectation takes as 128.
    matte.mKeyframedParams["upperLeft"] = matte.mKeyframedParams["lowerLeft"] =
        BE::KeyframeCurve::Point({4.5, 0});
    const FrameRef matted = Render(matte, Noise(mt::kPixelFormat_BGRA_4444_8u));
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(At(*matted, x, 3, 3), x < 4 ? 0 : (x == 4 ? 128 : 255)) << x;
}

TEST(EffectPixels, TimecodeDrawsTheFramesOwnTime)
{
    // The effect is created once and rendered at several frames, so any change in output comes
    // from the context's frame number.
    const QRT::InterfaceRef<IEffect> effect =
        CreateEffect(Settings(kMatch_Timecode, {{"size", "40"}, {"background", "0"}})).mEffect;
    EXPECT_TRUE(effect->IsTimeVariant());
    auto draw = [&](std::int64_t inFrame)
    {
        FrameRef frame = MakeFrame(160, 40);
        // Only mFrame is set; the other context fields keep their defaults.
        RenderContext context;
        context.mFrame = inFrame;
        EXPECT_EQ(effect->Render(context, frame, {}), QRT::kResult_Success);
        return Bytes(*frame);
    };
    // Two renders of the same frame must match byte for byte, and the next frame must draw
    // something different.
    const std::vector<std::uint8_t> first = draw(25 * 3600 + 1);
    EXPECT_EQ(draw(25 * 3600 + 1), first);
    EXPECT_NE(draw(25 * 3600 + 2), first);
    // Some byte of 255 shows that something was drawn.
    EXPECT_NE(std::count(first.begin(), first.end(), 255), 0) << "nothing was drawn";
}

// The blur against a Gaussian convolution computed here in double precision
// (premultiplied, edge pixels repeated, out to six deviations), on a picture of
// odd size (strips and blocks with some left over) with hard edges and mixed
// alpha: within 1 code value on 8 bits (its rounding), and on floats within
// 0.01 for the sampled Gaussian below 1.5 pixels and 0.06 for the recursive
// filter from there on, in code values of premultiplied components. Two cases
// render at half size, where the blurriness is twice the deviation.
TEST(EffectPixels, BlurIsAGaussianWithinItsTolerance)
{
    // 37 by 23 divides evenly neither into the effect's strips and blocks nor into the 5-by-4
    // blocks below.
    const int width = 37, height = 23;
    std::mt19937 random(7);
    std::vector<std::array<double, 4>> source(width * height);
    for (int i = 0; i < width * height; ++i)
    {
        // Reseeding from the block index makes each 5-by-4 block of pixels identical, with hard
        // edges between blocks; x/5 takes 0..7, so adding (y/4)*8 gives each block its own seed.
        random.seed(static_cast<unsigned>((i % width) / 5 + (i / width / 4) * 8));
        source[i] = {double(random() % 256), double(random() % 256), double(random() % 256),
                     double(std::array{0, 128, 255, 255}[random() % 4])};
    }
    const std::tuple<double, std::string, double> cases[] = {
        {0.7, "both", 0.01},  {1.2, "horizontal", 0.01}, {1.5, "vertical", 0.06},
        {2.9, "both", 0.06},  {4.5, "horizontal", 0.06}, {9.0, "vertical", 0.06},
        {24.0, "both", 0.06}, {400.0, "both", 0.06}};
    for (const auto& [sigma, dimensions, floatTolerance] : cases)
        for (const mt::PixelFormat format : kFormats)
        {
            SCOPED_TRACE(::testing::Message()
                         << sigma << " " << dimensions << " " << format.GetValue());
            FrameRef frame = MakeFrame(width, height, format);
            std::vector<std::array<double, 4>> expected(source);
            for (int i = 0; i < width * height; ++i)
            {
                Set(*frame, i % width, i / width, source[i]);
                auto& p = expected[i];
                // Colour is premultiplied by alpha/255 so the reference blur works on
                // premultiplied values, as the effect is held to.
                p = {p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255, p[3]};
            }
            // The kernel reaches six deviations each side; sigma 2.9 gives ceil(17.4) = 18 taps.
            const int radius = static_cast<int>(std::ceil(6 * sigma));
            // The blur is separable: a row pass, then a column pass, and a pass is skipped when
            // the dimensions name only the other direction.
            for (const bool rows : {true, false})
            {
                if (dimensions == (rows ? "vertical" : "horizontal"))
                    continue;
                std::vector<std::array<double, 4>> blurred(expected.size());
                for (int i = 0; i < width * height; ++i)
                {
                    const int x = i % width, y = i / width;
                    double total = 0;
                    for (int t = -radius; t <= radius; ++t)
                    {
                        const double w = std::exp(-0.5 * t * t / (sigma * sigma));
                        // Clamping the sample position repeats the edge pixels.
                        const int sx = rows ? std::clamp(x + t, 0, width - 1) : x;
                        const int sy = rows ? y : std::clamp(y + t, 0, height - 1);
                        for (int k = 0; k < 4; ++k)
                            blurred[i][k] += w * expected[sy * width + sx][k];
                        total += w;
                    }
                    // Dividing by the sum of the weights keeps a flat area at its own value.
                    for (double& component : blurred[i])
                        component /= total;
                }
                expected = blurred;
            }
            // At half scale a blurriness of 1.4 is a deviation of 0.7 in rendered pixels, matching
            // the reference.
            const bool half = sigma == 0.7 || sigma == 4.5;
            const FrameRef result =
                Render(kMatch_GaussianBlur,
                       {{"blurriness", std::to_string(half ? 2 * sigma : sigma)},
                        {"dimensions", dimensions}},
                       frame, half ? 0.5f : 1.0f);
            double worst = 0;
            for (int i = 0; i < width * height; ++i)
            {
                // Result colour is premultiplied by its own alpha before the comparison, to match
                // the reference.
                const double alpha = At(*result, i % width, i / width, 3);
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(At(*result, i % width, i / width, k) *
                                                         (k < 3 ? alpha / 255 : 1) -
                                                     expected[i][k]));
            }
            // 8-bit frames allow one code value of rounding; float frames use the case's
            // tolerance.
            EXPECT_LE(worst, format == kFormats[0] ? 1.0 : floatTolerance);
        }
}

TEST(EffectPixels, ASharedFrameIsNeverWrittenAndOtherFormatsAreStaged)
{
    // VUYA is a format outside kFormats, so it checks the staging path as well as the two native
    // ones.
    for (const mt::PixelFormat format :
         {mt::kPixelFormat_BGRA_4444_8u, mt::kPixelFormat_BGRA_4444_32f,
          mt::kPixelFormat_VUYA_4444_8u})
    {
        SCOPED_TRACE(format.GetValue());
        FrameRef frame = MakeFrame(4, 2, format);
        // Every byte is set to 100; the float frame's first row is then rewritten through Set so
        // it holds ordinary float values.
        std::memset(frame->GetWritableBaseAddress(), 100, frame->GetDataSize());
        if (format == mt::kPixelFormat_BGRA_4444_32f)
            for (int x = 0; x < 4; ++x)
                Set(*frame, x, 0, {100, 100, 100, 100});
        // Once the frame is marked shared, the effect must leave its bytes alone and hand back
        // another frame holding the result.
        frame->MarkShared(1);
        const std::vector<std::uint8_t> before = Bytes(*frame);
        const FrameRef result = Render(kMatch_ProcAmp, {{"brightness", "30"}}, frame);
        // The returned frame keeps the caller's format, VUYA included.
        EXPECT_EQ(result->GetPixelFormat(), format);
        EXPECT_EQ(Bytes(*frame), before);
        EXPECT_NE(Bytes(*result), before);
    }
}

// A layer that answers one frame (or a status) and records the time asked.
class FakeLayer : public QRT::Implements<ILayerInput>
{
public:
    FakeLayer(FrameRef inFrame, QRT::Result inStatus)
        : mFrame(std::move(inFrame))
        , mStatus(inStatus)
    {
    }
    // Records the time asked, then returns the stored frame and status whatever the time.
    QRT::Result RenderLayer(mt::TickTime inTime, FrameRef& outFrame) override
    {
        mAsked = inTime;
        outFrame = mFrame;
        return mStatus;
    }
    // Stays invalid until RenderLayer is called, so a later check shows the layer was asked.
    mt::TickTime mAsked = mt::kTime_Invalid;

protected:
    // The protected destructor prevents direct destruction; instances are made through
    // QRT::Allocated and used by reference.
    ~FakeLayer() = default;

private:
    FrameRef mFrame;
    QRT::Result mStatus;
};

TEST(EffectPixels, MattesKeyByTheirLayerOrImage)
{
    // Red components against a layer of grey 100: differences 0, 20, 60, 100.
    const double reds[] = {100, 120, 160, 200};
    FrameRef grey = MakeFrame(4, 1);
    for (int x = 0; x < 4; ++x)
        Set(*grey, x, 0, {100, 100, 100, 255});
    for (const bool invert : {false, true})
    {
        SCOPED_TRACE(invert);
        FrameRef frame = MakeFrame(4, 1);
        for (int x = 0; x < 4; ++x)
            Set(*frame, x, 0, {100, 100, reds[x], 255});
        auto layer = QRT::Allocated<FakeLayer>::CreateInstance(grey, QRT::kResult_Success);
        const FrameRef result = Render(kMatch_DifferenceMatte,
                                       {{"layer", "1"},
                                        {"threshold", "10"},
                                        {"softness", "20"},
                                        {"invert", invert ? "true" : "false"}},
                                       frame, 1.0f, {QRT::InterfaceRef<ILayerInput>(layer.Get())});
        // The layer must be asked at the render's own time, frame 7 of 25 fps.
        EXPECT_EQ(layer->mAsked, mt::TickTime::FromFrame(7, mt::kFrameRate_Video25));
        for (int x = 0; x < 4; ++x)
        {
            // keep = clamp((difference/255 - 0.1)/0.2); red 160 gives 60/255 = 0.235, then
            // 0.135/0.2 = 0.676, an alpha of about 172.5.
            const double keep = std::clamp(((reds[x] - 100) / 255 - 0.1) / 0.2, 0.0, 1.0);
            EXPECT_NEAR(At(*result, x, 0, 3), 255 * (invert ? 1 - keep : keep), 1.0) << x;
        }
    }
    // An image matte reads its PNG (the opaque data; a relative name from the
    // settings' folder): luma of white and black.
    FrameRef image = MakeFrame(2, 1);
    Set(*image, 0, 0, {255, 255, 255, 255});
    Set(*image, 1, 0, {0, 0, 0, 255});
    const std::string folder = ::testing::TempDir();
    ASSERT_TRUE(VF::WritePngFile(folder + "/image-matte.png", image).Succeeded());
    // The first case is a relative name resolved against the base folder, where the black pixel
    // gives alpha 0; the second is a missing absolute path that fails with the PNG open error and
    // leaves the noise frame's alpha at 255.
    for (const auto& [file, base, status, alphas] :
         {std::tuple{std::string("image-matte.png"), folder, QRT::kResult_Success,
                     std::array{255.0, 0.0}},
          std::tuple{folder + "/image-matte.png.missing", std::string(), VF::kResult_PngCannotOpen,
                     std::array{255.0, 255.0}}})
    {
        BE::EffectSettings settings = Settings(kMatch_ImageMatte, {{"using", "luma"}});
        settings.mBaseFolder = base;
        settings.mOpaqueData = MF::BinaryData(file.data(), file.size());
        const FrameRef frame =
            Render(settings, Noise(mt::kPixelFormat_BGRA_4444_8u, 2, 1), 1, {}, status);
        EXPECT_EQ((std::array{At(*frame, 0, 0, 3), At(*frame, 1, 0, 3)}), alphas);
    }

    // A layer's failure is the effect's.
    auto failing = QRT::Allocated<FakeLayer>::CreateInstance(FrameRef(), QRT::kResult_NotFound);
    Render(kMatch_TrackMatte, {{"matte", "1"}}, MakeFrame(2, 1), 1.0f,
           {QRT::InterfaceRef<ILayerInput>(failing.Get())}, QRT::kResult_NotFound);
}

} // namespace
} // namespace FX
