// Bitmap media (ML/BitmapMedia.h): the media object, its private interface
// and the source the back end reads it through.

#include "ML/BitmapMedia.h"

#include "BE/IVideoSource.h"
#include "BE/MediaMessages.h"
#include "MF/AudioTypes.h"
#include "QRT/Allocated.h"
#include "QRT/CriticalSection.h"
#include "QRT/Hash.h"
#include "QRT/Message.h"
#include "QRT/StationRegistry.h"
#include "QRT/StationUtils.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"
#include "mvxcore/debug/Contract.h"
#include "synthetic/SyntheticMedia.h"

#include <cstddef>
#include <memory>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// A digest of a frame's pixels and attributes: equal pictures give equal
// digests in every process.
QRT::Guid DigestFrame(const FrameRef& inFrame)
{
    // A fixed tag is mixed in first, so a frame digest cannot equal another hash built from the
    // same numbers without that tag.
    QRT::HashValue hash;
    QRT::MixHash::MixInString(hash, "BitmapMedia frame");
    const QRT::ParamRect bounds = inFrame->GetBounds();
    QRT::MixHash::MixInValue(hash, bounds.Width());
    QRT::MixHash::MixInValue(hash, bounds.Height());
    QRT::MixHash::MixInValue(hash, inFrame->GetPixelFormat().GetValue());
    QRT::MixHash::MixInValue(hash, inFrame->GetPixelAspectRatio().GetNumerator());
    QRT::MixHash::MixInValue(hash, inFrame->GetPixelAspectRatio().GetDenominator());
    const mt::PixelFormat format = inFrame->GetPixelFormat();
    // Multi-plane and non-raster frames are hashed as one block of GetDataSize bytes. A
    // single-plane raster frame is hashed row by row, over width times bytes per pixel only, so
    // padding past the pixels never enters the digest. For example, width 100 at 4 bytes per pixel
    // hashes 400 bytes per row even when GetRowBytes is 416.
    if (inFrame->GetPlaneCount() > 1 || !format.IsRaster())
        QRT::MixHash::MixInData(hash, inFrame->GetBaseAddress(), inFrame->GetDataSize());
    else
    {
        const auto* base = static_cast<const std::uint8_t*>(inFrame->GetBaseAddress());
        const std::size_t rowBytes = static_cast<std::size_t>(bounds.Width()) *
                                     static_cast<std::size_t>(format.GetBytesPerPixel());
        // Each row starts GetRowBytes apart. y is widened to std::ptrdiff_t before the multiply,
        // so the offset of a late row is computed in pointer-sized arithmetic.
        for (std::int32_t y = 0; y < bounds.Height(); ++y)
            QRT::MixHash::MixInData(hash, base + std::ptrdiff_t{y} * inFrame->GetRowBytes(),
                                    rowBytes);
    }
    // Turned into a Guid so it can be mixed into content keys with MixInGuid.
    return QRT::HashValueToGuid(hash);
}

// The media's private side: BitmapSource reads frames and keys through it. The protected
// destructor keeps anyone from deleting the media through this interface.
class IBitmapMediaPrivate : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{4e2b7d9a-1f63-4c8e-a0b5-96d3c7e2f108}");

    // The callback's frame and status at inTime, or the current frame and 0.
    virtual std::int32_t GetFrameAtTime(mt::TickTime inTime, FrameRef& outFrame) = 0;
    // The current frame; returns 0.
    virtual std::int32_t GetCurrentFrame(FrameRef& outFrame) = 0;
    // Names what a read at inTime delivers (ISyntheticSource).
    virtual QRT::Guid GetContentKey(mt::TickTime inTime) = 0;
    // True when a callback supplies the frames.
    virtual bool HasCallback() const noexcept = 0;

protected:
    ~IBitmapMediaPrivate() = default;
};

// Reads a bitmap media. Immutable; any thread.
class BitmapSource : public QRT::Implements<BE::Deprecated::IVideoSource, ISyntheticSource>
{
public:
    // The source holds a reference to the media and reads everything from it live, so a later
    // SetFrame shows through every existing source. A null media breaks the input contract.
    explicit BitmapSource(QRT::InterfaceRef<IBitmapMediaPrivate> inBitmapMedia)
        : mMedia(std::move(inBitmapMedia))
        , mUniqueID(mvxcore::utility::Guid::CreateUnique())
    {
        MVX_INPUT_CONTRACT(mMedia != NULL);
    }

