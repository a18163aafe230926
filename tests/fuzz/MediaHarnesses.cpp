// Media files: the bytes are written to a file in memory (/dev/shm) under
// the extension that selects the reader, opened as a user's file would be,
// and read frame by frame. A refusal must name the file; a source that opens
// must describe a picture and deliver frames of that size (or fail a frame
// with a status).

#include "BE/IVideoSource.h"
#include "BE/VideoSources.h"
#include "Harnesses.h"
#include "MF/IVideoFrame.h"
#include "VF/VideoFrame.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vrfuzz
{

namespace
{

using mvxmediatypes::TickTime;

// One file per process and extension, rewritten for every input.
std::string WriteInput(Input inData, const char* inExtension)
{
    const std::string path = "/dev/shm/vr-fuzz-" + std::to_string(getpid()) + inExtension;
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        Violated("media", "cannot write " + path);
    std::size_t written = 0;
    while (written < inData.size())
    {
        const ssize_t step = write(file, inData.data() + written, inData.size() - written);
        if (step <= 0)
            Violated("media", "cannot write " + path);
        written += static_cast<std::size_t>(step);
    }
    close(file);
    return path;
}

bool ReadMedia(std::string_view inHarness, Input inData, const char* inExtension, int inFrames)
{
    const std::string path = WriteInput(inData, inExtension);
    BE::VideoSourceRef source;
    const BE::OpenStatus status = BE::OpenVideoSource(path, source);
    if (!status.Succeeded())
    {
        if (source)
            Violated(inHarness, "a refused file still gave a source");
        if (status.mMessage.rfind(path, 0) != 0)
            Violated(inHarness, "refusal without the file's name: " + status.mMessage);
        unlink(path.c_str());
        return false;
    }
    if (!source)
        Violated(inHarness, "success without a source");
    const QRT::ParamRect bounds = source->GetBounds();
    if (bounds.Width() <= 0 || bounds.Height() <= 0)
        Violated(inHarness, "an opened source with an empty picture");
    const mvxmediatypes::FrameRate rate = source->GetFrameRate();
    for (int frame = 0; frame < inFrames; ++frame)
    {
        QRT::InterfaceRef<MF::IVideoFrame> picture;
        const QRT::Result read = source->GetVideoFrame(
            TickTime::FromFrame(frame, rate), BE::VideoFrameRequest(), MF::BinaryData(),
            BE::ColorProfile(), BE::Deprecated::kFrameRequestFlag_Read, picture);
        if (QRT::Succeeded(read) && (!picture || picture->GetBounds() != bounds))
            Violated(inHarness, "frame " + std::to_string(frame) + " read without its picture");
        if (read == VF::kResult_OutOfFrameMemory)
            Violated(inHarness, "frame " + std::to_string(frame) + " ran out of memory");
        if (source->IsStill())
            break;
    }
    source.Reset();
    unlink(path.c_str());
    return true;
}

} // namespace

bool FuzzY4M(Input inData)
{
    return ReadMedia("y4m", inData, ".y4m", 4);
}
bool FuzzPng(Input inData)
{
    return ReadMedia("png", inData, ".png", 1);
}
bool FuzzJpeg(Input inData)
{
    return ReadMedia("jpeg", inData, ".jpg", 1);
}
// Any extension FFmpeg is asked about: it probes the content.
bool FuzzFFmpeg(Input inData)
{
    return ReadMedia("ffmpeg", inData, ".bin", 3);
}

} // namespace vrfuzz
