#pragma once

// Push-pull media: a piece of media whose video frames and audio samples a
// client pushes in while the back end pulls them out as from any media.
//
// CreatePushPullMedia answers the media as BE::Deprecated::IMediaInfo; the
// client reaches the push side by querying IPushPullMedia on it, the back end
// the pull side through IMediaInfo::GetVideoSource (its source also answers
// AR::IAudioSource and AR::ISequentialAudioSource). A bounded queue of frames
// and a bounded buffer of samples sit between the sides; frames come out in
// push order whatever time is asked for, and a pull waits until there is
// something to take.
//
// The stream ends, and every pull waiting or still to come is answered with
// BE::kResult_FrameOutOfRange once the data pushed before is taken, when:
// - the client calls EndOfStream;
// - the last reference to the media object (the push side) goes, while
//   sources still read from it;
// - the module shuts down (the last VideoRenderer::Shutdown).
//
// Threads: pushes from any client thread, pulls from any reading thread,
// concurrently. Pushes never block; WaitForVideoRoom lets a client that was
// told "full" wait instead of spinning.

#include "BE/IMediaInfo.h"
#include "BE/IVideoSource.h"
#include "MF/AudioTypes.h"
#include "MF/IVideoFrame.h"
#include "QRT/InterfaceRef.h"
#include "QRT/QRTUnknown.h"
#include "QRT/Result.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/FrameRate.h"
#include "mvxmediatypes/PixelAspectRatio.h"
#include "mvxmediatypes/PixelFormat.h"

#include <cstdint>
#include <string>

namespace AR
{
class AudioBuffer;
}

namespace ML
{

// The four-character code "full": the queue or buffer has no room now.
inline constexpr QRT::Result kPushPullResult_Full = static_cast<QRT::Result>(0x66756C6Cu);
// "dont": the samples can never fit, or the stream has ended.
inline constexpr QRT::Result kPushPullResult_Dont = static_cast<QRT::Result>(0x646F6E74u);

class IPushPullMedia : public QRT::QRTUnknown
{
public:
    QRT_INTERFACE_ID("{3c7a9e12-6b4d-4f0a-8e21-5d9c0b7f6a34}");

    // Queues a frame of the media's size, pixel format and pixel aspect
    // ratio (input contracts). 0, or kPushPullResult_Full when the queue is
    // at capacity (the frame is not kept), or kPushPullResult_Dont after the
    // end of the stream.
    virtual QRT::Result PushVideoFrame(const QRT::InterfaceRef<MF::IVideoFrame>& inVideoFrame) = 0;
    // Appends the buffer's samples (its sample count of them). 0,
    // kPushPullResult_Full when they do not fit now, kPushPullResult_Dont
    // when they exceed the capacity or the stream has ended.
    virtual QRT::Result PushAudio(const AR::AudioBuffer& inAudioBuffer) = 0;
    // Ends the stream: nothing more is accepted, and pulls that find nothing
    // left answer BE::kResult_FrameOutOfRange instead of waiting.
    virtual void EndOfStream() = 0;
    // Blocks until the frame queue has room or the stream has ended; true
    // when there is room.
    virtual bool WaitForVideoRoom() = 0;

protected:
    ~IPushPullMedia() = default;
};

QRT::InterfaceRef<BE::Deprecated::IMediaInfo>
CreatePushPullMedia(bool inHasVideo, std::int32_t inWidth, std::int32_t inHeight,
                    mvxmediatypes::PixelFormat inPixelFormat, mvxmediatypes::FieldType inFieldType,
                    mvxmediatypes::PixelAspectRatio inPixelAspectRatio,
                    mvxmediatypes::AlphaChannel inAlphaKind,
                    mvxmediatypes::FrameRate inVideoFrameRate, std::uint32_t inVideoQueueCapacity,
                    bool inHasAudio, mvxmediatypes::FrameRate inAudioRate,
                    MF::AudioChannelType inAudioChannelType, MF::AudioSampleType inAudioSampleType,
                    std::uint32_t inAudioCapacity, const std::u16string& inName);

} // namespace ML
