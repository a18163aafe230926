/*
 * Creates video frames whose pixel memory comes from the shared FrameMemoryPool, and works out
 * their plane layout: three padded planes for 4:2:0, one padded plane otherwise. VideoFrameImpl
 * holds the format, size, layout and pool buffer and returns the buffer to the pool when
 * destroyed; its attributes and pixels may change only until MarkShared makes it read-only.
 * MakeFrame computes the layout, acquires the buffer, optionally clears it and builds the frame,
 * and the public factories wrap it. MakeWriteableVideoFrame hands back the caller's frame when it
 * is unshared and held by no one else, and otherwise makes a copy through CreateEmptyFrame and
 * CopyFramePixels.
 */
#include "VF/VideoFrame.h"

#include "QRT/Allocated.h"
#include "VF/FrameMemoryPool.h"
#include "VF/FrameRect.h"
#include "mvxcore/debug/Contract.h"

#include <atomic>
#include <cstring>
#include <new>

namespace VF
{
namespace
{

using mvxmediatypes::AlphaChannel;
using mvxmediatypes::FieldType;
using mvxmediatypes::PixelAspectRatio;
using mvxmediatypes::PixelFormat;

// Pads a byte count up to the next multiple of kRowAlignment; were the alignment 64, 1000 would
// become 1024 and 1024 would stay 1024.
constexpr size_t RoundUpToRow(size_t inBytes)
{
    return (inBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

// Bytes of one sample of a planar format's plane.
uint32_t SampleBytes(const PixelFormat& inFormat)
{
    switch (inFormat.GetSampleKind())
    {
    case mvxmediatypes::kPixelSampleKind_8u:
        return 1;
    case mvxmediatypes::kPixelSampleKind_16u:
    case mvxmediatypes::kPixelSampleKind_16f:
        return 2;
    case mvxmediatypes::kPixelSampleKind_32f:
        return 4;
    default:
        return 0;
    }
}

// Formats with alpha get straight or premultiplied to match the format itself.
AlphaChannel DefaultAlphaFor(const PixelFormat& inFormat)
{
    if (!inFormat.HasAlpha())
        return mvxmediatypes::kAlphaChannel_None;
    return inFormat.IsPremultiplied() ? mvxmediatypes::kAlphaChannel_Premultiplied
                                      : mvxmediatypes::kAlphaChannel_Straight;
}

// The attributes a frame carries besides its pixels.
struct FrameAttributes
{
    PixelAspectRatio mRatio = mvxmediatypes::kPixelAspectRatio_Square;
    FieldType mFieldType = mvxmediatypes::kFieldType_Progressive;
    AlphaChannel mAlpha = mvxmediatypes::kAlphaChannel_None;
    uint32_t mOriginX = MF::kNoOriginOffset;
    uint32_t mOriginY = MF::kNoOriginOffset;
    // All zeros means no full-frame rect has been set, as HasFullFrame reads it.
    FrameRect mFullFrame{};
    bool mTracksVisible = false;
    FrameRect mVisible{};
};

// A frame and its pooled pixel memory. Owned by its references; the buffer
// goes back to its pool with the last one. Threads: see MF/IVideoFrame.h.
class VideoFrameImpl
    : public QRT::Implements<MF::IVideoFrame, MF::IVideoFrameRowBytes, MF::IVideoFrameBaseAddress>
{
public:
    // The frame takes over inBuffer and its destructor returns it to inPool, which the reference
    // member requires to outlive the frame.
    VideoFrameImpl(PixelFormat inFormat, uint32_t inWidth, uint32_t inHeight,
                   const FrameLayout& inLayout, PoolBuffer inBuffer, FrameMemoryPool& inPool,
                   const FrameAttributes& inAttributes)
        : mFormat(inFormat)
        , mWidth(inWidth)
        , mHeight(inHeight)
        , mLayout(inLayout)
        , mBuffer(inBuffer)
        , mPool(inPool)
        , mAttributes(inAttributes)
    {
    }

    ~VideoFrameImpl() { mPool.Return(mBuffer); }

    PixelFormat GetPixelFormat() const noexcept override { return mFormat; }
    FrameRect GetBounds() const noexcept override
    {
        return FrameRect{0, 0, static_cast<int32_t>(mWidth), static_cast<int32_t>(mHeight)};
    }
    // For single-plane formats this is the only plane.
    int32_t GetRowBytes() const noexcept override { return mLayout.mPlanes[0].mRowBytes; }
    uint32_t GetPlaneCount() const noexcept override { return mLayout.mPlaneCount; }
    int32_t GetPlaneRowBytes(uint32_t inPlane) const override
    {
        MVX_INPUT_CONTRACT(inPlane < mLayout.mPlaneCount);
        return mLayout.mPlanes[inPlane].mRowBytes;
    }
    const void* GetPlaneBaseAddress(uint32_t inPlane) const override
    {
        MVX_INPUT_CONTRACT(inPlane < mLayout.mPlaneCount);
        return static_cast<const std::byte*>(mBuffer.mData) + mLayout.mPlanes[inPlane].mOffset;
    }
    void* GetWritablePlaneBaseAddress(uint32_t inPlane) override
    {
        MVX_INPUT_CONTRACT(inPlane < mLayout.mPlaneCount);
        // Writable access breaks the contract once the frame is shared, as every setter below does
        // too.
        MVX_INPUT_CONTRACT(!IsShared());
        return static_cast<std::byte*>(mBuffer.mData) + mLayout.mPlanes[inPlane].mOffset;
    }
    const void* GetBaseAddress() const noexcept override { return mBuffer.mData; }
    void* GetWritableBaseAddress() override
    {
        MVX_INPUT_CONTRACT(!IsShared());
        return mBuffer.mData;
    }
    size_t GetDataSize() const noexcept override { return mLayout.mTotalBytes; }

    PixelAspectRatio GetPixelAspectRatio() const noexcept override { return mAttributes.mRatio; }
    void SetPixelAspectRatio(PixelAspectRatio inRatio) override
    {
        MVX_INPUT_CONTRACT(!IsShared());
        mAttributes.mRatio = inRatio;
    }
    FieldType GetFieldType() const noexcept override { return mAttributes.mFieldType; }
    void SetFieldType(FieldType inFieldType) override
    {
        MVX_INPUT_CONTRACT(!IsShared());
        mAttributes.mFieldType = inFieldType;
    }
    AlphaChannel GetAlphaChannel() const noexcept override { return mAttributes.mAlpha; }
    void SetAlphaChannel(AlphaChannel inAlpha) override
    {
        MVX_INPUT_CONTRACT(!IsShared());
        mAttributes.mAlpha = inAlpha;
    }
    // Both the format and the attribute must allow alpha; kAlphaChannel_Ignore counts as none.
    bool HasAlpha() const noexcept override
    {
        return mFormat.HasAlpha() && mAttributes.mAlpha != mvxmediatypes::kAlphaChannel_None &&
               mAttributes.mAlpha != mvxmediatypes::kAlphaChannel_Ignore;
    }
    // The first call scans the pixels and caches the answer; AlphaChanged forgets it, and
    // MarkAlphaOpaque sets it without any scan.
    bool IsAlphaOpaque() const override
    {
        int8_t known = mAlphaOpaque.load(std::memory_order_acquire);
        if (known < 0)
        {
            known = ScanAlphaOpaque() ? 1 : 0;
            mAlphaOpaque.store(known, std::memory_order_release);
        }
        return known == 1;
    }
    void AlphaChanged() noexcept override { mAlphaOpaque.store(-1, std::memory_order_release); }
    void MarkAlphaOpaque() noexcept override { mAlphaOpaque.store(1, std::memory_order_release); }
    bool IsAlphaKnownOpaque() const noexcept override
    {
        return mAlphaOpaque.load(std::memory_order_acquire) == 1;
    }

    uint32_t GetRenderTime() const noexcept override
    {
        return mRenderTime.load(std::memory_order_relaxed);
    }
    void SetRenderTime(uint32_t inMilliseconds) noexcept override
    {
        mRenderTime.store(inMilliseconds, std::memory_order_relaxed);
    }

    void GetOriginOffset(uint32_t& outX, uint32_t& outY) const noexcept override
    {
        outX = mAttributes.mOriginX;
        outY = mAttributes.mOriginY;
    }
    void SetOriginOffset(uint32_t inX, uint32_t inY) override
    {
        MVX_INPUT_CONTRACT(!IsShared());
        mAttributes.mOriginX = inX;
        mAttributes.mOriginY = inY;
    }

    // inWhole 1 asks for a full-frame rect equal to the frame's bounds, and 0 asks only whether
    // one is set. For a 1920x1080 frame, a rect of 0,0,1920,1080 passes both; 0,0,3840,2160 passes
    // only 0.
    bool HasFullFrame(int32_t inWhole) const override
    {
        MVX_INPUT_CONTRACT(inWhole == 0 || inWhole == 1);
        if (IsAllZero(mAttributes.mFullFrame))
            return false;
        return inWhole == 0 || mAttributes.mFullFrame == GetBounds();
    }
    FrameRect GetFullFrameRect() const noexcept override { return mAttributes.mFullFrame; }
    void SetFullFrameRect(const FrameRect& inRect) override
    {
        MVX_INPUT_CONTRACT(!IsShared());
        // An all-zero rect clears the full frame; any other rect must be non-empty.
        MVX_INPUT_CONTRACT(IsAllZero(inRect) || !inRect.IsEmpty());
        mAttributes.mFullFrame = inRect;
    }
    bool CanProvideRect(const FrameRect& inRect) const noexcept override
    {
        // True only when inRect lies wholly within the frame's bounds.
        return Contains(GetBounds(), inRect);
    }

    bool TracksVisibleContent() const noexcept override { return mAttributes.mTracksVisible; }
    FrameRect GetVisibleContentRect() const noexcept override
    {
        // An untracked frame reports its whole bounds as visible.
        return mAttributes.mTracksVisible ? mAttributes.mVisible : GetBounds();
    }
    void SetVisibleContentRect(const FrameRect& inRect) override
    {
        MVX_INPUT_CONTRACT(!IsShared());
        mAttributes.mTracksVisible = true;
        // The rect is clipped to the frame, and tracking turns on even for a frame created without
        // it.
        mAttributes.mVisible = Intersect(inRect, GetBounds());
    }
    void GrowVisibleContentRect(const FrameRect& inRect) override
    {
        MVX_INPUT_CONTRACT(!IsShared());
        // An untracked frame ignores growth; the added rect is clipped before the union.
        if (mAttributes.mTracksVisible)
            mAttributes.mVisible = Union(mAttributes.mVisible, Intersect(inRect, GetBounds()));
    }

    void MarkShared(int32_t inShared) override
    {
        // Sharing is one-way: a nonzero value sets it, and zero is allowed only while the frame is
        // still unshared, where it does nothing.
        MVX_INPUT_CONTRACT(inShared != 0 || !IsShared());
        if (inShared != 0)
            mShared.store(true, std::memory_order_release);
    }
    bool IsShared() const noexcept override { return mShared.load(std::memory_order_acquire); }

    QRT::InterfaceRef<MF::IVideoFrame> CreateEmptyFrame(bool inClear) const override;

    // The attributes, for copies.
    const FrameAttributes& GetAttributes() const noexcept { return mAttributes; }

private:
    bool ScanAlphaOpaque() const;

    const PixelFormat mFormat;
    const uint32_t mWidth;
    const uint32_t mHeight;
    const FrameLayout mLayout;
    const PoolBuffer mBuffer;
    FrameMemoryPool& mPool;
    // Written only while the frame is not shared (one owner thread).
    FrameAttributes mAttributes;
    // Set by MarkShared and never cleared; every writer above checks it.
    std::atomic<bool> mShared{false};
    std::atomic<uint32_t> mRenderTime{0};
    // Remembered alpha analysis: -1 unknown, 0 not opaque, 1 opaque.
    mutable std::atomic<int8_t> mAlphaOpaque{-1};
};

bool VideoFrameImpl::ScanAlphaOpaque() const
{
    // Anything but a four-channel 4:4:4 format with alpha counts as opaque without a scan. Rows
    // step by the first plane's row bytes, so the padding after the last pixel is never read.
    if (!mFormat.HasAlpha() || mFormat.GetChroma() != mvxmediatypes::kPixelChroma_444 ||
        mFormat.GetChannelCount() != 4)
        return true;
    // Alpha is the last of the four channels in every packed alpha format.
    const auto* row = static_cast<const std::byte*>(mBuffer.mData);
    const size_t rowBytes = static_cast<size_t>(GetRowBytes());
    for (uint32_t y = 0; y < mHeight; ++y, row += rowBytes)
    {
        switch (mFormat.GetSampleKind())
        {
        case mvxmediatypes::kPixelSampleKind_8u:
        {
            // Whole pixels ANDed together, two at a time, and the row judged
            // once: a loop without an early exit runs at memory speed.
            uint64_t all = ~uint64_t{0};
            uint32_t x = 0;
            // Each 64-bit load covers two 4-byte pixels, so bytes 3 and 7 of the ANDed value hold
            // the alpha of even and odd pixels. An odd width leaves one last pixel, checked alone;
            // with width 1 the loop never runs, all stays all-ones and that pixel decides.
            for (; x + 2 <= mWidth; x += 2)
            {
                uint64_t pair;
                std::memcpy(&pair, row + x * 4, sizeof pair);
                all &= pair;
            }
            uint8_t bytes[8];
            std::memcpy(bytes, &all, sizeof bytes);
            if (bytes[3] != 0xFF || bytes[7] != 0xFF ||
                (x < mWidth && std::to_integer<uint8_t>(row[x * 4 + 3]) != 0xFF))
                return false;
            break;
        }
        case mvxmediatypes::kPixelSampleKind_16u:
        case mvxmediatypes::kPixelSampleKind_16f:
        {
            // Opaque is 0xFFFF for 16-bit unsigned and 0x3C00 (1.0) for half float.
            const uint16_t opaque =
                mFormat.GetSampleKind() == mvxmediatypes::kPixelSampleKind_16f ? 0x3C00 : 0xFFFF;
            for (uint32_t x = 0; x < mWidth; ++x)
            {
                uint16_t alpha;
                // Eight bytes per pixel, with alpha in the last two.
                std::memcpy(&alpha, row + x * 8 + 6, sizeof alpha);
                if (alpha != opaque)
                    return false;
            }
            break;
        }
        case mvxmediatypes::kPixelSampleKind_32f:
            for (uint32_t x = 0; x < mWidth; ++x)
            {
                float alpha;
                // Sixteen bytes per pixel, with alpha in the last float; 1.0 or more passes.
                std::memcpy(&alpha, row + x * 16 + 12, sizeof alpha);
                if (alpha < 1.0f)
                    return false;
            }
            break;
        default:
            return true;
        }
    }
    return true;
}

// Failures give kResult_InvalidPixelFormat or kResult_InvalidFrameSize from the layout, or
// kResult_OutOfFrameMemory when the pool gives no buffer or the frame object cannot be allocated;
// outFrame stays null on each of them.
QRT::Result MakeFrame(PixelFormat inFormat, uint32_t inWidth, uint32_t inHeight,
                      const FrameAttributes& inAttributes, bool inClear,
                      QRT::InterfaceRef<MF::IVideoFrame>& outFrame)
{
    outFrame.Reset();
    FrameLayout layout;
    const QRT::Result status = ComputeFrameLayout(inFormat, inWidth, inHeight, layout);
    if (status != QRT::kResult_Success)
        return status;
    FrameMemoryPool& pool = FrameMemoryPool::GetShared();
    const PoolBuffer buffer = pool.Acquire(layout.mTotalBytes);
    if (buffer.mData == nullptr)
        return kResult_OutOfFrameMemory;
    // Clearing covers the whole buffer, row padding included.
    if (inClear)
        std::memset(buffer.mData, 0, layout.mTotalBytes);
    try
    {
        outFrame = QRT::Allocated<VideoFrameImpl>::Create<MF::IVideoFrame>(
            inFormat, inWidth, inHeight, layout, buffer, pool, inAttributes);
    }
    catch (const std::bad_alloc&)
    {
        // No frame exists yet to return the buffer, so it goes back to the pool here.
        pool.Return(buffer);
        return kResult_OutOfFrameMemory;
    }
    MVX_OUTPUT_CONTRACT(outFrame);
    return QRT::kResult_Success;
}

QRT::InterfaceRef<MF::IVideoFrame> VideoFrameImpl::CreateEmptyFrame(bool inClear) const
{
    // The copy starts with an empty visible rect, and a tracking frame is always cleared, as
    // CreateVideoFrame also does. Out of frame memory is thrown as std::bad_alloc; any other
    // failure returns null.
    FrameAttributes attributes = mAttributes;
    attributes.mVisible = FrameRect{};
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    const QRT::Result status = MakeFrame(mFormat, mWidth, mHeight, attributes,
                                         inClear || attributes.mTracksVisible, frame);
    if (status == kResult_OutOfFrameMemory)
        throw std::bad_alloc();
    return frame;
}

} // namespace

QRT::Result ComputeFrameLayout(PixelFormat inFormat, uint32_t inWidth, uint32_t inHeight,
                               FrameLayout& outLayout)
{
    // On any failure outLayout is left at its default.
    outLayout = FrameLayout{};
    if (!inFormat.IsValid() || !inFormat.IsRaster())
        return kResult_InvalidPixelFormat;
    if (inWidth == 0 || inHeight == 0 || inWidth > kMaxFrameDimension ||
        inHeight > kMaxFrameDimension)
        return kResult_InvalidFrameSize;
    const uint32_t chroma = inFormat.GetChroma();
    if (chroma == mvxmediatypes::kPixelChroma_420)
    {
        const uint32_t sample = SampleBytes(inFormat);
        if (sample == 0)
            return kResult_InvalidPixelFormat;
        // Chroma planes are half size rounded up: an 8-bit 1921x1081 frame gets a 1921x1081 luma
        // plane and two 961x541 chroma planes, each with its own row padding.
        const uint32_t chromaWidth = (inWidth + 1) / 2;
        const uint32_t chromaHeight = (inHeight + 1) / 2;
        const uint32_t widths[3] = {inWidth, chromaWidth, chromaWidth};
        const uint32_t heights[3] = {inHeight, chromaHeight, chromaHeight};
        size_t offset = 0;
        for (uint32_t plane = 0; plane < 3; ++plane)
        {
            const size_t rowBytes = RoundUpToRow(size_t{widths[plane]} * sample);
            outLayout.mPlanes[plane] = {offset, static_cast<int32_t>(rowBytes), heights[plane]};
            // Planes follow one another in the buffer, each starting where the previous plane's
            // padded rows end.
            offset += rowBytes * heights[plane];
        }
        outLayout.mPlaneCount = 3;
        outLayout.mTotalBytes = offset;
        return QRT::kResult_Success;
    }
    size_t rowBytes = 0;
    if (chroma == mvxmediatypes::kPixelChroma_444)
    {
        rowBytes = size_t{inWidth} * inFormat.GetBytesPerPixel();
    }
    else if (chroma == mvxmediatypes::kPixelChroma_422Pairs)
    {
        // The width counts stored pixel pairs, each two samples of luma and
        // one pair of chroma.
        rowBytes = size_t{inWidth} * 2 * inFormat.GetBytesPerPixel();
    }
    else
    {
        // 4:2:2 packed: pixel pairs share chroma, so an odd width needs one
        // more pixel's room.
        rowBytes = size_t{inWidth + (inWidth & 1)} * inFormat.GetBytesPerPixel();
    }
    // A format reporting zero bytes per pixel is rejected here.
    if (rowBytes == 0)
        return kResult_InvalidPixelFormat;
    rowBytes = RoundUpToRow(rowBytes);
    outLayout.mPlaneCount = 1;
    outLayout.mPlanes[0] = {0, static_cast<int32_t>(rowBytes), inHeight};
    outLayout.mTotalBytes = rowBytes * inHeight;
    return QRT::kResult_Success;
}

QRT::Result CreateVideoFrame(PixelFormat inFormat, uint32_t inWidth, uint32_t inHeight,
                             PixelAspectRatio inRatio, bool inClear, bool inTrackVisibleContent,
                             QRT::InterfaceRef<MF::IVideoFrame>& outFrame)
{
    FrameAttributes attributes;
    attributes.mRatio = inRatio;
    attributes.mAlpha = DefaultAlphaFor(inFormat);
    attributes.mTracksVisible = inTrackVisibleContent;
    // Tracking frames are always cleared, whatever inClear says.
    return MakeFrame(inFormat, inWidth, inHeight, attributes, inClear || inTrackVisibleContent,
                     outFrame);
}

// Like CreateVideoFrame with tracking on, but never cleared, for callers that overwrite every
// pixel; a failure gives a null reference and no result code.
QRT::InterfaceRef<MF::IVideoFrame> CreateTrackingVideoFrameToOverwrite(PixelFormat inFormat,
                                                                       uint32_t inWidth,
                                                                       uint32_t inHeight,
                                                                       PixelAspectRatio inRatio)
{
    FrameAttributes attributes;
    attributes.mRatio = inRatio;
    attributes.mAlpha = DefaultAlphaFor(inFormat);
    attributes.mTracksVisible = true;
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    MakeFrame(inFormat, inWidth, inHeight, attributes, false, frame);
    return frame;
}

// Returns null on failure; the result code is dropped.
QRT::InterfaceRef<MF::IVideoFrame> CreateVideoFrame(PixelFormat inFormat, uint32_t inWidth,
                                                    uint32_t inHeight, PixelAspectRatio inRatio,
                                                    bool inClear, bool inTrackVisibleContent)
{
    QRT::InterfaceRef<MF::IVideoFrame> frame;
    CreateVideoFrame(inFormat, inWidth, inHeight, inRatio, inClear, inTrackVisibleContent, frame);
    return frame;
}

// The layout is worked out again from the source's format and size rather than read from either
// frame.
void CopyFramePixels(const MF::IVideoFrame& inSource, MF::IVideoFrame& inDestination)
{
    MVX_INPUT_CONTRACT(!inDestination.IsShared());
    MVX_INPUT_CONTRACT(inSource.GetPixelFormat() == inDestination.GetPixelFormat());
    MVX_INPUT_CONTRACT(inSource.GetBounds() == inDestination.GetBounds());
    FrameLayout layout;
    const FrameRect bounds = inSource.GetBounds();
    ComputeFrameLayout(inSource.GetPixelFormat(), static_cast<uint32_t>(bounds.Width()),
                       static_cast<uint32_t>(bounds.Height()), layout);
    for (uint32_t plane = 0; plane < layout.mPlaneCount; ++plane)
    {
        // Equal format and size give equal layouts, so each plane is one run.
        const size_t bytes = size_t(layout.mPlanes[plane].mRowBytes) * layout.mPlanes[plane].mRows;
        std::memcpy(inDestination.GetWritablePlaneBaseAddress(plane),
                    inSource.GetPlaneBaseAddress(plane), bytes);
    }
}

// A copy carries the pixels, the attributes CreateEmptyFrame copies, the visible rect when
// tracked, and the render time; its alpha analysis starts unknown. The quality argument is not
// used.
QRT::InterfaceRef<MF::IVideoFrame>
MakeWriteableVideoFrame(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
                        mvxmediatypes::RenderQuality /*inQuality*/)
{
    MVX_INPUT_CONTRACT(inFrame != nullptr);
    if (!inFrame->IsShared())
    {
        // The count after our own reference is added: 2 means the caller's is
        // the only other one. Nobody can add a reference meanwhile without
        // holding one already.
        const uint32_t count = inFrame->AddRef();
        inFrame->Release();
        if (count == 2)
            return inFrame;
    }
    QRT::InterfaceRef<MF::IVideoFrame> copy = inFrame->CreateEmptyFrame(false);
    MVX_OUTPUT_CONTRACT(copy != nullptr);
    CopyFramePixels(*inFrame, *copy);
    if (inFrame->TracksVisibleContent())
        copy->SetVisibleContentRect(inFrame->GetVisibleContentRect());
    copy->SetRenderTime(inFrame->GetRenderTime());
    return copy;
}

} // namespace VF
