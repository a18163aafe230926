// The transition objects: the common render entry (sources switched and
// reversed, fields rendered at their own progress) and the pixel work of each
// kind over the row kernels.

#include "IR/ImageRenderer.h"
#include "QRT/Allocated.h"
#include "TransitionKernels.h"
#include "TransitionObjects.h"
#include "VF/PixelFormatConversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace TX
{

// Clamps the progress and both percentages, then maps. For example, start 20 and end 80 at
// progress 0.5 give (20 + 60 * 0.5) / 100 = 0.5, and progress 0 gives 0.2; an end below the start
// plays backwards.
float PlayedProgress(const TransitionParameters& inParameters, float inProgress)
{
    const float progress = std::clamp(inProgress, 0.0f, 1.0f);
    const float start = std::clamp(inParameters.mStartPercent, 0.0f, 100.0f);
    const float end = std::clamp(inParameters.mEndPercent, 0.0f, 100.0f);
    return (start + (end - start) * progress) / 100.0f;
}

namespace
{

// Colours in 0xAARRGGBB, the same form as the border colour.
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// How much of the pixel centred at inCentre lies before inEdge: a step at
// the centre without a ramp, else a linear ramp inRamp pixels wide.
float Cover(float inEdge, float inCentre, float inRamp)
{
    // Without a ramp a pixel counts when its centre is strictly before the edge. With a ramp of 1
    // and an edge at 10, a centre at 9.5 gives 1, one at 10 gives 0.5, and one at 10.5 gives 0.
    if (inRamp <= 0.0f)
        return inCentre < inEdge ? 1.0f : 0.0f;
    return std::clamp((inEdge - inCentre) / inRamp + 0.5f, 0.0f, 1.0f);
}

// Per-channel weights of one row (four per pixel) in the row's depth.
class WeightRow
{
public:
    // Weights are stored four per pixel, so the kernels can index them by channel; only the pair
    // of vectors for the row's depth is sized.
    WeightRow(bool inFloat, std::int32_t inWidth)
        : mFloat(inFloat)
    {
        const std::size_t channels = static_cast<std::size_t>(inWidth) * 4;
        if (mFloat)
            mFloatB.resize(channels), mFloatC.resize(channels);
        else
            mByteB.resize(channels), mByteC.resize(channels);
    }

    void Set(std::int32_t inPixel, float inWeightB, float inWeightC)
    {
        const std::size_t at = static_cast<std::size_t>(inPixel) * 4;
        if (mFloat)
        {
            std::fill_n(&mFloatB[at], 4, inWeightB);
            std::fill_n(&mFloatC[at], 4, inWeightC);
            return;
        }
        // Goes through ByteWeights, so B's and C's 8-bit weights never add up to more than 256.
        const auto [b, c] = ByteWeights(inWeightB, inWeightC);
        std::fill_n(&mByteB[at], 4, b);
        std::fill_n(&mByteC[at], 4, c);
    }

    // Every pixel's weights from one weight per pixel (B's and the colour's).
    void SetAll(const float* inWeightsB, const float* inWeightsC, std::int32_t inWidth)
    {
        // inWidth must be the row's width, since each weight array holds one entry per pixel.
        SetRange(inWeightsB, inWeightsC, 0, inWidth);
    }

    // The weights of pixels [inX0, inX1) from one weight per pixel, indexed
    // from pixel 0 of the row.
    void SetRange(const float* inWeightsB, const float* inWeightsC, std::int32_t inX0,
                  std::int32_t inX1)
    {
        const std::size_t from = static_cast<std::size_t>(inX0) * 4;
        const std::size_t to = static_cast<std::size_t>(inX1) * 4;
        if (mFloat)
        {
            for (std::size_t i = from; i < to; ++i)
            {
                mFloatB[i] = inWeightsB[i / 4];
                mFloatC[i] = inWeightsC[i / 4];
            }
            return;
        }
        for (std::size_t i = from; i < to; ++i)
        {
            const float b = inWeightsB[i / 4];
            // Rounds by adding 0.5 and truncating, and caps the combined weight at 256. For
            // example, B 0.5 and C 0.6 give B 128, combined min(282, 256) = 256, and C 128.
            const int b8 = static_cast<int>(b * 256.0f + 0.5f);
            const int both =
                std::min(static_cast<int>((b + inWeightsC[i / 4]) * 256.0f + 0.5f), 256);
            mByteB[i] = static_cast<std::uint16_t>(b8);
            mByteC[i] = static_cast<std::uint16_t>(both - b8);
        }
    }

    // Weights in 1/256 whose sum stays within 256.
    static std::pair<std::uint16_t, std::uint16_t> ByteWeights(float inWeightB, float inWeightC)
    {
        // For example, B 0.3 and C 0.2 give B lround(76.8) = 77, combined 128, and C 51. C falls
        // to 0 when the combined weight rounds no higher than B's.
        const auto b = static_cast<std::uint16_t>(std::lround(inWeightB * 256.0f));
        const auto both = static_cast<std::uint16_t>(
            std::min<long>(std::lround((inWeightB + inWeightC) * 256.0f), 256));
        return {b, static_cast<std::uint16_t>(both > b ? both - b : 0)};
    }

    bool mFloat;
    std::vector<std::uint16_t> mByteB, mByteC;
    std::vector<float> mFloatB, mFloatC;
};

// One render's frames in picture rows, with the rows that stand in for an
// absent input and the colour rows of borders and dips.
class Canvas
{
public:
    Canvas(const VF::IRFrameBuffer* inA, const VF::IRFrameBuffer* inB,
           const VF::IRWritableFrameBuffer& inOut, float inScale)
        : mA(inA)
        , mB(inB)
        , mOut(inOut)
        , mFloat((inOut.mFormat & kIR_FormatBit_Float) != 0)
        , mStraight((inOut.mFormat & kIR_FormatBit_StraightAlpha) != 0)
        , mBottomLeft((inOut.mFormat & kIR_FormatBit_BottomLeft) != 0)
        , mPixelBytes(mFloat ? 16 : 4)
        , mScale(inScale)
        , mStandInA(RowBytes())
        , mStandInB(RowBytes())
        , mZero(RowBytes())
    {
    }

    std::int32_t Width() const { return mOut.mWidth; }
    std::int32_t Height() const { return mOut.mHeight; }
    bool IsFloat() const { return mFloat; }
    float Scale() const { return mScale; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(mOut.mWidth) * mPixelBytes; }
    std::size_t PixelBytes() const { return mPixelBytes; }

    const std::uint8_t* RowA(std::int32_t inY) { return Row(mA, mB, mStandInA, inY); }
    const std::uint8_t* RowB(std::int32_t inY) { return Row(mB, mA, mStandInB, inY); }
    std::uint8_t* OutRow(std::int32_t inY)
    {
        return static_cast<std::uint8_t*>(mOut.mBase) + Offset(mOut.mRowBytes, inY);
    }

    // A row of inColor in the output's format, made once per colour.
    const std::uint8_t* ColorRow(std::uint32_t inColor)
    {
        // A linear search, since a render uses at most a border colour or a dip colour.
        for (const auto& [color, row] : mColors)
            if (color == inColor)
                return row.data();
        std::vector<std::uint8_t>& row = mColors.emplace_back(inColor, RowBytes()).second;
        // The image renderer fills the single row in the output's own format and depth.
        IR_FillWithColor(row.data(), static_cast<std::int32_t>(RowBytes()), mOut.mFormat,
                         mOut.mWidth, 1, inColor, 0);
        return row.data();
    }

    void MixUniform(std::int32_t inY, const std::uint8_t* inC, float inWeightB, float inWeightC)
    {
        const std::uint8_t* a = RowA(inY);
        const std::uint8_t* b = RowB(inY);
        // Four channels per pixel, since only BGRA layouts reach the canvas.
        const std::int32_t channels = mOut.mWidth * 4;
        if (mFloat)
        {
            Kernels::MixRowF(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(b),
                             reinterpret_cast<const float*>(inC),
                             reinterpret_cast<float*>(OutRow(inY)), channels, inWeightB, inWeightC);
            return;
        }
        // Two pictures alone: the image renderer's vectorised mix, whose
        // bytes are those of MixRow8 (the weight rounded to 1/256 the same
        // way, mixed as stored at quality 4).
        if (inC == nullptr &&
            IR_CrossDissolve(a, static_cast<std::int32_t>(RowBytes()), b,
                             static_cast<std::int32_t>(RowBytes()), OutRow(inY),
                             static_cast<std::int32_t>(RowBytes()), kIR_PixelFormat_BGRA_8u,
                             mOut.mWidth, 1, std::clamp(inWeightB, 0.0f, 1.0f), 4) == kIR_NoError)
            return;
        // Rounded to 1/256 with their sum kept within 256.
        const auto [wb, wc] = WeightRow::ByteWeights(inWeightB, inWeightC);
        Kernels::MixRow8(a, b, inC, OutRow(inY), channels, wb, wc);
    }

    void MixWeights(std::int32_t inY, const std::uint8_t* inC, const WeightRow& inWeights)
    {
        MixWeights(inY, inC, inWeights, 0, mOut.mWidth);
    }

    // Pixels [inX0, inX1) of row inY by their weights.
    void MixWeights(std::int32_t inY, const std::uint8_t* inC, const WeightRow& inWeights,
                    std::int32_t inX0, std::int32_t inX1)
    {
        if (inX1 <= inX0)
            return;
        // at indexes the weights in channels and bytes offsets the rows, both at pixel inX0, so
        // weights and pixels stay aligned.
        const std::size_t at = static_cast<std::size_t>(inX0) * 4;
        const std::size_t bytes = static_cast<std::size_t>(inX0) * mPixelBytes;
        const std::uint8_t* a = RowA(inY) + bytes;
        const std::uint8_t* b = RowB(inY) + bytes;
        const std::uint8_t* c = inC ? inC + bytes : nullptr;
        std::uint8_t* out = OutRow(inY) + bytes;
        const std::int32_t channels = (inX1 - inX0) * 4;
        if (mFloat)
            Kernels::MixRowF(reinterpret_cast<const float*>(a), reinterpret_cast<const float*>(b),
                             reinterpret_cast<const float*>(c), reinterpret_cast<float*>(out),
                             channels, inWeights.mFloatB.data() + at,
                             inWeights.mFloatC.data() + at);
        else
            Kernels::MixRow8(a, b, c, out, channels, inWeights.mByteB.data() + at,
                             inWeights.mByteC.data() + at);
    }

    // inCount pixels of inSource from pixel inSourceX to pixel inOutX of row inY.
    void CopyPixels(std::int32_t inY, std::int32_t inOutX, const std::uint8_t* inSource,
                    std::int32_t inSourceX, std::int32_t inCount)
    {
        // A zero or negative count copies nothing, which the move and iris code relies on at full
        // or empty progress.
        if (inCount > 0)
            std::memcpy(OutRow(inY) + std::size_t(inOutX) * mPixelBytes,
                        inSource + std::size_t(inSourceX) * mPixelBytes,
                        std::size_t(inCount) * mPixelBytes);
    }

private:
    std::ptrdiff_t Offset(std::int32_t inRowBytes, std::int32_t inY) const
    {
        // With bottom-left rows, picture row 0 is the last row in memory: with a height of 1080,
        // row 0 is memory row 1079.
        const std::int32_t memoryRow = mBottomLeft ? mOut.mHeight - 1 - inY : inY;
        return std::ptrdiff_t{memoryRow} * inRowBytes;
    }

    // An absent input is transparent: zeros, or in straight alpha the other
    // input's colour with alpha 0, so that a mix with it fades the other's
    // coverage and keeps its colour.
    const std::uint8_t* Row(const VF::IRFrameBuffer* inSelf, const VF::IRFrameBuffer* inOther,
                            std::vector<std::uint8_t>& ioStandIn, std::int32_t inY) const
    {
        if (inSelf != nullptr)
            return static_cast<const std::uint8_t*>(inSelf->mBase) + Offset(inSelf->mRowBytes, inY);
        // Zeros are transparent black; they are used when the other input is absent too, or when
        // alpha is premultiplied.
        if (inOther == nullptr || !mStraight)
            return mZero.data();
        std::memcpy(ioStandIn.data(),
                    static_cast<const std::uint8_t*>(inOther->mBase) +
                        Offset(inOther->mRowBytes, inY),
                    ioStandIn.size());
        if (mFloat)
        {
            float* pixels = reinterpret_cast<float*>(ioStandIn.data());
            // Alpha is channel 3 of each BGRA pixel, in both depths.
            for (std::int32_t x = 0; x < mOut.mWidth; ++x)
                pixels[std::size_t(x) * 4 + 3] = 0.0f;
        }
        else
            for (std::int32_t x = 0; x < mOut.mWidth; ++x)
                ioStandIn[std::size_t(x) * 4 + 3] = 0;
        return ioStandIn.data();
    }

    const VF::IRFrameBuffer* mA;
    const VF::IRFrameBuffer* mB;
    const VF::IRWritableFrameBuffer& mOut;
    const bool mFloat;
    const bool mStraight;
    const bool mBottomLeft;
    const std::size_t mPixelBytes;
    const float mScale;
    std::vector<std::uint8_t> mStandInA, mStandInB, mZero;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> mColors;
};

// Rows inFirst, inFirst + inStep, ... of a pass.
template <class F>
void ForRows(const Canvas& inCanvas, std::int32_t inFirst, std::int32_t inStep, F&& inRow)
{
    // A step of 2 visits the rows of one field.
    for (std::int32_t y = inFirst; y < inCanvas.Height(); y += inStep)
        inRow(y);
}

bool IsHorizontal(std::uint16_t inDirection)
{
    return inDirection == kTransitionDirection_FromLeft ||
           inDirection == kTransitionDirection_FromRight;
}

// From the left or the top: positions count from the start side.
bool FromStartSide(std::uint16_t inDirection)
{
    return inDirection == kTransitionDirection_FromLeft ||
           inDirection == kTransitionDirection_FromTop;
}

// The inputs' order and the progress of each field as Render plays them:
// switched and reversed as the parameters say.
struct PlayOrder
{
    bool mSwapped = false;
    float mProgress = 0.0f;
    float mSecondField = 0.0f;
    // Both fields at one progress (progressive output, or fields that agree).
    bool mOneProgress = true;
};

PlayOrder GetPlayOrder(const TransitionParameters& inParameters, float inProgress,
                       const TransitionFrameSettings& inFrame)
{
    // Fills mSwapped, mProgress and mSecondField in that order; mOneProgress is set below.
    PlayOrder order{inParameters.mSwitchSources, PlayedProgress(inParameters, inProgress),
                    PlayedProgress(inParameters, inFrame.mSecondFieldProgress)};
    // Played backwards, from the end picture to the start one: the edge
    // moves the other way and the pictures end where they would start.
    if (inParameters.mReverse)
    {
        order.mSwapped = !order.mSwapped;
        // For example, progress 0.3 played backwards renders at 0.7 with the inputs swapped.
        order.mProgress = 1.0f - order.mProgress;
        order.mSecondField = 1.0f - order.mSecondField;
    }
    const bool interlaced = inFrame.mFieldType == mvxmediatypes::kFieldType_UpperFirst ||
                            inFrame.mFieldType == mvxmediatypes::kFieldType_LowerFirst;
    // When the two fields fall at the same progress they are rendered as one pass over every row.
    order.mOneProgress = !interlaced || order.mProgress == order.mSecondField;
    return order;
}

class Transition : public QRT::Implements<ITransition, IUniformMixTransition>
{
public:
    Transition(TransitionKind inKind, std::string inMatchName,
               const TransitionParameters& inParameters, const TransitionStyle& inStyle,
               MF::BinaryData inOpaqueData)
        : mKind(inKind)
        , mMatchName(std::move(inMatchName))
        , mParameters(inParameters)
        , mStyle(inStyle)
        , mOpaqueData(std::move(inOpaqueData))
    {
    }

    const std::string& GetMatchName() const override { return mMatchName; }
    const MF::BinaryData& GetOpaqueData() const override { return mOpaqueData; }
    const TransitionParameters& GetParameters() const override { return mParameters; }

    QRT::Result Render(const MF::IVideoFrame* inFrameA, const MF::IVideoFrame* inFrameB,
                       MF::IVideoFrame& ioOutput, float inProgress,
                       const TransitionParameters& inParameters,
                       const TransitionFrameSettings& inFrame,
                       std::uint32_t /*inQuality*/) const override
    {
        const VF::IRWritableFrameBuffer out = VF::GetWritableIRFrameBuffer(ioOutput);
        // The output must be in memory and have the BGRA layout; depth and alpha kind are left to
        // the format bits.
        if (!out.IsAddressable() || (out.mFormat & kIR_FormatMask_Layout) != kIR_FormatLayout_BGRA)
            return kIR_UnsupportedFormat;
        VF::IRFrameBuffer a, b;
        // Each present input must match the output exactly in format, width and height; an absent
        // input is skipped.
        for (const auto& [frame, buffer] : {std::pair{inFrameA, &a}, std::pair{inFrameB, &b}})
        {
            if (frame == nullptr)
                continue;
            *buffer = VF::GetIRFrameBuffer(*frame);
            if (buffer->mFormat != out.mFormat || buffer->mWidth != out.mWidth ||
                buffer->mHeight != out.mHeight)
                return kResult_FramesDoNotMatch;
        }
        const VF::IRFrameBuffer* first = inFrameA ? &a : nullptr;
        const VF::IRFrameBuffer* second = inFrameB ? &b : nullptr;
        const PlayOrder order = GetPlayOrder(inParameters, inProgress, inFrame);
        if (order.mSwapped)
            std::swap(first, second);
        // A scale of zero or below is treated as 1.
        Canvas canvas(first, second, out, inFrame.mScale > 0.0f ? inFrame.mScale : 1.0f);
        if (order.mOneProgress)
        {
            RenderRows(canvas, 0, 1, order.mProgress, inParameters);
            return QRT::kResult_Success;
        }
        // Upper-first starts the first field at row 0, the other interlaced type at row 1; the
        // second field takes the other parity.
        const std::int32_t firstRow =
            inFrame.mFieldType == mvxmediatypes::kFieldType_UpperFirst ? 0 : 1;
        RenderRows(canvas, firstRow, 2, order.mProgress, inParameters);
        RenderRows(canvas, 1 - firstRow, 2, order.mSecondField, inParameters);
        return QRT::kResult_Success;
    }

    bool GetUniformMix(float inProgress, const TransitionParameters& inParameters,
                       const TransitionFrameSettings& inFrame, float& outWeightB) const override
    {
        const PlayOrder order = GetPlayOrder(inParameters, inProgress, inFrame);
        // Only a cross dissolve at one progress is a plain two-picture mix; a dip mixes in a
        // colour and the other kinds have edges.
        if (mKind != TransitionKind::kCrossDissolve || !order.mOneProgress)
            return false;
        // The second input in play order takes the progress.
        outWeightB = order.mSwapped ? 1.0f - order.mProgress : order.mProgress;
        return true;
    }

protected:
    ~Transition() = default;

private:
    float Ramp(const Canvas& inCanvas, const TransitionParameters& inParameters) const
    {
        // Softness is in full-frame pixels and is scaled to output pixels. The ramp is at least 1
        // when anti-aliasing is on, and 0 (a hard step) when quality is 0 and there is no
        // softness.
        const float softness = mStyle.mSoftness * inCanvas.Scale();
        return std::max(softness, inParameters.mAntiAliasQuality > 0 ? 1.0f : 0.0f);
    }

    void RenderRows(Canvas& ioCanvas, std::int32_t inFirst, std::int32_t inStep, float inProgress,
                    const TransitionParameters& inParameters) const
    {
        switch (mKind)
        {
        case TransitionKind::kCrossDissolve:
            // B's weight is the progress itself, with no colour row.
            ForRows(ioCanvas, inFirst, inStep,
                    [&](std::int32_t y) { ioCanvas.MixUniform(y, nullptr, inProgress, 0.0f); });
            break;
        case TransitionKind::kDipToBlack:
        case TransitionKind::kDipToWhite:
            Dip(ioCanvas, inFirst, inStep, inProgress);
            break;
        case TransitionKind::kWipe:
            Wipe(ioCanvas, inFirst, inStep, inProgress, inParameters);
            break;
        case TransitionKind::kPush:
        case TransitionKind::kSlide:
            Move(ioCanvas, inFirst, inStep, inProgress, inParameters.mDirection);
            break;
        case TransitionKind::kIris:
            Iris(ioCanvas, inFirst, inStep, inProgress, inParameters);
            break;
        }
    }

    // A to the colour over the first half, the colour to B over the second.
    void Dip(Canvas& ioCanvas, std::int32_t inFirst, std::int32_t inStep, float inProgress) const
    {
        const std::uint8_t* color =
            ioCanvas.ColorRow(mKind == TransitionKind::kDipToWhite ? kWhite : kBlack);
        // At 0.25: B 0, colour 0.5, A 0.5. At 0.5: all colour. At 0.75: B 0.5, colour 0.5, A 0.
        const float toB = inProgress < 0.5f ? 0.0f : 2.0f * inProgress - 1.0f;
        const float toColor = inProgress < 0.5f ? 2.0f * inProgress : 1.0f - toB;
        ForRows(ioCanvas, inFirst, inStep,
                [&](std::int32_t y) { ioCanvas.MixUniform(y, color, toB, toColor); });
    }

    // B up to the edge, then the border, then A. The edge travels from
    // before the start side (border and softness out of sight) to past the
    // far side: at progress p it stands at p * (extent + border + softness)
    // - border - softness / 2.
    void Wipe(Canvas& ioCanvas, std::int32_t inFirst, std::int32_t inStep, float inProgress,
              const TransitionParameters& inParameters) const
    {
        const std::uint16_t direction = inParameters.mDirection;
        const bool horizontal = IsHorizontal(direction);
        const std::int32_t extent = horizontal ? ioCanvas.Width() : ioCanvas.Height();
        const float border = std::max(0.0f, inParameters.mBorderWidth) * ioCanvas.Scale();
        const float softness = mStyle.mSoftness * ioCanvas.Scale();
        const float ramp = Ramp(ioCanvas, inParameters);
        // For example, extent 1920, border 10 and softness 0 put the edge at -10 at progress 0, so
        // the border ends just before pixel 0, and at 1920 at progress 1, so B covers every pixel.
        const float edge = inProgress * (float(extent) + border + softness) - border - softness / 2;
        const std::uint8_t* color =
            border > 0.0f ? ioCanvas.ColorRow(inParameters.mBorderColor) : nullptr;
        const bool fromStart = FromStartSide(direction);
        const auto weights = [&](std::int32_t inAt)
        {
            // Positions count from the side B enters from, so a wipe from the right or bottom
            // mirrors the index.
            const float centre = float(fromStart ? inAt : extent - 1 - inAt) + 0.5f;
            const float b = Cover(edge, centre, ramp);
            // The colour covers what lies before the border's far edge but not before B's edge.
            return std::pair{b, color ? Cover(edge + border, centre, ramp) - b : 0.0f};
        };
        // A vertical wipe has one weight pair per row, so each row is a uniform mix.
        if (!horizontal)
        {
            ForRows(ioCanvas, inFirst, inStep,
                    [&](std::int32_t y)
                    {
                        const auto [b, c] = weights(y);
                        ioCanvas.MixUniform(y, color, b, c);
                    });
            return;
        }
        // A horizontal wipe's weights depend only on x, so one weight row is built and used for
        // every row.
        WeightRow row(ioCanvas.IsFloat(), ioCanvas.Width());
        for (std::int32_t x = 0; x < ioCanvas.Width(); ++x)
        {
            const auto [b, c] = weights(x);
            row.Set(x, b, c);
        }
        ForRows(ioCanvas, inFirst, inStep,
                [&](std::int32_t y) { ioCanvas.MixWeights(y, color, row); });
    }

    // Push: B enters from the side and A leaves by the other. Slide: B
    // enters over A, which stays. Whole pixels.
    void Move(Canvas& ioCanvas, std::int32_t inFirst, std::int32_t inStep, float inProgress,
              std::uint16_t inDirection) const
    {
        const bool push = mKind == TransitionKind::kPush;
        const bool fromStart = FromStartSide(inDirection);
        const std::int32_t width = ioCanvas.Width();
        const std::int32_t height = ioCanvas.Height();
        if (!IsHorizontal(inDirection))
        {
            // For example, height 1080 at progress 0.5 gives a shift of 540. From the top, rows 0
            // to 539 show B's rows 540 to 1079; rows below show A moved down (push) or A's own
            // rows (slide).
            const std::int32_t shift = static_cast<std::int32_t>(std::lround(inProgress * height));
            ForRows(ioCanvas, inFirst, inStep,
                    [&](std::int32_t y)
                    {
                        const std::uint8_t* source;
                        if (fromStart)
                            source = y < shift ? ioCanvas.RowB(height - shift + y)
                                               : ioCanvas.RowA(push ? y - shift : y);
                        else
                            source = y < height - shift ? ioCanvas.RowA(push ? y + shift : y)
                                                        : ioCanvas.RowB(y - (height - shift));
                        ioCanvas.CopyPixels(y, 0, source, 0, width);
                    });
            return;
        }
        const std::int32_t shift = static_cast<std::int32_t>(std::lround(inProgress * width));
        ForRows(ioCanvas, inFirst, inStep,
                [&](std::int32_t y)
                {
                    const std::uint8_t* a = ioCanvas.RowA(y);
                    const std::uint8_t* b = ioCanvas.RowB(y);
                    if (fromStart)
                    {
                        // From the left, B's last shift pixels fill the left part. The rest is A
                        // from pixel 0, pushed along, or A's own pixels beyond the shift for a
                        // slide.
                        ioCanvas.CopyPixels(y, 0, b, width - shift, shift);
                        ioCanvas.CopyPixels(y, shift, a, push ? 0 : shift, width - shift);
                    }
                    else
                    {
                        // From the right, the left part is A from pixel shift (push) or from 0
                        // (slide), and B's first shift pixels fill the right part.
                        ioCanvas.CopyPixels(y, 0, a, push ? shift : 0, width - shift);
                        ioCanvas.CopyPixels(y, width - shift, b, 0, shift);
                    }
                });
    }

    // B inside a circle that grows from the centre to past the farthest
    // corner, the border around it, A outside.
    void Iris(Canvas& ioCanvas, std::int32_t inFirst, std::int32_t inStep, float inProgress,
              const TransitionParameters& inParameters) const
    {
        // The centre moves only when the start and end positions differ.
        const bool travels = !(inParameters.mStartPosition == inParameters.mEndPosition);
        const auto lerp = [&](float inFrom, float inTo)
        { return inFrom + (inTo - inFrom) * inProgress; };
        const TransitionPoint centre = travels
                                           ? TransitionPoint{lerp(inParameters.mStartPosition.mX,
                                                                  inParameters.mEndPosition.mX),
                                                             lerp(inParameters.mStartPosition.mY,
                                                                  inParameters.mEndPosition.mY)}
                                           : inParameters.mCenterPosition;
        const float width = float(ioCanvas.Width());
        const float height = float(ioCanvas.Height());
        const float cx = centre.mX * width;
        const float cy = centre.mY * height;
        // The distance to the farthest corner: a centred 1920 x 1080 frame gives hypot(960, 540),
        // about 1101.5.
        const float reach = std::hypot(std::max(cx, width - cx), std::max(cy, height - cy));
        const float border = std::max(0.0f, inParameters.mBorderWidth) * ioCanvas.Scale();
        const float softness = mStyle.mSoftness * ioCanvas.Scale();
        const float ramp = Ramp(ioCanvas, inParameters);
        // As in the wipe, the radius starts with border and softness hidden at progress 0 and
        // reaches past the farthest corner at progress 1.
        const float radius = inProgress * (reach + border + softness) - border - softness / 2;
        const std::uint8_t* color =
            border > 0.0f ? ioCanvas.ColorRow(inParameters.mBorderColor) : nullptr;
        const std::int32_t count = ioCanvas.Width();
        WeightRow row(ioCanvas.IsFloat(), count);
        std::vector<float> weightsB(static_cast<std::size_t>(count));
        std::vector<float> weightsC(static_cast<std::size_t>(count));
        // Without a ramp the edge is a step at the pixel centre; with one, a
        // linear ramp (a plain loop either way, so that it vectorises).
        const float slope = ramp > 0.0f ? 1.0f / ramp : 0.0f;
        // Only the band around the edge needs weights: a pixel a little
        // beyond the outer reach is A, one a little within the inner reach B.
        const float outer = radius + border + (ramp > 0.0f ? ramp / 2 : 0.0f) + 1.0f;
        // A margin of one pixel on each side of the band keeps every partly covered pixel inside
        // it.
        const float inner = radius - (ramp > 0.0f ? ramp / 2 : 0.0f) - 1.0f;
        // The pixels of a row whose centres lie nearer than inReach to the centre.
        const auto within = [&](float inDy, float inReach) -> std::pair<std::int32_t, std::int32_t>
        {
            // A reach of zero or below, or a row at or beyond it, gives an empty span.
            if (inReach <= 0.0f || inDy * inDy >= inReach * inReach)
                return {0, 0};
            const float half = std::sqrt(inReach * inReach - inDy * inDy);
            // The span is clamped to the row; adding 0.999 before truncation rounds the upper end
            // up.
            const auto lo = static_cast<std::int32_t>(std::clamp(cx - half - 0.5f, 0.0f, width));
            const auto hi =
                static_cast<std::int32_t>(std::clamp(cx + half + 0.5f, 0.0f, width) + 0.999f);
            return {lo, std::min(hi, count)};
        };
        ForRows(ioCanvas, inFirst, inStep,
                [&](std::int32_t y)
                {
                    const float dy = float(y) + 0.5f - cy;
                    const auto [outerLo, outerHi] = within(dy, outer);
                    auto [innerLo, innerHi] = within(dy, inner);
                    // With no inner span, it is set empty at outerHi, so the first band piece
                    // covers all of [outerLo, outerHi) and the second is empty.
                    if (innerLo >= innerHi)
                        innerLo = innerHi = outerHi;
                    const std::uint8_t* a = ioCanvas.RowA(y);
                    // Pixels outside the outer span are copied from A, and those in the inner span
                    // from B; only the band pixels get weights.
                    ioCanvas.CopyPixels(y, 0, a, 0, outerLo);
                    ioCanvas.CopyPixels(y, outerHi, a, outerHi, count - outerHi);
                    ioCanvas.CopyPixels(y, innerLo, ioCanvas.RowB(y), innerLo, innerHi - innerLo);
                    for (const auto& [from, to] :
                         {std::pair{outerLo, innerLo}, std::pair{innerHi, outerHi}})
                    {
                        for (std::int32_t x = from; x < to; ++x)
                        {
                            const float dx = float(x) + 0.5f - cx;
                            const float distance = std::sqrt(dx * dx + dy * dy);
                            float inside, withBorder;
                            if (ramp > 0.0f)
                            {
                                // The same ramp as Cover, centred on the circle's edge and on the
                                // border's outer edge.
                                inside = std::clamp((radius - distance) * slope + 0.5f, 0.0f, 1.0f);
                                withBorder = std::clamp((radius + border - distance) * slope + 0.5f,
                                                        0.0f, 1.0f);
                            }
                            else
                            {
                                inside = distance < radius ? 1.0f : 0.0f;
                                withBorder = distance < radius + border ? 1.0f : 0.0f;
                            }
                            weightsB[std::size_t(x)] = inside;
                            weightsC[std::size_t(x)] = color ? withBorder - inside : 0.0f;
                        }
                        // SetRange reads the weights by pixel index from pixel 0, so the same
                        // scratch arrays serve both pieces of the band.
                        row.SetRange(weightsB.data(), weightsC.data(), from, to);
                        ioCanvas.MixWeights(y, color, row, from, to);
                    }
                });
    }

    const TransitionKind mKind;
    const std::string mMatchName;
    const TransitionParameters mParameters;
    const TransitionStyle mStyle;
    const MF::BinaryData mOpaqueData;
};

} // namespace

QRT::InterfaceRef<ITransition> CreateTransitionObject(TransitionKind inKind,
                                                      std::string inMatchName,
                                                      const TransitionParameters& inParameters,
                                                      const TransitionStyle& inStyle,
                                                      MF::BinaryData inOpaqueData)
{
    return QRT::Allocated<Transition>::Create<ITransition>(
        inKind, std::move(inMatchName), inParameters, inStyle, std::move(inOpaqueData));
}

} // namespace TX
