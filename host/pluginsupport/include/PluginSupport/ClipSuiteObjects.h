#pragma once

// The clip and video stream objects plug-ins name by callback instance IDs
// (PluginSupport/CallbackInstanceID.h) when they ask the renderer for frames
// of a clip rather than of a sequence:
//
//   IClipSuiteObject     one clip: the media it plays
//   ISuiteVideoStream    the first video stream of a media, as the clip
//                        suites read it (formats, sizes, field type, frames)
//   VideoStreamWithSequenceFieldTypeSuiteObject
//                        a clip's stream together with the field type of the
//                        sequence the clip plays in
//
// The objects are set once by their creator before their IDs are handed out
// and only read afterwards, from any thread.

#include "BE/IVideoSource.h"
#include "BE/SequenceInterfaces.h"
#include "MF/IVideoFrame.h"
#include "QRT/InterfaceRef.h"
#include "QRT/Param.h"
#include "QRT/QRTUnknown.h"
#include "QRT/Result.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/PixelFormat.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <vector>

namespace ML
{

class ISuiteVideoStream : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{43ae9645-7d91-46a0-89d5-d740809f53c3}");

    // The source of the stream's frames; empty for offline, pending and
    // nested-sequence media.
    virtual QRT::InterfaceRef<BE::Deprecated::IVideoSource> GetVideoSource() const = 0;
    // The formats the stream's frames are read in, its own format first.
    virtual std::vector<mvxmediatypes::PixelFormat> GetPixelFormats() const = 0;
    // The formats a frame of the stream can be drawn into (the read formats
    // and every other raster format), in catalogue order.
    virtual std::vector<mvxmediatypes::PixelFormat> GetDrawPixelFormats() const = 0;
    // The sizes the stream is stored at in inFormat: its own bounds for its
    // own format, none for others (they are drawn at any size).
    virtual std::vector<QRT::ParamRect>
    GetFrameSizes(mvxmediatypes::PixelFormat inFormat) const = 0;
    // (0, 0, width, height) of the stream.
    virtual QRT::ParamRect GetBounds() const = 0;
    virtual mvxmediatypes::FieldType GetFieldType() const = 0;
    virtual bool IsProgressive() const = 0;
    // True while the media is not available yet (pending): ask again later.
    virtual bool IsPending() const = 0;

protected:
    ~ISuiteVideoStream() = default;
};

class IClipSuiteObject : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{228373ce-7619-4bb3-9bf3-15832b224c68}");

    virtual QRT::InterfaceRef<BE::ISequenceMedia> GetMedia() const = 0;
    // The media's first video stream; empty when it has none.
    virtual QRT::InterfaceRef<ISuiteVideoStream> GetVideoStream() const = 0;
    // What a read of the stream delivers for inRequest: the source's size for
    // a width or height of 0, the nearest format it can read in, and always
    // its own pixel aspect ratio and field type. False without a source.
    virtual bool GetDeliveredRequest(const BE::VideoFrameRequest& inRequest,
                                     BE::VideoFrameRequest& outDelivered) const = 0;
    // The 2:3 pulldown the clip removes from its media (none unless the clip
    // asks for it).
    virtual BE::PulldownSettings GetPulldown() const = 0;

protected:
    ~IClipSuiteObject() = default;
};

class VideoStreamWithSequenceFieldTypeSuiteObject : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{3208617e-d177-4376-901c-1b58c1b8a081}");

    virtual void SetStream(const QRT::InterfaceRef<IClipSuiteObject>& inClip,
                           mvxmediatypes::FieldType inSequenceFieldType) = 0;
    // Empty until set.
    virtual QRT::InterfaceRef<IClipSuiteObject> GetClip() const = 0;
    virtual QRT::InterfaceRef<ISuiteVideoStream> GetVideoStream() const = 0;
    // kFieldType_Invalid until set.
    virtual mvxmediatypes::FieldType GetSequenceFieldType() const = 0;

protected:
    ~VideoStreamWithSequenceFieldTypeSuiteObject() = default;
};

// A clip object over inMedia (which may be empty: the clip then names no
// media) that removes inPulldown.
QRT::InterfaceRef<IClipSuiteObject>
CreateClipSuiteObject(const QRT::InterfaceRef<BE::ISequenceMedia>& inMedia,
                      const BE::PulldownSettings& inPulldown = {});

// A stream object with empty fields.
QRT::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>
CreateVideoStreamWithSequenceFieldTypeSuiteObject();

// The clips of a sequence as a host hands them to plug-ins: one per item of
// its video tracks, bottom track first, in time order within a track, each
// with a callback instance ID for the clip and one for its stream object.
// The objects live as long as the list; the IDs are forgotten with it.
struct SequenceClip
{
    std::uint32_t mTrack = 0;
    mvxmediatypes::TickTime mStart;
    mvxmediatypes::TickTime mEnd;
    QRT::InterfaceRef<IClipSuiteObject> mClip;
    QRT::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject> mStream;
    std::int32_t mClipID = 0;
    std::int32_t mStreamID = 0;
};

class SequenceClips
{
public:
    explicit SequenceClips(const QRT::InterfaceRef<BE::ISequence>& inSequence);
    ~SequenceClips();
    SequenceClips(const SequenceClips&) = delete;
    SequenceClips& operator=(const SequenceClips&) = delete;

    const std::vector<SequenceClip>& GetClips() const noexcept { return mClips; }

private:
    std::vector<SequenceClip> mClips;
};

} // namespace ML
