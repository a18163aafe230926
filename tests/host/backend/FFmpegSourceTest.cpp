// The FFmpeg video source over files the ffmpeg command makes in the test's
// set-up: every frame, read in order and at random, must equal ffmpeg's own
// decode of that frame; the stream's properties reach the source; files it
// cannot read fail with messages naming them.

#include "BE/IYUV420Conversion.h"
#include "BE/MediaStatus.h"
#include "BackendTestSupport.h"
#include "FFmpegFrameReader.h"
#include "IR/PlaneHalve.h"
#include "VF/VideoFrameManipulators.h"

// These libavutil headers declare C functions, so the block gives them C linkage.
extern "C"
{
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace
{

using BE::detail::FFmpegFrameReader;
using betest::TickTime;
using mvxmediatypes::FieldType;
using mvxmediatypes::FrameRate;

// Describes one generated file and what the source must report about it. mFile is a name inside
// the suite's temporary directory.
struct MediaCase
{
    const char* mFile;
    // ffmpeg's lavfi input and the arguments that make the file from it.
    const char* mEncode;
    FieldType mFieldType;
    FrameRate mFrameRate;
    bool mAlpha;
};

constexpr FieldType kP = mvxmediatypes::kFieldType_Progressive;
constexpr FieldType kUF = mvxmediatypes::kFieldType_UpperFirst;
constexpr FieldType kLF = mvxmediatypes::kFieldType_LowerFirst;
const FrameRate k25 = mvxmediatypes::kFrameRate_Video25;
const FrameRate k2997 = mvxmediatypes::kFrameRate_Video2997;

// The tests pick cases by position: 0 is the H.264 file, 1 the ProRes 4444 with alpha, and 4 and 5
// are used by the conversion test. Each mEncode follows "-f lavfi -i " and precedes the output
// path, so its first word is the lavfi graph and the rest are encoder options. The ProRes graph is
// quoted because Run passes the line through the shell, where ';' would split the command.
const MediaCase kCases[] = {
    {"h264_open_gop.mp4",
     "testsrc2=s=96x64:r=25:d=1.6 -c:v libx264 -pix_fmt yuv420p -bf 3 "
     "-x264-params open-gop=1:keyint=12:min-keyint=12:scenecut=0",
     kP, k25, false},
    {"prores4444.mov",
     "\"testsrc2=s=96x64:r=25:d=0.8[c];testsrc=s=96x64:r=25:d=0.8,format=gray[a];"
     "[c][a]alphamerge,format=yuva444p10le[out0]\" -c:v prores_ks -profile:v 4",
     kP, k25, true},
    {"qtrle_alpha.mov", "testsrc2=s=96x64:r=25:d=0.4,format=argb -c:v qtrle", kP, k25, true},
    {"png_alpha.mov", "testsrc2=s=96x64:r=25:d=0.4,format=rgba -c:v png", kP, k25, true},
    {"ffv1_10bit.mkv", "testsrc2=s=96x64:r=25:d=0.8 -c:v ffv1 -level 3 -pix_fmt yuv420p10le", kP,
     k25, false},
    {"mpeg2_upper_first.mpg",
     "testsrc2=s=96x64:r=25:d=1.2 -c:v mpeg2video -flags +ildct+ilme -top 1 -bf 2 -g 12", kUF, k25,
     false},
    {"mpeg2_lower_first.mov",
     "testsrc2=s=96x64:r=25:d=1.2 -c:v mpeg2video -flags +ildct+ilme -top 0 -field_order bb "
     "-bf 2 -g 12",
     kLF, k25, false},
    {"ntsc_offset.ts",
     "testsrc2=s=96x64:r=30000/1001:d=1.5 -c:v libx264 -pix_fmt yuv420p -bf 2 -g 15 "
     "-output_ts_offset 10",
     kP, k2997, false},
};

// The decoded planes of a picture, rows packed.
std::string Pack(const AVFrame& inFrame)
{
    const auto format = static_cast<AVPixelFormat>(inFrame.format);
    // An alignment of 1 packs rows with no padding, which is the layout ffmpeg's rawvideo output
    // has. This lets a packed frame be compared byte for byte with the reference.
    std::string bytes(static_cast<std::size_t>(
                          av_image_get_buffer_size(format, inFrame.width, inFrame.height, 1)),
                      '\0');
    // Copies each plane row by row from the frame's linesize-strided data, dropping the padding at
    // the end of each row.
    av_image_copy_to_buffer(reinterpret_cast<std::uint8_t*>(bytes.data()),
                            static_cast<int>(bytes.size()), inFrame.data, inFrame.linesize, format,
                            inFrame.width, inFrame.height, 1);
    return bytes;
}

class FFmpegSourceTest : public ::testing::Test
{
protected:
    // Runs ffmpeg through the shell and overwrites its outputs. Its messages go to ffmpeg.log in
    // the suite directory, so sDirectory must already exist. The result is true only for exit
    // status 0.
    static bool Run(const std::string& inArguments)
    {
        const std::string log = sDirectory->File("ffmpeg.log");
        return std::system(
                   ("ffmpeg -nostdin -v error -y " + inArguments + " >" + log + " 2>&1").c_str()) ==
               0;
    }

    // Opens the reader directly, not through OpenVideoSource, to reach its info, seek count and
    // seek points. On failure it records a non-fatal failure with the message and returns null.
    static std::unique_ptr<FFmpegFrameReader> OpenReader(const std::string& inFile)
    {
        QRT::Result status = QRT::kResult_Success;
        std::string message;
        auto reader = FFmpegFrameReader::Open(Path(inFile), status, message);
        EXPECT_TRUE(reader) << message;
        return reader;
    }

    // ffmpeg's own decode of inFile, in its decoder's pixel format: frame n
    // is sReference[inFile][n].
    static void Decode(const std::string& inFile)
    {
        const auto reader = OpenReader(inFile);
        ASSERT_TRUE(reader);
        const auto& info = reader->GetInfo();
        const std::string raw = Path(inFile) + ".raw";
        // Asks for the reader's own pixel format, so the reference has the layout Pack produces
        // from the reader's frames. Passthrough keeps ffmpeg from dropping or duplicating frames,
        // so frame n of the raw file is the stream's nth decoded frame.
        ASSERT_TRUE(Run("-i " + Path(inFile) + " -fps_mode passthrough -f rawvideo -pix_fmt " +
                        av_get_pix_fmt_name(info.mPixelFormat) + " " + raw));
        const std::string bytes = betest::ReadBytes(raw);
        const auto frameBytes = static_cast<std::size_t>(
            av_image_get_buffer_size(info.mPixelFormat, info.mWidth, info.mHeight, 1));
        // Splits the raw file into whole frames and ignores a short tail. For 96x64 yuv420p, each
        // frame is 6144 + 2 * 1536 = 9216 bytes.
        for (std::size_t offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes)
            sReference[inFile].push_back(bytes.substr(offset, frameBytes));
    }

    static void SetUpTestSuite()
    {
        // The directory must exist before the first Run, because Run writes its log there.
        sDirectory = std::make_unique<betest::TempDirectory>();
        // If ffmpeg is missing, no file is made and SetUp skips every test. A failed encode makes
        // ASSERT return from this set-up, so the later cases are never made.
        sAvailable = Run("-version");
        for (const MediaCase& media : kCases)
            if (sAvailable)
            {
                ASSERT_TRUE(
                    Run("-f lavfi -i " + std::string(media.mEncode) + " " + Path(media.mFile)))
                    << media.mFile;
                Decode(media.mFile);
            }
    }
    static void TearDownTestSuite()
    {
        // Deleting the directory removes every generated file, raw decode and log with it.
        sDirectory.reset();
        sReference.clear();
    }

    void SetUp() override
    {
        if (!sAvailable)
            GTEST_SKIP() << "the ffmpeg command is missing";
    }

    static std::string Path(const std::string& inFile) { return sDirectory->File(inFile); }

    // Reads frame inIndex and compares it with ffmpeg's.
    static void ExpectFrame(FFmpegFrameReader& inReader, const std::string& inFile,
                            std::int64_t inIndex)
    {
        QRT::Result status = QRT::kResult_Success;
        std::string message;
        const BE::detail::SharedFrame frame = inReader.ReadFrame(inIndex, status, message);
        ASSERT_TRUE(frame) << message;
        // at() throws std::out_of_range for an index past ffmpeg's frame count.
        EXPECT_TRUE(Pack(*frame) == sReference[inFile].at(static_cast<std::size_t>(inIndex)))
            << inFile << " frame " << inIndex;
    }

    static inline std::unique_ptr<betest::TempDirectory> sDirectory;
    static inline bool sAvailable = false;
    static inline std::map<std::string, std::vector<std::string>> sReference;
};

TEST_F(FFmpegSourceTest, DescribesTheStream)
{
    for (const MediaCase& media : kCases)
    {
        SCOPED_TRACE(media.mFile);
        const BE::VideoSourceRef source = betest::OpenOrFail(Path(media.mFile));
        ASSERT_TRUE(source);
        // Comparing all five properties as one tuple prints all of them on any mismatch. Every
        // case is 96x64 and BT.601.
        EXPECT_EQ(std::tuple(source->GetBounds(), source->GetFrameRate(), source->GetFieldType(),
                             source->GetAlphaChannel(), source->GetColorProfile().mName),
                  std::tuple(QRT::ParamRect(0, 0, 96, 64), media.mFrameRate, media.mFieldType,
                             media.mAlpha ? mvxmediatypes::kAlphaChannel_Straight
                                          : mvxmediatypes::kAlphaChannel_None,
                             "BT.601"));
        // The frame count comes from ffmpeg's decode. For example, the H.264 case at d=1.6 and 25
        // frames a second gives 40 frames, so its duration must be FromFrame(40, 25).
        const auto frames = static_cast<std::int64_t>(sReference[media.mFile].size());
        EXPECT_GT(frames, 0);
        auto info = QRT::QueryRef<BE::Deprecated::IMediaInfo>(source);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->GetDuration(), TickTime::FromFrame(frames, media.mFrameRate));
        betest::FrameRef frame;
        // The last frame reads, and the frame one past it is refused as out of range.
        EXPECT_EQ(
            betest::ReadFrame(source, TickTime::FromFrame(frames - 1, media.mFrameRate), frame),
            QRT::kResult_Success);
        EXPECT_EQ(betest::ReadFrame(source, TickTime::FromFrame(frames, media.mFrameRate), frame),
                  BE::kResult_FrameOutOfRange);
    }
}

// Reads in order decode on without seeking; random seeks and steps back
// give ffmpeg's frames too.
TEST_F(FFmpegSourceTest, SequentialAndRandomReadsGiveFFmpegsFrames)
{
    // A fixed seed gives the same 200 indices on every run.
    std::mt19937 random(20261207);
    for (const MediaCase& media : kCases)
    {
        SCOPED_TRACE(media.mFile);
        const auto reader = OpenReader(media.mFile);
        ASSERT_TRUE(reader);
        const auto frames = sReference[media.mFile].size();
        ASSERT_EQ(reader->GetInfo().mFrameCount, static_cast<std::int64_t>(frames));
        for (std::int64_t index = 0; index < reader->GetInfo().mFrameCount; ++index)
            ExpectFrame(*reader, media.mFile, index);
        // The first read positions the decoder; the rest only decode on.
        EXPECT_EQ(reader->GetSeekCount(), 1);
        for (int seek = 0; seek < 200; ++seek)
        {
            // The modulo keeps each index in [0, frames).
            const auto index = static_cast<std::int64_t>(random() % frames);
            const std::int64_t before = reader->GetSeekCount();
            ExpectFrame(*reader, media.mFile, index);
            // After a seek, one frame back comes from the frames decoded on
            // the way from the keyframe.
            const std::int64_t seeks = reader->GetSeekCount();
            // The check runs only when this read moved the decoder and the frame is not itself a
            // seek point. Only then were earlier frames decoded on the way and can serve index - 1
            // without a new seek.
            if (seeks > before && !reader->IsSeekPoint(index))
            {
                ExpectFrame(*reader, media.mFile, index - 1);
                EXPECT_EQ(reader->GetSeekCount(), seeks) << "frame " << index - 1;
            }
        }
    }
}

TEST_F(FFmpegSourceTest, ThreadsSharingOneReaderEachGetTheFrameTheyAskedFor)
{
    // Render workers and read-ahead ask one source for frames at once; each
    // must get its own frame while the others move the decoder about.
    const MediaCase& media = kCases[0];
    const auto reader = OpenReader(media.mFile);
    ASSERT_TRUE(reader);
    const auto frames = sReference[media.mFile].size();
    std::vector<std::thread> threads;
    // Each worker is captured by value and seeds its own generator with its number, so the four
    // ask for different frame sequences at once.
    for (unsigned worker = 0; worker < 4; ++worker)
        threads.emplace_back(
            [&, worker]
            {
                std::mt19937 random(worker);
                for (int read = 0; read < 25; ++read)
                    ExpectFrame(*reader, media.mFile, static_cast<std::int64_t>(random() % frames));
            });
    // The join happens before reader goes out of scope at the end of the test.
    for (std::thread& thread : threads)
        thread.join();
}

TEST_F(FFmpegSourceTest, DeliversDecodedPlanesAndAlpha)
{
    // 8-bit 4:2:0 planes pass through unchanged.
    BE::VideoFrameRequest request;
    // The H.264 reference is yuv420p, so frames requested as 8-bit 4:2:0 planes can be compared
    // directly with ffmpeg's bytes.
    request.mPixelFormat = mvxmediatypes::kPixelFormat_YUV_420_8u_Planar;
    const MediaCase& h264 = kCases[0];
    const BE::VideoSourceRef source = betest::OpenOrFail(Path(h264.mFile));
    ASSERT_TRUE(source);
    // The order goes backwards and forwards and ends on 39, the last of 40 frames, so the reads
    // need seeks.
    for (std::int64_t index : {0, 13, 7, 39})
    {
        const betest::FrameRef frame =
            betest::ReadFrameOrFail(source, TickTime::FromFrame(index, h264.mFrameRate), request);
        ASSERT_TRUE(frame);
        std::string planes;
        for (std::uint32_t plane = 0; plane < 3; ++plane)
        {
            // In 4:2:0 the chroma planes are 48x32 for a 96x64 picture. Rows are appended without
            // their padding, to match Pack's packed layout.
            const int width = plane == 0 ? 96 : 48;
            for (int y = 0; y < (plane == 0 ? 64 : 32); ++y)
                planes.append(static_cast<const char*>(frame->GetPlaneBaseAddress(plane)) +
                                  y * frame->GetPlaneRowBytes(plane),
                              static_cast<std::size_t>(width));
        }
        EXPECT_TRUE(planes == sReference[h264.mFile][static_cast<std::size_t>(index)]) << index;
    }
    // BGRA at exactly half size is made from the 4:2:0 planes at that size;
    // other pictures are converted whole and scaled to the request.
    request.mPixelFormat = mvxmediatypes::kPixelFormat_BGRA_4444_8u;
    std::tie(request.mWidth, request.mHeight) = std::pair(48u, 32u);
    const std::string& planes = sReference[h264.mFile][13];
    const auto* luma = reinterpret_cast<const std::uint8_t*>(planes.data());
    std::vector<std::uint8_t> expected(48 * 4 * 32);
    // Y starts at 0 with rows of 96 bytes, U at 96 * 64 = 6144 with rows of 48, and V at 6144 + 48
    // * 32 = 7680. The expected BGRA comes from ffmpeg's own frame 13 through the same halving
    // routine.
    ASSERT_EQ(IR_HalveYUV420ToBGRA8(luma, 96, luma + 96 * 64, 48, luma + 96 * 64 + 48 * 32, 48,
                                    true, expected.data(), 48 * 4, 48, 32),
              kIR_NoError);
    const betest::FrameRef half =
        betest::ReadFrameOrFail(source, TickTime::FromFrame(13, h264.mFrameRate), request);
    ASSERT_TRUE(half);
    ASSERT_EQ(half->GetBounds(), QRT::ParamRect(0, 0, 48, 32));
    // H.264 carries no alpha, so the frame must say its alpha is opaque.
    EXPECT_TRUE(half->IsAlphaKnownOpaque());
    for (int y = 0; y < 32; ++y)
        EXPECT_EQ(std::memcmp(static_cast<const std::uint8_t*>(half->GetBaseAddress()) +
                                  y * half->GetRowBytes(),
                              expected.data() + y * 48 * 4, 48 * 4),
                  0)
            << "row " << y;
    // The ProRes picture is not 8-bit 4:2:0, so it takes the path that converts the whole picture
    // and then scales it. Only the requested size is checked.
    const BE::VideoSourceRef prores444 = betest::OpenOrFail(Path(kCases[1].mFile));
    ASSERT_TRUE(prores444);
    const betest::FrameRef scaled =
        betest::ReadFrameOrFail(prores444, TickTime::FromFrame(3, kCases[1].mFrameRate), request);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->GetBounds(), QRT::ParamRect(0, 0, 48, 32));

    // The 4444 file's alpha reaches the 16-bit RGB frame (12-bit samples in
    // the decoder, A after Y, Cb, Cr planes).
    const MediaCase& prores = kCases[1];
    const BE::VideoSourceRef alpha = betest::OpenOrFail(Path(prores.mFile));
    ASSERT_TRUE(alpha);
    const betest::FrameRef frame =
        betest::ReadFrameOrFail(alpha, TickTime::FromFrame(3, prores.mFrameRate));
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->GetPixelFormat(), mvxmediatypes::kPixelFormat_BGRA_4444_16u);
    const std::string& decoded = sReference[prores.mFile][3];
    // The reference is 4:4:4, so each plane holds 96 * 64 samples of 16 bits. Skipping three
    // planes reaches A.
    const auto* samples = reinterpret_cast<const std::uint16_t*>(decoded.data()) + 3 * 96 * 64;
    for (const auto& [x, y] : {std::pair{0, 0}, {40, 10}, {95, 63}, {20, 50}})
    {
        const auto* pixel = reinterpret_cast<const std::uint16_t*>(
            static_cast<const std::uint8_t*>(frame->GetBaseAddress()) + y * frame->GetRowBytes());
        // Scales 12-bit alpha to 16-bit. For example, 4095 becomes 65535, and 2048 becomes 2048 *
        // 65535 / 4095, which truncates to 32775. The product stays within int range. Index x * 4
        // + 3 is A in BGRA.
        const int expected = samples[y * 96 + x] * 65535 / 4095;
        EXPECT_NEAR(pixel[x * 4 + 3], expected, 32) << x << "," << y;
    }
}

