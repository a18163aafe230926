/*
 * Wraps a sequence's media for plug-ins. ClipSuiteObject holds a media item and its pulldown and,
 * when the media has video, a SuiteVideoStream for its first video stream. StreamSuiteObject pairs
 * such a clip with the field type of the sequence it sits in. SuiteVideoStream answers format,
 * size and timing questions from the stream's video source when there is one, otherwise from the
 * stream settings, and acts as a cutlist provider for its media alone. SequenceClips walks the
 * first track group of a sequence, builds a clip and a stream object per track item, and registers
 * both under callback instance IDs, which its destructor withdraws.
 */
#include "PluginSupport/ClipSuiteObjects.h"

#include "MF/RenderableCutlistFactory.h"
#include "MF/RenderableCutlistProvider.h"
#include "PluginSupport/CallbackInstanceID.h"
#include "QRT/Allocated.h"
#include "QRT/WeakReference.h"

#include <algorithm>

namespace ML
{
namespace
{

namespace mt = mvxmediatypes;

// The raster formats a frame can be drawn into that plug-ins have codes
// for, in catalogue order.
const std::vector<mt::PixelFormat>& RasterFormats()
{
    // Built once on first use; GetDrawPixelFormats returns copies of it.
    static const std::vector<mt::PixelFormat> sFormats = {
        mt::kPixelFormat_BGRA_4444_8u,         mt::kPixelFormat_BGRA_4444_16u,
        mt::kPixelFormat_BGRA_4444_16f,        mt::kPixelFormat_BGRA_4444_32f,
        mt::kPixelFormat_BGRP_4444_32f_Linear, mt::kPixelFormat_VUYA_4444_8u,
        mt::kPixelFormat_VUYA_4444_32f,        mt::kPixelFormat_YUYV_422_8u,
        mt::kPixelFormat_YUYV_422_8u_Fields,   mt::kPixelFormat_YUYV_422_8u_HalfWidthFields,
    };
    return sFormats;
}

// A media's first video stream. It is also the cutlist provider of its media
// alone (one segment from time zero, built by the published cutlist
// factory), so that a frame of the stream can be rendered like a sequence's.
class SuiteVideoStream : public QRT::Implements<ISuiteVideoStream, MF::IRenderableCutlistProvider,
                                                MF::IRenderableCutlistProviderProperties>
{
public:
    // inStream must not be null, because its video source is read here; mSource itself may come
    // back empty, and the members below check for that.
    SuiteVideoStream(QRT::InterfaceRef<BE::ISequenceMedia> inMedia,
                     QRT::InterfaceRef<BE::IMediaStream> inStream)
        : mMedia(std::move(inMedia))
        , mStream(std::move(inStream))
        , mSource(mStream->GetVideoSource())
    {
    }

    QRT::InterfaceRef<BE::Deprecated::IVideoSource> GetVideoSource() const override
    {
        return mSource;
    }
    std::vector<mt::PixelFormat> GetPixelFormats() const override
    {
        return mSource ? mSource->GetPixelFormats() : std::vector<mt::PixelFormat>{};
    }
    std::vector<mt::PixelFormat> GetDrawPixelFormats() const override
    {
        // The raster list does not depend on the source's own formats; the stream only needs to
        // have a source at all.
        return mSource ? RasterFormats() : std::vector<mt::PixelFormat>{};
    }
    std::vector<QRT::ParamRect> GetFrameSizes(mt::PixelFormat inFormat) const override
    {
        const std::vector<mt::PixelFormat> formats = GetPixelFormats();
        // Only the source's first, preferred format has a size, and for it the answer is the
        // single bounds rectangle; any other format, or a source with no formats, gets an empty
        // list.
        if (formats.empty() || formats.front() != inFormat)
            return {};
        return {GetBounds()};
    }
    QRT::ParamRect GetBounds() const override
    {
        if (mSource)
            return mSource->GetBounds();
        // Without a source, the size comes from the stream settings and is placed at the origin.
        const BE::StreamSettings& settings = mStream->GetStreamSettings();
        return QRT::ParamRect(0, 0, settings.mWidth, settings.mHeight);
    }
    mt::FieldType GetFieldType() const override
    {
        return mSource ? mSource->GetFieldType() : mStream->GetStreamSettings().mFieldType;
    }
    bool IsProgressive() const override { return GetFieldType() == mt::kFieldType_Progressive; }
    bool IsPending() const override { return mMedia->IsPending(); }

    // The media's cutlist, whichever is asked for; empty while no factory is
    // published (the renderer module is down).
    QRT::InterfaceRef<MF::IRenderableCutlist> GetMainCutlist(const QRT::ImmutableString&,
                                                             bool) override
    {
        // A new cutlist is built on every call and the name and flag change nothing, which is why
        // the alternate and third cutlists below make the same request.
        const auto factory = MF::GetCutlistFactory();
        MF::RenderableCutlistRef cutlist;
        if (!factory || QRT::Failed(factory->CreateMediaCutlist(
                            QRT::QueryRef<QRT::QRTUnknown>(mMedia), cutlist)))
            return {};
        return cutlist;
    }
    QRT::InterfaceRef<MF::IRenderableCutlist>
    GetAlternateCutlist(const QRT::ImmutableString& inName, bool inFlag) override
    {
        return GetMainCutlist(inName, inFlag);
    }
    QRT::InterfaceRef<MF::IRenderableCutlist> GetThirdCutlist(const QRT::ImmutableString& inName,
                                                              bool inFlag) override
    {
        return GetMainCutlist(inName, inFlag);
    }

    void GetBounds(std::int32_t& outLeft, std::int32_t& outTop, std::int32_t& outRight,
                   std::int32_t& outBottom) const override
    {
        // Only the width and height are kept and the rectangle is reported at the origin, so
        // bounds 1920 wide and 1080 high give 0, 0, 1920, 1080 whatever their own left and top.
        const QRT::ParamRect bounds = GetBounds();
        outLeft = 0;
        outTop = 0;
        outRight = bounds.Width();
        outBottom = bounds.Height();
    }
    mt::PixelAspectRatio GetPixelAspectRatio() const override
    {
        return mSource ? mSource->GetPixelAspectRatio()
                       : mStream->GetStreamSettings().mPixelAspectRatio;
    }
    mt::FrameRate GetFrameRate() const override
    {
        return mSource ? mSource->GetFrameRate() : mStream->GetStreamSettings().mFrameRate;
    }

protected:
    ~SuiteVideoStream() = default;

private:
    // The media is kept for IsPending and for building the cutlist; the stream is kept for its
    // settings when there is no source.
    const QRT::InterfaceRef<BE::ISequenceMedia> mMedia;
    const QRT::InterfaceRef<BE::IMediaStream> mStream;
    const QRT::InterfaceRef<BE::Deprecated::IVideoSource> mSource;
};

class ClipSuiteObject : public QRT::Implements<IClipSuiteObject, QRT::IWeakReferenceCapable>
{
public:
    ClipSuiteObject(QRT::InterfaceRef<BE::ISequenceMedia> inMedia, BE::PulldownSettings inPulldown)
        : mMedia(std::move(inMedia))
        , mPulldown(inPulldown)
    {
        // The stream object exists only for media with at least one video stream, and it always
        // wraps the first one; otherwise mStream stays empty and GetDeliveredRequest returns
        // false.
        if (mMedia && mMedia->GetVideoStreamCount() > 0)
            mStream = QRT::Allocated<SuiteVideoStream>::Create<ISuiteVideoStream>(
                mMedia, mMedia->GetVideoStream(0));
    }