    // One frame is a still. A callback draws whatever the time asks for: it
    // has no frame grid of its own, and its times are taken as they come.
    mt::FrameRate GetFrameRate() const noexcept override
    {
        // With a callback the rate is kFrameRate_Zero. Without one the single frame is reported at
        // kFrameRate_Video1000 and as a still.
        return mMedia->HasCallback() ? mt::kFrameRate_Zero : mt::kFrameRate_Video1000;
    }
    bool IsStill() const noexcept override { return !mMedia->HasCallback(); }
    bool IsImage() const noexcept override { return false; }
    mt::FieldType GetFieldType() const noexcept override { return mt::kFieldType_Progressive; }
    QRT::ParamRect GetBounds() const noexcept override
    {
        // Describes the current frame even when a callback supplies the frames; gives an empty
        // rectangle when there is no frame.
        const FrameRef frame = Current();
        return frame ? frame->GetBounds() : QRT::ParamRect();
    }
    mt::PixelAspectRatio GetPixelAspectRatio() const noexcept override
    {
        const FrameRef frame = Current();
        return frame ? frame->GetPixelAspectRatio() : mt::PixelAspectRatio();
    }
    mt::AlphaChannel GetAlphaChannel() const noexcept override
    {
        const FrameRef frame = Current();
        return frame && frame->HasAlpha() ? frame->GetAlphaChannel() : mt::kAlphaChannel_None;
    }
    QRT::ParamColor GetMatteColor() const noexcept override { return QRT::ParamColor(); }
    BE::ColorProfile GetColorProfile() const override { return {}; }
    std::vector<mt::PixelFormat> GetPixelFormats() const override
    {
        const FrameRef frame = Current();
        // A fixed BGRA 8-bit format stands in when there is no current frame, so the list is never
        // empty.
        return {frame ? frame->GetPixelFormat() : mt::kPixelFormat_BGRA_4444_8u};
    }

    QRT::Result GetVideoFrame(mt::TickTime inTime, const BE::VideoFrameRequest& /*inRequest*/,
                              const MF::BinaryData& /*inBinaryData*/,
                              const BE::ColorProfile& /*inColorProfile*/, std::int32_t /*inFlags*/,
                              FrameRef& outFrame) override
    {
        // The request, colour profile and flags are ignored. The media's frame is handed out as it
        // is, and a callback's status is returned unchanged.
        return mMedia->GetFrameAtTime(inTime, outFrame);
    }

    void PrefetchVideoFrame(mt::TickTime /*inTime*/, const BE::VideoFrameRequest& /*inRequest*/,
                            const MF::BinaryData& /*inBinaryData*/) override
    {
    }

    QRT::Result DrawVideoFrame(mt::TickTime inTime, const MF::BinaryData& /*inBinaryData*/,
                               mt::TickTime /*inFrameGridOrigin*/, mt::TickTime /*inSecondTime*/,
                               const FrameRef& ioDestination, mt::RenderQuality inQuality,
                               mt::FieldType inFieldType, bool /*inProgressive*/,
                               bool /*inIgnoreAlpha*/, bool /*inInvertAlpha*/, bool /*inThirdFlag*/,
                               double /*inValue*/) override
    {
        MVX_INPUT_CONTRACT(ioDestination != NULL);
        FrameRef frame;
        // A callback's failure status is passed straight back before anything is drawn.
        const QRT::Result status = mMedia->GetFrameAtTime(inTime, frame);
        if (QRT::Failed(status))
            return status;
        // A successful call that yields no frame is reported as kResult_NotFound.
        if (!frame)
            return QRT::kResult_NotFound;
        // The current frame is shared with every reader: set the field type
        // on a copy of its own.
        frame = VF::MakeWriteableVideoFrame(frame, inQuality);
        frame->SetFieldType(inFieldType);
        return VF::VideoFrameManipulators::CopyFrame(frame, ioDestination, inQuality);
    }

    bool IsPrefetchWanted(mt::TickTime /*inTime*/) const override { return false; }