// Sources of limited-range 8-bit 4:2:0 say that their BGRA frames are their
// planes converted by the image renderer, and they are; the others say not.
TEST_F(FFmpegSourceTest, SaysWhenItsBGRAIsItsPlanesConverted)
{
    for (const MediaCase& media : kCases)
    {
        SCOPED_TRACE(media.mFile);
        const BE::VideoSourceRef source = betest::OpenOrFail(Path(media.mFile));
        ASSERT_TRUE(source);
        const auto conversion = QRT::QueryRef<BE::IYUV420Conversion>(source);
        ASSERT_TRUE(conversion);
        bool matrix601 = false;
        // Answers whether the BGRA frames are the planes converted, and sets matrix601 through the
        // reference argument.
        const bool planes = conversion->ConvertsFromYUV420Planes(matrix601);
        // H.264 and MPEG-2 here are 4:2:0 in video range; ProRes, FFV1 and the
        // RGB codecs are not.
        const std::string file = media.mFile;
        // The ntsc case is also H.264 4:2:0, so it is matched by its file-name prefix.
        EXPECT_EQ(planes, file.starts_with("h264") || file.starts_with("mpeg2") ||
                              file.starts_with("ntsc"));
        if (!planes)
            continue;
        EXPECT_TRUE(matrix601);
        const TickTime time = TickTime::FromFrame(4, media.mFrameRate);
        BE::VideoFrameRequest request;
        request.mPixelFormat = mvxmediatypes::kPixelFormat_YUV_420_8u_Planar;
        const betest::FrameRef read = betest::ReadFrameOrFail(source, time, request);
        request.mPixelFormat = mvxmediatypes::kPixelFormat_BGRA_4444_8u;
        const betest::FrameRef own = betest::ReadFrameOrFail(source, time, request);
        ASSERT_TRUE(read && own);
        betest::FrameRef converted;
        ASSERT_EQ(VF::VideoFrameManipulators::ConvertYUV420PlanesToBGRA(read, matrix601, converted),
                  QRT::kResult_Success);
        // The source's BGRA must equal the library's conversion of the planes read at the same
        // time. SamePixels also requires the same format and bounds.
        EXPECT_TRUE(betest::SamePixels(converted, own));
    }
}

