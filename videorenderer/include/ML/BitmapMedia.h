#pragma once

// Bitmap media: video-only media made of one frame held in memory, or of
// frames a client callback supplies per time (a title, a generated picture).
//
// CreateBitmapMedia answers it as BE::Deprecated::IMediaInfo; its video
// source reads the frame (or calls the callback) at every requested time.
// The client replaces the frame through IBitmapMedia (by interface query);
// each replacement raises the change count by one and posts one
// BE::Deprecated::MediaInfoChangedMessage to the media's station, delivered
// on the user-interface thread.
//
// Threads: any thread may read, replace or query; the callback is called on
// reading threads, one call at a time per media.

#include "BE/IMediaInfo.h"
#include "BE/IVideoSource.h"
#include "MF/AudioTypes.h"
#include "MF/IVideoFrame.h"
#include "QRT/ImmutableString.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"
#include "mvxmediatypes/TickTime.h"

#include <cstdint>
#include <string>

namespace ML
{

// Supplies the frame at a time: (client value, time, out frame) -> status;
// a negative status reaches the reader unchanged.
using BitmapFrameCallback = std::int32_t (*)(std::int64_t inClientValue,
                                             const mvxmediatypes::TickTime& inTime,
                                             QRT::InterfaceRef<MF::IVideoFrame>& outFrame);

class IBitmapMedia : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{8a41f2d6-0c3e-4b95-b7a8-2f6e1d9c5034}");

    // Replaces the current frame (input contract "inVideoFrame != NULL").
    virtual void SetFrame(const QRT::InterfaceRef<MF::IVideoFrame>& inVideoFrame) = 0;
    // Replacements so far.
    virtual std::uint32_t GetChangeCount() const = 0;
    // The station the change messages are posted to.
    virtual QRT::ImmutableString GetStationID() const = 0;

protected:
    ~IBitmapMedia() = default;
};

// inVideoFrame is the current frame (also when a callback supplies the
// frames: it gives the size and pixel aspect ratio). inCallback may be null.
QRT::InterfaceRef<BE::Deprecated::IMediaInfo>
CreateBitmapMedia(const QRT::InterfaceRef<MF::IVideoFrame>& inVideoFrame,
                  BitmapFrameCallback inCallback, std::int64_t inClientValue,
                  const std::u16string& inName);

} // namespace ML
