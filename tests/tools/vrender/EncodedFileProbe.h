/*
 * Opens an encoded file with libavformat, picks its best video stream and writes that stream's
 * codec, pixel format, size, average rate, field order, sample aspect, colour space and range into
 * one line of text. It then decodes every packet of that stream and packs each decoded frame's
 * planes end to end, so tests can compare whole files as a description string plus frame bytes. If
 * the file cannot be opened or has no video stream, only mError is set.
 */
#pragma once

// Reading back an encoded file with libavformat and libavcodec, for the
// vrender tests of encoded output.

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// The FFmpeg headers declare C functions, so C linkage is needed for the calls to resolve.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace vrendertest
{

// What a file holds: its video stream's description and its decoded frames,
// each as its planes one after another (the layout of a Y4M frame's body).
struct Probed
{
    // Empty on success; set only on the two early failures, which leave every other field empty.
    std::string mError;
    std::string mPixelFormat;
    // "h264 yuv420p 128x72 25/1 tt 4:3 smpte170m tv".
    std::string mStream;
    std::vector<std::string> mFrames;
};

// Each step's resources are released before it returns, on the error paths as well as at the end.
inline Probed Probe(const std::filesystem::path& inPath)
{
    Probed probed;
    AVFormatContext* file = nullptr;
    // Because || short-circuits, stream info is read only once the open has succeeded.
    if (avformat_open_input(&file, inPath.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(file, nullptr) < 0)
    {
        avformat_close_input(&file);
        probed.mError = "cannot read " + inPath.string();
        return probed;
    }
    // Returns a negative value when the file holds no video stream.
    const int index = av_find_best_stream(file, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
    {
        avformat_close_input(&file);
        probed.mError = "no video stream in " + inPath.string();
        return probed;
    }
    const AVStream* stream = file->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    probed.mPixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
    const AVFieldOrder order = parameters->field_order;
    // Field orders other than the four named ones, such as AV_FIELD_TB, print as "other".
    std::ostringstream text;
    text << avcodec_get_name(parameters->codec_id) << " " << probed.mPixelFormat << " "
         << parameters->width << "x" << parameters->height << " " << stream->avg_frame_rate.num
         << "/" << stream->avg_frame_rate.den << " "
         << (order == AV_FIELD_PROGRESSIVE ? "progressive"
             : order == AV_FIELD_TT        ? "tt"
             : order == AV_FIELD_BB        ? "bb"
             : order == AV_FIELD_UNKNOWN   ? "unknown"
                                           : "other")
         << " " << stream->sample_aspect_ratio.num << ":" << stream->sample_aspect_ratio.den << " "
         << av_color_space_name(parameters->color_space) << " "
         << av_color_range_name(parameters->color_range);
    probed.mStream = text.str();
    AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(decoder, parameters);
    avcodec_open2(decoder, decoder->codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready, stopping at the first non-zero return (more input
    // needed, or end of stream).
    auto receive = [&]
    {
        while (avcodec_receive_frame(decoder, frame) == 0)
        {
            // With alignment 1 the rows carry no padding. A 128x72 yuv420p frame gives 128*72 +
            // 2*(64*36) = 13824 bytes, the size of a Y4M frame body.
            std::string& bytes = probed.mFrames.emplace_back(
                av_image_get_buffer_size(decoder->pix_fmt, frame->width, frame->height, 1), '\0');
            av_image_copy_to_buffer(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                    static_cast<int>(bytes.size()), frame->data, frame->linesize,
                                    decoder->pix_fmt, frame->width, frame->height, 1);
        }
    };
    // Packets from other streams are skipped but still unreferenced, so each read starts from an
    // empty packet.
    while (av_read_frame(file, packet) >= 0)
    {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) == 0)
            receive();
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining mode, so the frames it still holds come out in
    // this last receive.
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&file);
    return probed;
}

} // namespace vrendertest
