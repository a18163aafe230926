/*
 * Holds what every video source shares: a source supplies a SourceDescription and ProduceFrame,
 * and the base does the rest. GetVideoFrame maps a time to a frame index, checks it against the
 * frame count, and hashes the index, the request and the source identity into a frame key. It then
 * looks the key up in HeldFrames, a most-recent-first list whose capacity grows with each
 * outstanding prefetch hold. On a miss it produces the frame, at half size where it can, then
 * scales it to the request, conforms its attributes and stores it under the key. DrawVideoFrame
 * and GetFrameKey route through the same index and key steps.
 */
#include "VideoSourceBase.h"

#include "BE/MediaStatus.h"
#include "IR/PlaneHalve.h"
#include "QRT/Allocated.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"
#include "mvxcore/debug/Contract.h"

#include <algorithm>
#include <new>

namespace BE::detail
{

using mvxcore::utility::Guid;
using mvxmediatypes::FieldType;
using mvxmediatypes::PixelFormat;
using mvxmediatypes::TickTime;

namespace
{

// Marks the start of every frame key, so that keys of this library never
// collide with hashes of other objects that mix the same fields.
constexpr std::string_view kFrameKeyTag = "BE.VideoFrameKey";

} // namespace

// Any value above kRenderQuality_Max becomes kRenderQuality_Max; smaller values pass through
// unchanged.
mvxmediatypes::RenderQuality ToRenderQuality(std::uint32_t inQuality)
{
    return static_cast<mvxmediatypes::RenderQuality>(
        std::min<std::uint32_t>(inQuality, mvxmediatypes::kRenderQuality_Max));
}

// inWidth and inHeight are the output size; the planes are read at twice that size.
QRT::Result MakeHalfSizeBGRA(const std::uint8_t* const inPlanes[3],
                             const std::int32_t inRowBytes[3], std::uint32_t inWidth,
                             std::uint32_t inHeight, bool inMatrix601,
                             mvxmediatypes::PixelAspectRatio inAspectRatio, FrameRef& outFrame)
{
    FrameRef frame;
    const QRT::Result created =
        VF::CreateVideoFrame(mvxmediatypes::kPixelFormat_BGRA_4444_8u, inWidth, inHeight,
                             inAspectRatio, false, false, frame);
    if (QRT::Failed(created))
        return created;
    const std::int32_t status = IR_HalveYUV420ToBGRA8(
        inPlanes[0], inRowBytes[0], inPlanes[1], inRowBytes[1], inPlanes[2], inRowBytes[2],
        inMatrix601, static_cast<std::uint8_t*>(frame->GetWritableBaseAddress()),
        frame->GetRowBytes(), static_cast<std::int32_t>(inWidth),
        static_cast<std::int32_t>(inHeight));
    // The converter's out-of-memory status becomes the frame-memory result, and every other
    // converter error is reported as unsupported media.
    if (status != kIR_NoError)
        return status == kIR_OutOfMemory ? VF::kResult_OutOfFrameMemory : kResult_MediaUnsupported;
    // The Y, Cb and Cr planes carry no alpha, so the whole result is declared opaque.
    frame->MarkAlphaOpaque();
    outFrame = std::move(frame);
    return QRT::kResult_Success;
}

// --- HeldFrames ----------------------------------------------------------------

FrameRef HeldFrames::Find(const Guid& inKey)
{
    // A linear search is enough here, because TrimLocked keeps the list at kHeldCapacity entries
    // or fewer.
    std::lock_guard lock(mMutex);
    for (auto it = mFrames.begin(); it != mFrames.end(); ++it)
    {
        if (it->first == inKey)
        {
            // Most recently used first, so trimming drops the stalest frames.
            mFrames.splice(mFrames.begin(), mFrames, it);
            return mFrames.front().second;
        }
    }
    return {};
}

// An existing entry with the same key is removed first, so a key appears at most once and its
// newest frame sits at the front.
void HeldFrames::Insert(const Guid& inKey, const FrameRef& inFrame)
{
    std::lock_guard lock(mMutex);
    for (auto it = mFrames.begin(); it != mFrames.end(); ++it)
    {
        if (it->first == inKey)
        {
            mFrames.erase(it);
            break;
        }
    }
    mFrames.emplace_front(inKey, inFrame);
    // Trimming after the insert drops entries from the back, which holds the least recently used
    // frames.
    TrimLocked();
}

Deprecated::PrefetchHold HeldFrames::MakeHold()
{
    {
        std::lock_guard lock(mMutex);
        // The count goes up before the token exists, so frames inserted from now on already get
        // the extra capacity.
        ++mHoldCount;
    }
    // The token points at this object and keeps it alive, so a hold may
    // outlive its source.
    std::shared_ptr<HeldFrames> self = shared_from_this();
    HeldFrames* raw = self.get();
    // The lambda is the token's release action: releasing the hold calls EndHold, which lowers the
    // count and trims again.
    return Deprecated::PrefetchHold(raw, [self = std::move(self)](void*) { self->EndHold(); });
}

std::size_t HeldFrames::GetHoldCount()
{
    std::lock_guard lock(mMutex);
    return mHoldCount;
}

void HeldFrames::EndHold()
{
    std::lock_guard lock(mMutex);
    --mHoldCount;
    // The capacity shrinks by one, so a frame kept for the ended hold can now be dropped from the
    // back.
    TrimLocked();
}

void HeldFrames::TrimLocked()
{
    // With no holds the capacity is min(1 + 0, 64) = 1; with 3 holds it is 4; with 100 holds it is
    // min(101, 64) = 64.
    const std::size_t capacity = std::min(kIdleCapacity + mHoldCount, kHeldCapacity);
    while (mFrames.size() > capacity)
        mFrames.pop_back();
}

// --- VideoSourceBase -----------------------------------------------------------

VideoSourceBase::VideoSourceBase(SourceDescription inDescription)
    : mDescription(std::move(inDescription))
    , mHeldFrames(std::make_shared<HeldFrames>())
{
    // ChooseFormat reads front(), and GetBounds casts these sizes, so both contracts are needed
    // before any frame is asked for.
    MVX_INPUT_CONTRACT(!mDescription.mPixelFormats.empty());
    MVX_INPUT_CONTRACT(mDescription.mWidth > 0 && mDescription.mHeight > 0);
}

mvxmediatypes::FrameRate VideoSourceBase::GetFrameRate() const noexcept
{
    return mDescription.mFrameRate;
}

bool VideoSourceBase::IsStill() const noexcept
{
    return mDescription.mStill;
}

bool VideoSourceBase::IsImage() const noexcept
{
    return mDescription.mImage;
}

FieldType VideoSourceBase::GetFieldType() const noexcept
{
    return mDescription.mFieldType;
}

QRT::ParamRect VideoSourceBase::GetBounds() const noexcept
{
    return QRT::ParamRect(0, 0, static_cast<int32_t>(mDescription.mWidth),
                          static_cast<int32_t>(mDescription.mHeight));
}

mvxmediatypes::PixelAspectRatio VideoSourceBase::GetPixelAspectRatio() const noexcept
{
    return mDescription.mPixelAspectRatio;
}

mvxmediatypes::AlphaChannel VideoSourceBase::GetAlphaChannel() const noexcept
{
    return mDescription.mAlpha;
}

QRT::ParamColor VideoSourceBase::GetMatteColor() const noexcept
{
    return mDescription.mMatte;
}

ColorProfile VideoSourceBase::GetColorProfile() const
{
    return mDescription.mColorProfile;
}

std::vector<PixelFormat> VideoSourceBase::GetPixelFormats() const
{
    return mDescription.mPixelFormats;
}

std::int64_t VideoSourceBase::FrameIndexForTime(TickTime inTime) const
{
    // An invalid time also gives 0 here; IsFrameInRange then rejects it.
    if (mDescription.mStill || mDescription.mKind == Deprecated::kMediaInfoKind_TimeInvariant ||
        !inTime.IsValid())
        return 0;
    return inTime.ToFrame64(mDescription.mFrameRate);
}

bool VideoSourceBase::IsFrameInRange(TickTime inTime, std::int64_t inIndex) const
{
    if (!inTime.IsValid())
        return false;
    // A negative count marks media without an end, and then every index passes, including a
    // negative one.
    if (mDescription.mFrameCount < 0)
        return true;
    return inIndex >= 0 && inIndex < mDescription.mFrameCount;
}

Guid VideoSourceBase::FrameKeyForIndex(std::int64_t inIndex, const VideoFrameRequest& inRequest,
                                       const MF::BinaryData& inBinaryData,
                                       const ColorProfile& inColorProfile) const
{
    // Every field that changes the delivered pixels or attributes is mixed in, so two requests
    // share a key only when they would get the same frame.
    QRT::HashValue hash;
    QRT::MixHash::MixInString(hash, kFrameKeyTag);
    QRT::MixHash::MixInString(hash, mDescription.mIdentity);
    QRT::MixHash::MixInValue(hash, inIndex);
    QRT::MixHash::MixInValue(hash, inRequest.mWidth);
    QRT::MixHash::MixInValue(hash, inRequest.mHeight);
    QRT::MixHash::MixInValue(hash, inRequest.mPixelAspectRatio.GetNumerator());
    QRT::MixHash::MixInValue(hash, inRequest.mPixelAspectRatio.GetDenominator());
    QRT::MixHash::MixInValue(hash, inRequest.mPixelFormat.GetValue());
    QRT::MixHash::MixInValue(hash, static_cast<std::int32_t>(inRequest.mFieldType));
    QRT::MixHash::MixInValue(hash, inRequest.mQuality);
    QRT::MixHash::MixInData(hash, inBinaryData.GetData(), inBinaryData.GetSize());
    QRT::MixHash::MixInString(hash, inColorProfile.mName);
    // When the profile has no data, a zero-length block is still mixed in its place.
    if (inColorProfile.mData)
        QRT::MixHash::MixInData(hash, inColorProfile.mData->data(), inColorProfile.mData->size());
    else
        QRT::MixHash::MixInData(hash, nullptr, 0);
    return QRT::HashValueToGuid(hash);
}

PixelFormat VideoSourceBase::ChooseFormat(const VideoFrameRequest& inRequest) const
{
    const PixelFormat own = mDescription.mPixelFormats.front();
    // A request without a valid format gets the source's own format, which is the first in the
    // list.
    if (!inRequest.mPixelFormat.IsValid())
        return own;
    const PixelFormat nearest = mvxmediatypes::SelectNearestPixelFormat(
        inRequest.mPixelFormat, mDescription.mPixelFormats, inRequest.mQuality);
    // When SelectNearestPixelFormat finds nothing valid, the own format is used.
    return nearest.IsValid() ? nearest : own;
}

bool VideoSourceBase::IsHalfSizeRequest(const VideoFrameRequest& inRequest) const
{
    // For example, a progressive 1920x1080 source asked for 960x540 at Medium quality or above
    // qualifies; a request for 961x540, or any interlaced or odd-sized source, does not.
    return inRequest.mQuality >= mvxmediatypes::kRenderQuality_Medium &&
           !mvxmediatypes::IsInterlaced(mDescription.mFieldType) && mDescription.mWidth % 2 == 0 &&
           mDescription.mHeight % 2 == 0 && inRequest.mWidth * 2 == mDescription.mWidth &&
           inRequest.mHeight * 2 == mDescription.mHeight;
}

QRT::Result VideoSourceBase::GetVideoFrame(TickTime inTime, const VideoFrameRequest& inRequest,
                                           const MF::BinaryData& inBinaryData,
                                           const ColorProfile& inColorProfile, std::int32_t inFlags,
                                           FrameRef& outFrame)
{
    // Resetting outFrame first means every failure return leaves it empty.
    outFrame.Reset();
    MVX_INPUT_CONTRACT(inFlags == Deprecated::kFrameRequestFlag_Read ||
                       inFlags == Deprecated::kFrameRequestFlag_NoBlock);
    const std::int64_t index = FrameIndexForTime(inTime);
    if (!IsFrameInRange(inTime, index))
        return kResult_FrameOutOfRange;

    const Guid key = FrameKeyForIndex(index, inRequest, inBinaryData, inColorProfile);
    // A held frame is returned before the NoBlock check, so a non-blocking request succeeds only
    // from frames already held.
    if (FrameRef held = mHeldFrames->Find(key))
    {
        outFrame = std::move(held);
        return QRT::kResult_Success;
    }
    // Without a held frame, a non-blocking request returns here, before any frame is produced.
    if (inFlags == Deprecated::kFrameRequestFlag_NoBlock)
        return kResult_FrameNotReady;

    const PixelFormat format = ChooseFormat(inRequest);
    FrameRef produced;
    QRT::Result status = QRT::kResult_Success;
    try
    {
        // ProduceHalfFrame may succeed yet leave produced empty; the next test then falls back to
        // the native frame, which is scaled below.
        if (IsHalfSizeRequest(inRequest))
            status = ProduceHalfFrame(index, format, produced);
        if (QRT::Succeeded(status) && !produced)
            status = ProduceFrame(index, format, produced);
    }
    catch (const std::bad_alloc&)
    {
        // Staging memory for a huge picture: a status, not a crash.
        return VF::kResult_OutOfFrameMemory;
    }
    if (QRT::Failed(status))
        return status;
    MVX_OUTPUT_CONTRACT(produced && produced->GetPixelFormat() == format);

    // Interlaced frames keep their fields apart when scaled, so each field
    // still shows its own moment.
    const FieldType fieldType = mvxmediatypes::IsInterlaced(mDescription.mFieldType)
                                    ? mDescription.mFieldType
                                    : mvxmediatypes::kFieldType_Progressive;
    FrameRef frame = std::move(produced);
    // A zero request dimension means the native size.
    const std::uint32_t width = inRequest.mWidth != 0 ? inRequest.mWidth : mDescription.mWidth;
    const std::uint32_t height = inRequest.mHeight != 0 ? inRequest.mHeight : mDescription.mHeight;
    // Planar frames keep their own size: their planes are not scaled here,
    // the consumer's scaler reduces them.
    const QRT::ParamRect bounds = frame->GetBounds();
    // Scaling needs both request dimensions: a request of 1280x0 is not scaled at all, because the
    // height is zero. A half-size frame that already matches the request also skips this step.
    if (inRequest.mWidth != 0 && inRequest.mHeight != 0 && !format.IsPlanar() &&
        (static_cast<std::int64_t>(width) != bounds.Width() ||
         static_cast<std::int64_t>(height) != bounds.Height()))
    {
        FrameRef scaled;
        const QRT::Result created = VF::CreateVideoFrame(
            format, width, height, mDescription.mPixelAspectRatio, false, false, scaled);
        if (QRT::Failed(created))
            return created;
        scaled->SetFieldType(fieldType);
        // For an interlaced target the copy is told to work by fields, so the two fields are not
        // mixed during scaling.
        const QRT::Result copied = VF::VideoFrameManipulators::CopyFrameWithFields(
            frame, scaled, ToRenderQuality(inRequest.mQuality),
            mvxmediatypes::IsInterlaced(fieldType) ? VF::kFieldSelection_First
                                                   : VF::kFieldSelection_Frame);
        if (QRT::Failed(copied))
            return copied;
        frame = std::move(scaled);
    }
    // A copy is made only when an attribute differs; a frame that already matches is passed on as
    // it is.
    if (frame->GetPixelAspectRatio() != mDescription.mPixelAspectRatio ||
        frame->GetFieldType() != fieldType || frame->GetAlphaChannel() != mDescription.mAlpha)
    {
        // A source may hand out a frame it keeps (a decoded still), which is
        // shared and must not be written.
        frame = VF::MakeWriteableVideoFrame(frame, ToRenderQuality(inRequest.mQuality));
        frame->SetPixelAspectRatio(mDescription.mPixelAspectRatio);
        frame->SetFieldType(fieldType);
        frame->SetAlphaChannel(mDescription.mAlpha);
    }
    // The frame is marked shared before it enters the held frames, since the same object can later
    // be handed to other callers through Find.
    frame->MarkShared(1);

    mHeldFrames->Insert(key, frame);
    outFrame = std::move(frame);
    return QRT::kResult_Success;
}

// Does nothing and returns; no frame is read or stored.
void VideoSourceBase::PrefetchVideoFrame(TickTime /*inTime*/,
                                         const VideoFrameRequest& /*inRequest*/,
                                         const MF::BinaryData& /*inBinaryData*/)
{
    // The prefetchers schedule the reads of these sources themselves; a
    // hint alone would only duplicate their work.
}

QRT::Result VideoSourceBase::DrawVideoFrame(
    TickTime inTime, const MF::BinaryData& inBinaryData, TickTime /*inFrameGridOrigin*/,
    TickTime /*inSecondTime*/, const FrameRef& ioDestination,
    mvxmediatypes::RenderQuality inQuality, FieldType inFieldType, bool inProgressive,
    bool /*inIgnoreAlpha*/, bool /*inInvertAlpha*/, bool /*inThirdFlag*/, double /*inValue*/)
{
    MVX_INPUT_CONTRACT(ioDestination);
    // The destination is written by CopyFrame below, so a shared frame that others may hold is
    // refused.
    MVX_INPUT_CONTRACT(!ioDestination->IsShared());
    const QRT::ParamRect bounds = ioDestination->GetBounds();
    VideoFrameRequest request;
    request.mWidth = static_cast<std::uint32_t>(bounds.Width());
    request.mHeight = static_cast<std::uint32_t>(bounds.Height());
    request.mPixelAspectRatio = ioDestination->GetPixelAspectRatio();
    request.mPixelFormat = ioDestination->GetPixelFormat();
    // inProgressive overrides inFieldType, so the key and the conforming step see a progressive
    // request.
    request.mFieldType = inProgressive ? mvxmediatypes::kFieldType_Progressive : inFieldType;
    request.mQuality = inQuality;
    FrameRef frame;
    // The source's own color profile is used, so the key matches that of a GetVideoFrame call made
    // with the same profile.
    const QRT::Result status =
        GetVideoFrame(inTime, request, inBinaryData, mDescription.mColorProfile,
                      Deprecated::kFrameRequestFlag_Read, frame);
    if (QRT::Failed(status))
        return status;
    return VF::VideoFrameManipulators::CopyFrame(frame, ioDestination, inQuality);
}

bool VideoSourceBase::IsPrefetchWanted(TickTime inTime) const
{
    // Prefetch is asked for only when the description wants it and the time falls on a frame in
    // range.
    return mDescription.mPrefetchWanted && IsFrameInRange(inTime, FrameIndexForTime(inTime));
}

Guid VideoSourceBase::GetFrameKey(TickTime inTime, const VideoFrameRequest& inRequest,
                                  const MF::BinaryData& inBinaryData,
                                  const ColorProfile& inColorProfile) const
{
    // The same index and key steps as GetVideoFrame are used, so a prefetcher's key matches the
    // key the frame is held under.
    return FrameKeyForIndex(FrameIndexForTime(inTime), inRequest, inBinaryData, inColorProfile);
}

Deprecated::PrefetchHold VideoSourceBase::GetPrefetchHold()
{
    return mHeldFrames->MakeHold();
}

std::int32_t VideoSourceBase::GetKind() const noexcept
{
    return mDescription.mKind;
}

std::u16string VideoSourceBase::GetName() const
{
    return mDescription.mName;
}

std::uint32_t VideoSourceBase::GetStreamCount(std::int32_t inType) const
{
    MVX_INPUT_CONTRACT(inType == Deprecated::kMediaType_Video ||
                       inType == Deprecated::kMediaType_Audio);
    // Each source has exactly one video stream and no audio stream.
    return inType == Deprecated::kMediaType_Video ? 1 : 0;
}

QRT::InterfaceRef<Deprecated::IVideoSource> VideoSourceBase::GetVideoSource(std::int32_t inType,
                                                                            std::int32_t inIndex)
{
    MVX_INPUT_CONTRACT(inType == Deprecated::kMediaType_Video);
    MVX_INPUT_CONTRACT(inIndex == 0);
    // The source is its own video source; the returned reference points at this object.
    return QRT::InterfaceRef<Deprecated::IVideoSource>(this);
}

TickTime VideoSourceBase::GetDuration() const noexcept
{
    // Media without an end reports kTime_Max rather than a duration computed from the count of -1.
    if (mDescription.mFrameCount < 0)
        return mvxmediatypes::kTime_Max;
    return TickTime::FromFrame(mDescription.mFrameCount, mDescription.mFrameRate);
}

QRT::InterfaceRef<Deprecated::IMediaInfo> VideoSourceBase::Copy() const
{
    // Copy opens the material again as a new source instead of sharing this one, so the copy does
    // not share this source's held frames.
    return Reopen();
}

std::string VideoSourceBase::GetMediaPath() const
{
    return mDescription.mMediaPath;
}

QRT::InterfaceRef<Deprecated::IMediaInfo> VideoSourceBase::GetMediaInfo()
{
    return QRT::InterfaceRef<Deprecated::IMediaInfo>(this);
}

} // namespace BE::detail
