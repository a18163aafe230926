#pragma once

// BE::Y4MStreamReader: a Y4M stream read front to back, once, from a file
// that cannot seek (a pipe, standard input). The header is read on opening;
// then each ReadFrame reads the next frame and decodes it as a Y4M file's
// source would, so a stream and the same bytes in a file give the same
// pixels.
//
// One thread reads; the frames it hands out are its caller's.

#include "BE/VideoSources.h"
#include "MF/IVideoFrame.h"
#include "QRT/InterfaceRef.h"
#include "mvxmediatypes/FieldType.h"
#include "mvxmediatypes/FrameRate.h"
#include "mvxmediatypes/PixelAspectRatio.h"
#include "mvxmediatypes/PixelFormat.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace BE
{

class Y4MStreamReader
{
public:
    // Reads the header line from inFile (which the reader does not close;
    // inName names it in messages). On failure an empty reader and a status
    // whose message names the stream and the problem.
    static OpenStatus Open(std::FILE* inFile, const std::string& inName,
                           std::unique_ptr<Y4MStreamReader>& outReader);
    ~Y4MStreamReader();

    std::uint32_t GetWidth() const;
    std::uint32_t GetHeight() const;
    mvxmediatypes::FrameRate GetFrameRate() const;
    mvxmediatypes::FieldType GetFieldType() const;
    mvxmediatypes::PixelAspectRatio GetPixelAspectRatio() const;
    // The formats ReadFrame decodes into, the stream's own first.
    std::vector<mvxmediatypes::PixelFormat> GetPixelFormats() const;
    std::string GetColorProfileName() const;

    // The next frame in inFormat (one of GetPixelFormats). 0;
    // kResult_FrameOutOfRange when the stream ends cleanly before a frame;
    // kResult_MediaMalformed (see GetLastFailure) when it is damaged or
    // ends inside a frame. After a failure every read fails.
    QRT::Result ReadFrame(mvxmediatypes::PixelFormat inFormat,
                          QRT::InterfaceRef<MF::IVideoFrame>& outFrame);
    // What made the last read fail, naming the stream and the frame.
    std::string GetLastFailure() const;
    // Frames read so far.
    std::int64_t GetFrameCount() const;

private:
    struct State;
    explicit Y4MStreamReader(std::unique_ptr<State> inState);

    const std::unique_ptr<State> mState;
};

} // namespace BE