    QRT::InterfaceRef<BE::ISequenceMedia> GetMedia() const override { return mMedia; }
    BE::PulldownSettings GetPulldown() const override { return mPulldown; }
    QRT::InterfaceRef<ISuiteVideoStream> GetVideoStream() const override { return mStream; }
    bool GetDeliveredRequest(const BE::VideoFrameRequest& inRequest,
                             BE::VideoFrameRequest& outDelivered) const override
    {
        const auto source = mStream ? mStream->GetVideoSource() : nullptr;
        if (!source)
            return false;
        const QRT::ParamRect bounds = source->GetBounds();
        outDelivered = inRequest;
        // A zero in either dimension replaces both with the source's size, so a request of 1280 by
        // 0 is delivered at the source's full width and height, not 1280 wide.
        if (inRequest.mWidth == 0 || inRequest.mHeight == 0)
        {
            outDelivered.mWidth = static_cast<std::uint32_t>(bounds.Width());
            outDelivered.mHeight = static_cast<std::uint32_t>(bounds.Height());
        }
        const std::vector<mt::PixelFormat> formats = source->GetPixelFormats();
        // An invalid format in the request means the source's own format: its first one, or
        // kPixelFormat_Invalid when it lists none. A valid format is matched against the source's
        // list at the request's quality.
        const bool own = !inRequest.mPixelFormat.IsValid();
        outDelivered.mPixelFormat =
            own ? (formats.empty() ? mt::kPixelFormat_Invalid : formats.front())
                : mt::SelectNearestPixelFormat(inRequest.mPixelFormat, formats, inRequest.mQuality);
        // Aspect ratio and field type always come from the source, whatever the request asked for.
        outDelivered.mPixelAspectRatio = source->GetPixelAspectRatio();
        outDelivered.mFieldType = source->GetFieldType();
        return true;
    }

protected:
    ~ClipSuiteObject() = default;

private:
    const QRT::InterfaceRef<BE::ISequenceMedia> mMedia;
    const BE::PulldownSettings mPulldown;
    QRT::InterfaceRef<ISuiteVideoStream> mStream;
};

class StreamSuiteObject : public QRT::Implements<VideoStreamWithSequenceFieldTypeSuiteObject,
                                                 QRT::IWeakReferenceCapable>
{
public:
    void SetStream(const QRT::InterfaceRef<IClipSuiteObject>& inClip,
                   mt::FieldType inSequenceFieldType) override
    {
        mClip = inClip;
        mFieldType = inSequenceFieldType;
    }
    QRT::InterfaceRef<IClipSuiteObject> GetClip() const override { return mClip; }
    QRT::InterfaceRef<ISuiteVideoStream> GetVideoStream() const override
    {
        return mClip ? mClip->GetVideoStream() : nullptr;
    }
    mt::FieldType GetSequenceFieldType() const override { return mFieldType; }

protected:
    ~StreamSuiteObject() = default;

private:
    QRT::InterfaceRef<IClipSuiteObject> mClip;
    // Until SetStream is called, the clip is empty and the field type stays kFieldType_Invalid.
    mt::FieldType mFieldType = mt::kFieldType_Invalid;
};

} // namespace

QRT::InterfaceRef<IClipSuiteObject>
CreateClipSuiteObject(const QRT::InterfaceRef<BE::ISequenceMedia>& inMedia,
                      const BE::PulldownSettings& inPulldown)
{
    return QRT::Allocated<ClipSuiteObject>::Create<IClipSuiteObject>(inMedia, inPulldown);
}

QRT::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>
CreateVideoStreamWithSequenceFieldTypeSuiteObject()
{
    return QRT::Allocated<StreamSuiteObject>::Create<VideoStreamWithSequenceFieldTypeSuiteObject>();
}

SequenceClips::SequenceClips(const QRT::InterfaceRef<BE::ISequence>& inSequence)
{
    // A null sequence, or one without track groups, gives an empty list; only track group 0 is
    // read.
    if (!inSequence || inSequence->GetTrackGroupCount() == 0)
        return;
    const auto settings = QRT::QueryRef<BE::ISequenceSettings>(inSequence);
    // A sequence without settings counts as progressive.
    const mt::FieldType fieldType =
        settings ? settings->GetSequenceSettings().mFieldType : mt::kFieldType_Progressive;
    const auto group = inSequence->GetTrackGroup(0);
    for (std::size_t t = 0; t < group->GetTrackCount(); ++t)
    {
        const auto track = group->GetTrack(t);
        for (std::size_t i = 0; i < track->GetItemCount(); ++i)
        {
            const auto item = track->GetItem(i);
            SequenceClip clip;
            // The track's own index is stored, not the loop position t.
            clip.mTrack = track->GetTrackIndex();
            clip.mStart = item->GetSettings().mStart;
            clip.mEnd = item->GetSettings().mEnd;
            clip.mClip =
                CreateClipSuiteObject(item->GetMedia(), item->GetSettings().mClip.mPulldown);
            // The stream gets its clip and field type before an ID is created for it, so looking
            // it up by that ID finds it already set.
            clip.mStream = CreateVideoStreamWithSequenceFieldTypeSuiteObject();
            clip.mStream->SetStream(clip.mClip, fieldType);
            // The ID map keeps only weak references, while mClips holds the strong ones, so both
            // objects live as long as this SequenceClips does.
            clip.mClipID =
                CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(clip.mClip));
            clip.mStreamID =
                CreateUniqueCallbackInstanceID(QRT::QueryRef<QRT::QRTUnknown>(clip.mStream));
            mClips.push_back(std::move(clip));
        }
    }
}

SequenceClips::~SequenceClips()
{
    for (const SequenceClip& clip : mClips)
    {
        // The destructor body runs before mClips is destroyed, so both IDs stop resolving before
        // the objects are released, even if others still hold them.
        RemoveIDFromInstanceIDMap(clip.mClipID);
        RemoveIDFromInstanceIDMap(clip.mStreamID);
    }
}

} // namespace ML