    // The content key plus the requested width, height and pixel format, so one content asked for
    // in different shapes gets different keys.
    mvxcore::utility::Guid GetFrameKey(mt::TickTime inTime, const BE::VideoFrameRequest& inRequest,
                                       const MF::BinaryData& /*inBinaryData*/,
                                       const BE::ColorProfile& /*inColorProfile*/) const override
    {
        QRT::HashValue hash;
        QRT::MixHash::MixInGuid(hash, mMedia->GetContentKey(inTime));
        QRT::MixHash::MixInValue(hash, inRequest.mWidth);
        QRT::MixHash::MixInValue(hash, inRequest.mHeight);
        QRT::MixHash::MixInValue(hash, inRequest.mPixelFormat.GetValue());
        return QRT::HashValueToGuid(hash);
    }

    // A new shared int that nothing else holds, since this source never prefetches.
    BE::Deprecated::PrefetchHold GetPrefetchHold() override { return std::make_shared<int>(0); }

    QRT::Guid GetContentKey(mt::TickTime inTime) const override
    {
        return mMedia->GetContentKey(inTime);
    }

private:
    // The status of GetCurrentFrame is ignored, and a null reference means no frame.
    FrameRef Current() const noexcept
    {
        FrameRef frame;
        mMedia->GetCurrentFrame(frame);
        return frame;
    }

    const QRT::InterfaceRef<IBitmapMediaPrivate> mMedia;
    // Names this reader; not part of any key, which follow the content.
    const mvxcore::utility::Guid mUniqueID;
};

