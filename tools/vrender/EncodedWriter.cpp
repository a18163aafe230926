/*
 * Implements the libav-backed FrameWriter that encodes rendered frames into a video file, and
 * exports its factory and two capability checks through vrender_encoder_entries. Begin checks the
 * stream and the output path, opens the encoder and writes the container header. Encode, callable
 * from any thread, converts one frame into a new AVFrame in the encoder's pixel format. Commit
 * stamps timing and colour data on it, sends it to the encoder and drains ready packets into the
 * muxer. Close flushes and writes the trailer once, guarded by mOpen, and is reached from Finish,
 * FinishCancelled and the destructor.
 */
#include "EncodedWriter.h"

#include "EncoderLibrary.h"
#include "IR/YUVPlanes.h"
#include "Options.h"
#include "VF/VideoFrame.h"
#include "VF/VideoFrameManipulators.h"

#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>

#include <libswscale/swscale.h>
}

namespace vrender
{
namespace
{

namespace mt = mvxmediatypes;
using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

// The first error libav logged on this thread since the last look, whose words are more telling
// than the error code's ("Input dimensions too small, input must be at least
// 256x120"); libav prints nothing itself.
thread_local std::string sLastLibavError;

// Keeps only the first message at error level or more severe (lower levels are more severe in
// libav) until AvErrorText takes it. Warnings and later messages are dropped. Trailing newlines
// and full stops are trimmed so the text fits inside a sentence. Long messages are cut to the
// 512-byte buffer.
void KeepLibavError(void* inContext, int inLevel, const char* inFormat, va_list inArguments)
{
    if (inLevel > AV_LOG_ERROR || !sLastLibavError.empty())
        return;
    char line[512];
    int prefix = 0;
    av_log_format_line2(nullptr, inLevel, inFormat, inArguments, line, sizeof(line), &prefix);
    (void)inContext;
    sLastLibavError = line;
    while (!sLastLibavError.empty() &&
           (sLastLibavError.back() == '\n' || sLastLibavError.back() == '.'))
        sLastLibavError.pop_back();
}

// Why a libav call failed: what it logged, else the text of its code.
std::string AvErrorText(int inError)
{
    std::string text;
    // Swapping takes the logged text and leaves this thread's slot empty, so the next failure on
    // this thread is recorded afresh.
    text.swap(sLastLibavError);
    if (!text.empty())
        return text;
    // Nothing was logged, so the generic text of the error code is used instead.
    char code[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(inError, code, sizeof(code));
    return code;
}

std::string Quoted(const std::string& inText)
{
    return "'" + inText + "'";
}

// Any field type other than the two interlaced orders maps to progressive.
AVFieldOrder FieldOrderOf(mt::FieldType inFieldType)
{
    if (inFieldType == mt::kFieldType_UpperFirst)
        return AV_FIELD_TT;
    if (inFieldType == mt::kFieldType_LowerFirst)
        return AV_FIELD_BB;
    return AV_FIELD_PROGRESSIVE;
}

// Each frame goes through Encode and then either Commit or Discard. The EncodedFrame owns its
// AVFrame until Commit hands it to the encoder and releases it.
class EncodedWriter final : public FrameWriter
{
public:
    EncodedWriter(std::string inPath, EncoderChoice inChoice, EncoderFormat inFormat, bool inDeep,
                  bool inOverwrite)
        : mPath(std::move(inPath))
        , mChoice(std::move(inChoice))
        , mFormat(std::move(inFormat))
        , mDeep(inDeep)
        , mOverwrite(inOverwrite)
    {
    }

    ~EncodedWriter() override
    {
        // A render that failed keeps the frames committed before the failure.
        std::string ignored;
        // Close does nothing if the file was never opened or was already closed, so calling it
        // after Finish is harmless.
        Close(ignored);
        avcodec_free_context(&mCodec);
        avformat_free_context(mMuxer);
        av_packet_free(&mPacket);
        for (SwsContext* scaler : mScalers)
            sws_freeContext(scaler);
    }

    bool Begin(const StreamInfo& inInfo, std::string& outError) override
    {
        static std::once_flag sLogging;
        // The log callback is process-wide, so it is installed once. The thread_local slot keeps
        // each thread's messages apart.
        std::call_once(sLogging, [] { av_log_set_callback(KeepLibavError); });
        // Drops a stale unread message from this thread so it is not blamed on this file.
        sLastLibavError.clear();
        mInfo = inInfo;
        // Below 720 rows (for example 576-row PAL) the stream uses BT.601, otherwise BT.709. The
        // same flag drives the packer, libswscale and the colour tags.
        mMatrix601 = inInfo.mHeight < 720;
        // An empty encoder name counts as no encoder.
        const AVCodec* encoder =
            mFormat.mEncoder[0] != '\0' ? avcodec_find_encoder_by_name(mFormat.mEncoder) : nullptr;
        if (!encoder)
        {
            outError = Quoted(mPath) + ": no encoder for codec " + Quoted(mChoice.mCodec);
            return false;
        }
        const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(mFormat.mPixelFormat);
        // The size must divide by the chroma subsampling. For yuv420p both shifts are 1, so
        // 1921x1080 fails with "needs an even width". For 4:4:4 formats the divisor is 1 and any
        // size passes.
        if (inInfo.mWidth % (1u << layout->log2_chroma_w) != 0 ||
            inInfo.mHeight % (1u << layout->log2_chroma_h) != 0)
        {
            outError = Quoted(mPath) + ": " + mChoice.mCodec + " in " + layout->name +
                       " needs an even " +
                       (inInfo.mWidth % (1u << layout->log2_chroma_w) != 0 ? "width" : "height") +
                       " (the output is " + std::to_string(inInfo.mWidth) + "x" +
                       std::to_string(inInfo.mHeight) + "; --size sets it)";
            return false;
        }
        if (mFormat.mProgressiveOnly && mt::IsInterlaced(inInfo.mFieldType))
        {
            outError = Quoted(mPath) + ": " + mChoice.mCodec +
                       " codes progressive frames only and the output is interlaced (" +
                       (inInfo.mFieldType == mt::kFieldType_UpperFirst ? "upper" : "lower") +
                       " field first); --field progressive renders whole frames";
            return false;
        }
        std::error_code exists;
        // With the error_code overload, a failure to check counts as "does not exist", and
        // creating the file decides.
        if (!mOverwrite && std::filesystem::exists(mPath, exists))
        {
            outError = Quoted(mPath) + " exists; give --overwrite to replace it";
            return false;
        }
        outError = MakeParentDirectory(mPath);
        if (!outError.empty())
            return false;
        // OpenEncoder must run first: it creates mMuxer, which OpenFile writes into.
        if (!OpenEncoder(*encoder, outError) || !OpenFile(outError))
            return false;
        // Set only once the header is written, so Close never writes a trailer for a file that was
        // never started.
        mOpen = true;
        return true;
    }

    bool Accepts(mt::PixelFormat inFormat) const override
    {
        // Planar frames are taken only when the encoder's format halves chroma rows, as 4:2:0
        // does. 4:2:2 and 4:4:4 encoders refuse them.
        return inFormat.IsRaster() &&
               (!inFormat.IsPlanar() ||
                av_pix_fmt_desc_get(mFormat.mPixelFormat)->log2_chroma_h == 1);
    }

    EncodedFrame Encode(std::int64_t inIndex, const FrameRef& inFrame) override
    {
        EncodedFrame encoded;
        encoded.mIndex = inIndex;
        const std::string frame = "frame " + std::to_string(inIndex);
        const QRT::ParamRect bounds = inFrame->GetBounds();
        if (static_cast<std::uint32_t>(bounds.Width()) != mInfo.mWidth ||
            static_cast<std::uint32_t>(bounds.Height()) != mInfo.mHeight)
        {
            encoded.mError = frame + " is " + std::to_string(bounds.Width()) + "x" +
                             std::to_string(bounds.Height()) + ", the stream " +
                             std::to_string(mInfo.mWidth) + "x" + std::to_string(mInfo.mHeight);
            return encoded;
        }
        if (!Accepts(inFrame->GetPixelFormat()))
        {
            encoded.mError = frame + " is " +
                             std::string(mt::GetPixelFormatName(inFrame->GetPixelFormat())) +
                             ", which the encoder cannot take";
            return encoded;
        }
        AVFrame* picture = av_frame_alloc();
        // From here the EncodedFrame owns the picture, so every early return below frees it
        // through the deleter.
        encoded.mPicture.reset(picture, [](AVFrame* inPicture) { av_frame_free(&inPicture); });
        if (picture)
        {
            picture->width = static_cast<int>(mInfo.mWidth);
            picture->height = static_cast<int>(mInfo.mHeight);
            picture->format = mFormat.mPixelFormat;
        }
        // Alignment 0 lets libav choose the buffer alignment for the CPU.
        if (!picture || av_frame_get_buffer(picture, 0) < 0)
        {
            encoded.mPicture.reset();
            encoded.mError = frame + ": out of memory for the encoder's picture";
            return encoded;
        }
        const std::string problem = Convert(inFrame, *picture);
        if (!problem.empty())
        {
            // Dropping the picture makes Commit refuse this frame rather than encode a
            // half-converted one.
            encoded.mPicture.reset();
            encoded.mError = frame + ": " + problem;
        }
        return encoded;
    }

    bool Commit(EncodedFrame& ioFrame, std::string& outError) override
    {
        AVFrame* picture = ioFrame.mPicture.get();
        if (!mOpen || !picture)
        {
            outError = "frame " + std::to_string(ioFrame.mIndex) + ": nothing to encode into " +
                       Quoted(mPath);
            return false;
        }
        // The time base is one frame, so pts counts frames from the start of the render. With a
        // first frame of 86400, frame 86401 gets pts 1.
        picture->pts = ioFrame.mIndex - mInfo.mFirstFrame;
        // Some encoders (ProRes) code the colour description of each frame.
        picture->sample_aspect_ratio = mCodec->sample_aspect_ratio;
        picture->color_range = mCodec->color_range;
        picture->colorspace = mCodec->colorspace;
        picture->color_primaries = mCodec->color_primaries;
        picture->color_trc = mCodec->color_trc;
        const bool interlaced = mt::IsInterlaced(mInfo.mFieldType);
        const bool upperFirst = mInfo.mFieldType == mt::kFieldType_UpperFirst;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
        // Newer libavutil marks interlacing with frame flags; the #else branch sets the older
        // integer fields instead.
        if (interlaced)
            picture->flags |= AV_FRAME_FLAG_INTERLACED;
        if (upperFirst)
            picture->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
        picture->interlaced_frame = interlaced ? 1 : 0;
        picture->top_field_first = upperFirst ? 1 : 0;
#endif
        // Cleared right before sending, so any logged message belongs to this call.
        sLastLibavError.clear();
        const int sent = avcodec_send_frame(mCodec, picture);
        // avcodec_send_frame takes its own reference, so this frame's buffer is released whether
        // sending worked or not.
        ioFrame.mPicture.reset();
        if (sent < 0)
        {
            outError = "encoding frame " + std::to_string(ioFrame.mIndex) + " into " +
                       Quoted(mPath) + ": " + AvErrorText(sent);
            return false;
        }
        // There may be no packets yet, because encoders hold frames back for reordering and
        // lookahead.
        return WritePackets(outError);
    }

    void Discard(EncodedFrame& ioFrame) override
    {
        ioFrame.mPicture.reset();
    }

    bool Finish(std::string& outError) override
    {
        return Close(outError);
    }

    // The committed frames are in the encoder or in the file already: the
    // file is finished as at the end of a whole render.
    bool FinishCancelled(std::string& outError) override
    {
        return Close(outError);
    }

    std::string Describe() const override
    {
        return Quoted(mPath);
    }

private:
    bool OpenEncoder(const AVCodec& inEncoder, std::string& outError)
    {
        mCodec = avcodec_alloc_context3(&inEncoder);
        mPacket = av_packet_alloc();
        if (!mCodec || !mPacket)
        {
            outError = Quoted(mPath) + ": out of memory for the encoder";
            return false;
        }
        // Starts as 0/1 in case GetFrameRateRatio leaves them unchanged.
        std::int64_t numerator = 0;
        std::int64_t denominator = 1;
        GetFrameRateRatio(mInfo.mFrameRate, numerator, denominator);
        mCodec->width = static_cast<int>(mInfo.mWidth);
        mCodec->height = static_cast<int>(mInfo.mHeight);
        mCodec->pix_fmt = mFormat.mPixelFormat;
        mCodec->framerate = AVRational{static_cast<int>(numerator), static_cast<int>(denominator)};
        // The time base is the inverse of the frame rate, one tick per frame. 30000/1001 fps gives
        // a time base of 1001/30000.
        mCodec->time_base = av_inv_q(mCodec->framerate);
        mCodec->sample_aspect_ratio =
            AVRational{static_cast<int>(mInfo.mPixelAspectRatio.GetNumerator()),
                       static_cast<int>(mInfo.mPixelAspectRatio.GetDenominator())};
        mCodec->field_order = FieldOrderOf(mInfo.mFieldType);
        // MPEG range is video (limited) range, matching what the packer and libswscale produce.
        mCodec->color_range = AVCOL_RANGE_MPEG;
        mCodec->colorspace = mMatrix601 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
        mCodec->color_primaries = mMatrix601 ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT709;
        mCodec->color_trc = mMatrix601 ? AVCOL_TRC_SMPTE170M : AVCOL_TRC_BT709;
        // A thread count of 0 lets libavcodec pick the thread count itself.
        mCodec->thread_count = 0;
        // Interlaced DCT and motion estimation are turned on only for encoders whose format says
        // they code fields.
        if (mt::IsInterlaced(mInfo.mFieldType) && mFormat.mCodesFields)
            mCodec->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        AVDictionary* options = nullptr;
        if (!mFormat.mProfile.empty())
            av_dict_set(&options, "profile", mFormat.mProfile.c_str(), 0);
        if (mChoice.mCrf)
            av_dict_set(&options, "crf", std::to_string(*mChoice.mCrf).c_str(), 0);
        // FFV1 version 3 codes slices in parallel and checks each one.
        if (inEncoder.id == AV_CODEC_ID_FFV1)
        {
            av_dict_set(&options, "level", "3", 0);
            av_dict_set(&options, "slicecrc", "1", 0);
        }
        // The muxer is created here, before avcodec_open2, because its global-header flag must be
        // set on the codec before the codec opens.
        if (avformat_alloc_output_context2(&mMuxer, nullptr, mFormat.mMuxer, mPath.c_str()) < 0 ||
            !(mStream = avformat_new_stream(mMuxer, nullptr)))
        {
            av_dict_free(&options);
            outError = Quoted(mPath) + ": cannot set up the " + mFormat.mMuxer + " muxer";
            return false;
        }
        if (mMuxer->oformat->flags & AVFMT_GLOBALHEADER)
            mCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // avcodec_open2 removes the options it used; the rest are freed right after.
        const int opened = avcodec_open2(mCodec, &inEncoder, &options);
        av_dict_free(&options);
        if (opened < 0)
        {
            outError = Quoted(mPath) + ": the " + inEncoder.name + " encoder refuses a " +
                       std::to_string(mInfo.mWidth) + "x" + std::to_string(mInfo.mHeight) +
                       " stream (" + AvErrorText(opened) + ")";
            return false;
        }
        // The parameters are copied after opening so they include the extradata the encoder
        // produced, such as global headers.
        avcodec_parameters_from_context(mStream->codecpar, mCodec);
        mStream->time_base = mCodec->time_base;
        mStream->avg_frame_rate = mCodec->framerate;
        mStream->r_frame_rate = mCodec->framerate;
        mStream->sample_aspect_ratio = mCodec->sample_aspect_ratio;
        return true;
    }

    bool OpenFile(std::string& outError)
    {
        const int created = avio_open(&mMuxer->pb, mPath.c_str(), AVIO_FLAG_WRITE);
        if (created < 0)
        {
            outError = "cannot create " + Quoted(mPath) + ": " + AvErrorText(created);
            return false;
        }
        AVDictionary* options = nullptr;
        // Every muxer except Matroska gets +faststart, which moves the MP4/QuickTime index to the
        // front when the trailer is written.
        if (std::string_view(mFormat.mMuxer) != "matroska")
            av_dict_set(&options, "movflags", "+faststart", 0);
        const int written = avformat_write_header(mMuxer, &options);
        av_dict_free(&options);
        if (written < 0)
        {
            outError = "writing " + Quoted(mPath) + ": " + AvErrorText(written);
            // A file whose header could not be written is closed and removed.
            avio_closep(&mMuxer->pb);
            std::error_code ignored;
            std::filesystem::remove(mPath, ignored);
            return false;
        }
        return true;
    }

    // Writes every packet the encoder has ready.
    bool WritePackets(std::string& outError)
    {
        for (;;)
        {
            const int received = avcodec_receive_packet(mCodec, mPacket);
            // EAGAIN means the encoder needs more input. EOF comes only after the flush in Close
            // has drained everything.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
            {
                outError = "encoding into " + Quoted(mPath) + ": " + AvErrorText(received);
                return false;
            }
            // avformat_write_header may have replaced the stream's time base, so packet times are
            // rescaled from the codec's.
            av_packet_rescale_ts(mPacket, mCodec->time_base, mStream->time_base);
            mPacket->stream_index = mStream->index;
            const int written = av_interleaved_write_frame(mMuxer, mPacket);
            if (written < 0)
            {
                outError = "writing " + Quoted(mPath) + ": " + AvErrorText(written);
                return false;
            }
        }
    }

    // Flushes the encoder, writes the trailer and closes the file; the
    // trailer is written even after a failed packet, so the file plays.
    bool Close(std::string& outError)
    {
        if (!mOpen)
            return true;
        // Cleared first so a second call, for example from the destructor after Finish, returns at
        // once.
        mOpen = false;
        const int flushed = avcodec_send_frame(mCodec, nullptr);
        // If the flush fails, its error is recorded, but the trailer below is still attempted.
        bool closed = flushed >= 0 ? WritePackets(outError) : false;
        if (flushed < 0)
            outError = "encoding into " + Quoted(mPath) + ": " + AvErrorText(flushed);
        const int trailer = av_write_trailer(mMuxer);
        // Only the first failure is reported: later errors overwrite outError only while closed is
        // still true.
        if (closed && trailer < 0)
        {
            outError = "writing " + Quoted(mPath) + ": " + AvErrorText(trailer);
            closed = false;
        }
        const int result = avio_closep(&mMuxer->pb);
        if (closed && result < 0)
        {
            outError = "writing " + Quoted(mPath) + ": " + AvErrorText(result);
            closed = false;
        }
        // A file whose end could not be written (a full disk) does not play:
        // it is not left to look like a finished one.
        if (trailer < 0 || result < 0)
        {
            std::error_code ignored;
            std::filesystem::remove(mPath, ignored);
        }
        return closed;
    }

    // Converts inFrame into outPicture; empty on success, else the problem.
    std::string Convert(const FrameRef& inFrame, AVFrame& outPicture)
    {
        const mt::PixelFormat format = inFrame->GetPixelFormat();
        const int width = static_cast<int>(mInfo.mWidth);
        const int height = static_cast<int>(mInfo.mHeight);
        // 8-bit 4:2:0 planar frames are copied straight into a yuv420p picture. Any other target
        // format is widened by libswscale.
        if (format == mt::kPixelFormat_YUV_420_8u_Planar)
        {
            const std::uint8_t* planes[4] = {};
            int strides[4] = {};
            for (std::uint32_t plane = 0; plane < 3; ++plane)
            {
                planes[plane] =
                    static_cast<const std::uint8_t*>(inFrame->GetPlaneBaseAddress(plane));
                strides[plane] = inFrame->GetPlaneRowBytes(plane);
            }
            if (mFormat.mPixelFormat == AV_PIX_FMT_YUV420P)
                av_image_copy(outPicture.data, outPicture.linesize, planes, strides,
                              AV_PIX_FMT_YUV420P, width, height);
            else
                Scale(planes, strides, AV_PIX_FMT_YUV420P, false, outPicture);
            return {};
        }
        // Deeper frames of an 8-bit render (a composited frame, made in float)
        // take the Y4M writer's road through 8-bit Y'CbCr.
        const bool deep = mDeep && format.GetSampleKind() != mt::kPixelSampleKind_8u;
        // Staging format: BGRA 16-bit for deep frames of a deep render, 8-bit BGRA kept as it is,
        // and everything else copied into 8-bit VUYA. For example, a float frame in an 8-bit
        // render becomes VUYA_4444_8u.
        const mt::PixelFormat staging = deep ? mt::kPixelFormat_BGRA_4444_16u
                                        : format == mt::kPixelFormat_BGRA_4444_8u
                                            ? format
                                            : mt::kPixelFormat_VUYA_4444_8u;
        FrameRef source = inFrame;
        if (format != staging)
        {
            source = VF::CreateVideoFrame(staging, mInfo.mWidth, mInfo.mHeight,
                                          inFrame->GetPixelAspectRatio(), false, false);
            // A frame that could not be created is reported as out of frame memory.
            const QRT::Result result =
                source ? VF::VideoFrameManipulators::CopyFrame(inFrame, source, mInfo.mQuality)
                       : VF::kResult_OutOfFrameMemory;
            if (QRT::Failed(result))
                return "cannot convert from " + std::string(mt::GetPixelFormatName(format)) +
                       " (status " + std::to_string(static_cast<std::uint32_t>(result)) + ")";
        }
        const std::uint8_t* pixels = static_cast<const std::uint8_t*>(source->GetBaseAddress());
        const int rowBytes = source->GetRowBytes();
        if (deep)
        {
            const std::uint8_t* planes[4] = {pixels};
            const int strides[4] = {rowBytes};
            // The 16-bit RGB path goes through libswscale, with full-range RGB converted by the
            // stream's matrix.
            Scale(planes, strides, AV_PIX_FMT_BGRA64LE, true, outPicture);
            return {};
        }
        const bool vuya = staging == mt::kPixelFormat_VUYA_4444_8u;
        // For yuv420p and yuv444p the packer writes straight into the picture. For other formats
        // (4:2:2, 10-bit) it writes 8-bit 4:4:4 planes that libswscale then converts.
        const bool direct = mFormat.mPixelFormat == AV_PIX_FMT_YUV420P ||
                            mFormat.mPixelFormat == AV_PIX_FMT_YUV444P;
        // Planes 4:4:4 in a buffer of this thread's when libswscale goes on from them.
        thread_local std::vector<std::uint8_t> sPlanes;
        std::uint8_t* planes[4] = {outPicture.data[0], outPicture.data[1], outPicture.data[2]};
        int strides[4] = {outPicture.linesize[0], outPicture.linesize[1], outPicture.linesize[2]};
        if (!direct)
        {
            const std::size_t size = std::size_t(width) * std::size_t(height);
            // Three full-size planes, grown once and reused by later frames on this thread. At
            // 1920x1080 that is 6,220,800 bytes.
            sPlanes.resize(3 * size);
            for (int plane = 0; plane < 3; ++plane)
            {
                planes[plane] = sPlanes.data() + std::size_t(plane) * size;
                strides[plane] = width;
            }
        }
        // The formats and sizes are checked above, so the packing cannot fail.
        IR_PackYUVPlanes(pixels, rowBytes,
                         vuya ? kIR_PixelFormat_VUYA_4444_8u : kIR_PixelFormat_BGRA_8u, mMatrix601,
                         planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                         mFormat.mPixelFormat == AV_PIX_FMT_YUV420P, width, height);
        if (direct)
            return {};
        const std::uint8_t* packed[4] = {planes[0], planes[1], planes[2]};
        Scale(packed, strides, AV_PIX_FMT_YUV444P, false, outPicture);
        // libswscale leaves the alpha plane of YUVA444P10LE empty from 4:4:4 input, so alpha is
        // widened from 8 to 10 bits with rounding. 255 gives 1023 and 128 gives 514.
        if (mFormat.mPixelFormat == AV_PIX_FMT_YUVA444P10LE)
            for (int y = 0; y < height; ++y)
            {
                const std::uint8_t* row = pixels + std::ptrdiff_t(y) * rowBytes;
                auto* alpha = reinterpret_cast<std::uint16_t*>(outPicture.data[3] +
                                                               y * outPicture.linesize[3]);
                // Alpha is the fourth byte of BGRA and of VUYA pixels alike.
                for (int x = 0; x < width; ++x)
                    alpha[x] = static_cast<std::uint16_t>((row[4 * x + 3] * 1023 + 127) / 255);
            }
        return {};
    }

    // libswscale from inFormat to the encoder's format, same size: RGB
    // sources (inRgb) through the stream's matrix into video range, Y'CbCr
    // ones only resampled and widened. Scalers are not shared between
    // threads; each call takes one from the spares.
    void Scale(const std::uint8_t* const inPlanes[4], const int inStrides[4],
               AVPixelFormat inFormat, bool inRgb, AVFrame& outPicture)
    {
        // Takes a spare scaler if there is one. sws_getCachedContext reuses it when its settings
        // match, and otherwise frees it and makes a new one (or allocates from null).
        SwsContext* scaler = nullptr;
        {
            std::lock_guard lock(mScalerMutex);
            if (!mScalers.empty())
            {
                scaler = mScalers.back();
                mScalers.pop_back();
            }
        }
        const int width = static_cast<int>(mInfo.mWidth);
        const int height = static_cast<int>(mInfo.mHeight);
        scaler = sws_getCachedContext(scaler, width, height, inFormat, width, height,
                                      mFormat.mPixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                      nullptr, nullptr);
        const int* matrix = sws_getCoefficients(mMatrix601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
        // Source range is full for RGB and video for Y'CbCr, and the target is video range.
        // Brightness 0 with contrast and saturation 1<<16 (16.16 fixed point) are neutral.
        sws_setColorspaceDetails(scaler, matrix, inRgb ? 1 : 0, matrix, 0, 0, 1 << 16, 1 << 16);
        sws_scale(scaler, inPlanes, inStrides, 0, height, outPicture.data, outPicture.linesize);
        // The lock covers only the pool, so conversions on several threads run at the same time.
        std::lock_guard lock(mScalerMutex);
        mScalers.push_back(scaler);
    }

    const std::string mPath;
    const EncoderChoice mChoice;
    const EncoderFormat mFormat;
    const bool mDeep;
    const bool mOverwrite;
    // Set by Begin, read by every operation after it.
    StreamInfo mInfo;
    // True below 720 rows; chooses BT.601 over BT.709 everywhere.
    bool mMatrix601 = false;
    // Used by Begin, Commit and Close only (one thread at a time).
    AVFormatContext* mMuxer = nullptr;
    AVCodecContext* mCodec = nullptr;
    AVStream* mStream = nullptr;
    AVPacket* mPacket = nullptr;
    // True from a written header until Close.
    bool mOpen = false;
    // Guards mScalers, the scalers not in use.
    std::mutex mScalerMutex;
    std::vector<SwsContext*> mScalers;
};

} // namespace

} // namespace vrender

// An unmangled C entry point that returns one static table. The table says whether a muxer can
// hold a codec (avformat_query_codec answers 1), whether an encoder name exists, and creates a
// heap-allocated writer from copies of the pointed-to arguments.
extern "C" const vrender::EncoderEntries* vrender_encoder_entries()
{
    static const vrender::EncoderEntries sEntries = {
        [](const char* inMuxer, int inCodec)
        {
            const AVOutputFormat* format = av_guess_format(inMuxer, nullptr, nullptr);
            return format && avformat_query_codec(format, static_cast<AVCodecID>(inCodec),
                                                  FF_COMPLIANCE_NORMAL) == 1;
        },
        [](const char* inEncoder) { return avcodec_find_encoder_by_name(inEncoder) != nullptr; },
        [](const std::string* inPath, const vrender::EncoderChoice* inChoice,
           const vrender::EncoderFormat* inFormat, bool inDeep,
           bool inOverwrite) -> vrender::FrameWriter*
        { return new vrender::EncodedWriter(*inPath, *inChoice, *inFormat, inDeep, inOverwrite); },
    };
    return &sEntries;
}
