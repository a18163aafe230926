#pragma once

// Owners of libav objects: each handle frees its object with the matching
// libav call when it goes out of scope.

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>

#include <libswscale/swscale.h>
}

#include <memory>

namespace BE::detail
{

struct FormatContextDeleter
{
    void operator()(AVFormatContext* inContext) const { avformat_close_input(&inContext); }
};
struct CodecContextDeleter
{
    void operator()(AVCodecContext* inContext) const { avcodec_free_context(&inContext); }
};
struct FrameDeleter
{
    void operator()(AVFrame* inFrame) const { av_frame_free(&inFrame); }
};
struct PacketDeleter
{
    void operator()(AVPacket* inPacket) const { av_packet_free(&inPacket); }
};
struct ScaleContextDeleter
{
    void operator()(SwsContext* inContext) const { sws_freeContext(inContext); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextDeleter>;

// A decoded picture shared between the reader's cache and its readers.
using SharedFrame = std::shared_ptr<const AVFrame>;

} // namespace BE::detail