// The media object. Its station is registered at construction and disposed
// of at destruction; change messages go to it after the lock is released.
class BitmapMedia
    : public QRT::Implements<BE::Deprecated::IMediaInfo, IBitmapMedia, IBitmapMediaPrivate>
{
public:
    // Computes the digest of the first frame here, so the frame must be non-null;
    // CreateBitmapMedia checks that. A unique station is registered for change messages.
    BitmapMedia(const FrameRef& inVideoFrame, BitmapFrameCallback inCallback,
                std::int64_t inClientValue, const std::u16string& inName)
        : mFrame(inVideoFrame)
        , mCallback(inCallback)
        , mClientValue(inClientValue)
        , mName(inName)
        , mStationID(QRT::StationRegistry::RegisterUniqueStation())
        , mFrameDigest(DigestFrame(inVideoFrame))
    {
    }

    // Disposes of the station registered at construction, so its ID ends with the media.
    ~BitmapMedia() { QRT::StationRegistry::DisposeStation(mStationID); }

    void SetFrame(const FrameRef& inVideoFrame) override
    {
        MVX_INPUT_CONTRACT(inVideoFrame != NULL);
        // Hashed before the lock is taken, so a large frame does not hold up readers while it is
        // digested.
        const QRT::Guid digest = DigestFrame(inVideoFrame);
        std::uint32_t changeCount = 0;
        {
            // The frame, its digest and the count change together, so GetContentKey never mixes a
            // new digest with an old count. The first SetFrame makes the count 1, and the unsigned
            // count wraps to 0 after its maximum.
            QRT::CriticalSectionLock lock(mCriticalSection, "BitmapMedia::SetFrame");
            mFrame = inVideoFrame;
            mFrameDigest = digest;
            changeCount = ++mChangeCount;
        }
        // The message carries the new change count and is posted only after the lock is released.
        const QRT::MessageImpl<BE::Deprecated::MediaInfoChangedMessage> message({changeCount});
        QRT::StationUtils::PostMessageToUIThread(mStationID, message, true);
    }

    std::uint32_t GetChangeCount() const override
    {
        QRT::CriticalSectionLock lock(mCriticalSection, "BitmapMedia::GetChangeCount");
        return mChangeCount;
    }

    QRT::ImmutableString GetStationID() const override { return mStationID; }

    // The callback runs under the media's lock, so calls of one media's callback never overlap
    // each other, SetFrame or GetContentKey. Its status is returned as it is, and mFrame is then
    // neither read nor changed.
    std::int32_t GetFrameAtTime(mt::TickTime inTime, FrameRef& outFrame) override
    {
        QRT::CriticalSectionLock lock(mCriticalSection, "BitmapMedia::GetFrameAtTime");
        if (mCallback)
            return mCallback(mClientValue, inTime, outFrame);
        outFrame = mFrame;
        return QRT::kResult_Success;
    }

    // Always the stored frame and never the callback's, even when a callback is set.
    std::int32_t GetCurrentFrame(FrameRef& outFrame) override
    {
        QRT::CriticalSectionLock lock(mCriticalSection, "BitmapMedia::GetCurrentFrame");
        outFrame = mFrame;
        return QRT::kResult_Success;
    }

    // The current frame's digest and the change count; with a callback also
    // the callback, its client value and the time, since it may draw
    // anything at any time.
    QRT::Guid GetContentKey(mt::TickTime inTime) override
    {
        // Without a callback, equal frames at equal change counts give equal keys in any process.
        // A SetFrame still changes the key through the count, even for an identical picture.
        QRT::HashValue hash;
        QRT::MixHash::MixInString(hash, "BitmapMedia");
        {
            QRT::CriticalSectionLock lock(mCriticalSection, "BitmapMedia::GetContentKey");
            QRT::MixHash::MixInGuid(hash, mFrameDigest);
            QRT::MixHash::MixInValue(hash, mChangeCount);
        }
        // mCallback is const, so reading it outside the lock is consistent.
        if (mCallback)
        {
            // The process salt is mixed in because the callback's address only means something
            // inside one process. The time is mixed in so every time gets a key of its own.
            QRT::MixHash::MixInGuid(hash, GetProcessContentSalt());
            QRT::MixHash::MixInValue(hash, reinterpret_cast<std::uintptr_t>(mCallback));
            QRT::MixHash::MixInValue(hash, mClientValue);
            QRT::MixHash::MixInValue(hash, inTime.GetTicks());
        }
        return QRT::HashValueToGuid(hash);
    }

    bool HasCallback() const noexcept override { return mCallback != nullptr; }

    std::int32_t GetKind() const noexcept override { return BE::Deprecated::kMediaInfoKind_Clip; }
    std::u16string GetName() const override { return mName; }

    // Exactly one video stream and none of any other type.
    std::uint32_t GetStreamCount(std::int32_t inType) const override
    {
        return inType == MF::kMediaType_Video ? 1u : 0u;
    }

    // Each call makes a new source holding a reference to this media. Only video stream 0 meets
    // the contracts.
    QRT::InterfaceRef<BE::Deprecated::IVideoSource> GetVideoSource(std::int32_t inType,
                                                                   std::int32_t inIndex) override
    {
        MVX_INPUT_CONTRACT(inType == MF::kMediaType_Video);
        MVX_INPUT_CONTRACT(inIndex == 0);
        return QRT::Allocated<BitmapSource>::Create<BE::Deprecated::IVideoSource>(
            QRT::InterfaceRef<IBitmapMediaPrivate>(this));
    }

    // Endless: kTime_Max, whatever the frame or callback.
    mt::TickTime GetDuration() const noexcept override { return mt::kTime_Max; }

    // The frame is read under the lock. The copy shares the callback, client value and name, but
    // registers its own station, starts its change count at 0 and recomputes the digest.
    QRT::InterfaceRef<BE::Deprecated::IMediaInfo> Copy() const override
    {
        FrameRef frame;
        {
            QRT::CriticalSectionLock lock(mCriticalSection, "BitmapMedia::Copy");
            frame = mFrame;
        }
        // mFrame is only ever set from non-null frames, so the contract in CreateBitmapMedia holds
        // here.
        return CreateBitmapMedia(frame, mCallback, mClientValue, mName);
    }

private:
    // Guards mFrame, mFrameDigest, mChangeCount and the callback's calls.
    mutable QRT::CriticalSection mCriticalSection;
    // Never null: the constructor and SetFrame both require a frame.
    FrameRef mFrame;
    const BitmapFrameCallback mCallback;
    const std::int64_t mClientValue;
    const std::u16string mName;
    // Counts SetFrame calls; it goes into content keys and change messages.
    std::uint32_t mChangeCount = 0;
    const QRT::StationRegistry::UniqueStationID mStationID;
    // Digest of mFrame, kept in step with it under the lock.
    QRT::Guid mFrameDigest;
};

} // namespace

// A frame is required even with a callback, because the constructor digests it and the source's
// bounds, aspect, alpha and formats describe it.
QRT::InterfaceRef<BE::Deprecated::IMediaInfo> CreateBitmapMedia(const FrameRef& inVideoFrame,
                                                                BitmapFrameCallback inCallback,
                                                                std::int64_t inClientValue,
                                                                const std::u16string& inName)
{
    MVX_INPUT_CONTRACT(inVideoFrame != NULL);
    return QRT::Allocated<BitmapMedia>::Create<BE::Deprecated::IMediaInfo>(inVideoFrame, inCallback,
                                                                           inClientValue, inName);
}

} // namespace ML