// A thread converts pictures of several formats in turn exactly as a thread
// that converts only one of them (each thread keeps its own conversion state).
TEST_F(FFmpegSourceTest, ConversionsOfOtherPicturesInBetweenChangeNothing)
{
    // Opens a fresh source on each call and reads frame 5 as 8-bit BGRA. It gives a null frame if
    // opening failed.
    const auto read = [](const MediaCase& inMedia)
    {
        const BE::VideoSourceRef source = betest::OpenOrFail(Path(inMedia.mFile));
        BE::VideoFrameRequest request;
        request.mPixelFormat = mvxmediatypes::kPixelFormat_BGRA_4444_8u;
        return source ? betest::ReadFrameOrFail(source, TickTime::FromFrame(5, inMedia.mFrameRate),
                                                request)
                      : betest::FrameRef();
    };
    // H.264, ProRes 4444, 10-bit FFV1 and interlaced MPEG-2 cover four different decoded formats.
    const MediaCase* const media[] = {&kCases[0], &kCases[1], &kCases[4], &kCases[5]};
    std::vector<betest::FrameRef> alone;
    for (const MediaCase* each : media)
        std::thread([&] { alone.push_back(read(*each)); }).join();
    // This one thread then converts all four pictures in turn, twice, and each must still match
    // its lone reference.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(media); ++i)
            EXPECT_TRUE(betest::SamePixels(read(*media[i]), alone[i]))
                << media[i]->mFile << " round " << round;
}

TEST_F(FFmpegSourceTest, RefusesWhatItCannotRead)
{
    betest::WriteBytes(Path("notes.mov"), "these are notes, not a movie\n");
    // The lavfi sine source makes a 0.2 s WAV that has only an audio stream.
    ASSERT_TRUE(Run("-f lavfi -i sine=d=0.2 " + Path("sound.wav")));
    const struct
    {
        std::string mPath;
        QRT::Result mResult;
        std::string mProblem;
    } cases[] = {
        {Path("notes.mov"), BE::kResult_MediaUnsupported, "not a media file FFmpeg reads"},
        {Path("sound.wav"), BE::kResult_MediaUnsupported, "no video stream"},
    };
    for (const auto& media : cases)
    {
        SCOPED_TRACE(media.mPath);
        const BE::OpenStatus status = betest::OpenRefused(media.mPath);
        EXPECT_EQ(status.mResult, media.mResult);
        // The message must start with the path, ": " and the problem text; anything after that is
        // not checked.
        EXPECT_EQ(status.mMessage.rfind(media.mPath + ": " + media.mProblem, 0), 0u)
            << status.mMessage;
    }
}

} // namespace
