#include "BE/MediaStatus.h"
#include "BackendTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using namespace betest;
using namespace mvxmediatypes;

// A frame colour as video-range Y'CbCr and as 8-bit BGRA by the BT.601 and BT.709 matrices.
struct Yuv
{
    int mY, mCb, mCr;
    std::array<int, 4> mBT601, mBT709;
};

const Yuv kColours[] = {{81, 90, 240, Bgra(0, 0, 254), Bgra(0, 24, 255)},
                        {145, 54, 34, Bgra(1, 255, 0), Bgra(0, 216, 0)},
                        {41, 240, 110, Bgra(255, 0, 0), Bgra(255, 15, 0)}};

const Yuv& Colour(char inName)
{
    return kColours[inName == 'R' ? 0 : inName == 'G' ? 1 : 2];
}

// A Y4M file of inWidth x inHeight with one frame per letter of inFrames (R, G
// or B), every sample of each plane set to the letter's colour.
std::string MakeY4M(const std::string& inHeader, int inWidth, int inHeight, const char* inFrames)
{
    const bool fullWidth = inHeader.find("C444") != std::string::npos;
    const bool fullHeight = fullWidth || inHeader.find("C422") != std::string::npos;
    const std::size_t chroma = std::size_t(fullWidth ? inWidth : (inWidth + 1) / 2) *
                               (fullHeight ? inHeight : (inHeight + 1) / 2);
    std::string bytes = inHeader + "\n";
    for (const char* name = inFrames; *name; ++name)
    {
        const Yuv& frame = Colour(*name);
        bytes += "FRAME\n";
        bytes.append(std::size_t(inWidth) * inHeight, char(frame.mY));
        bytes.append(chroma, char(frame.mCb));
        bytes.append(chroma, char(frame.mCr));
    }
    return bytes;
}

void ExpectNear(const std::array<int, 4>& inActual, const std::array<int, 4>& inExpected)
{
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(inActual[channel], inExpected[channel], 1) << "channel " << channel;
}

class Y4MSourceTest : public ::testing::Test
{
protected:
    BE::OpenStatus Open(const std::string& inBytes, BE::VideoSourceRef& outSource)
    {
        mPath = mDirectory.File("clip" + std::to_string(++mFiles) + ".y4m");
        WriteBytes(mPath, inBytes);
        return BE::OpenVideoSource(mPath, outSource);
    }
    BE::VideoSourceRef Write(const std::string& inBytes)
    {
        BE::VideoSourceRef source;
        Open(inBytes, source);
        return OpenOrFail(mPath);
    }

    TempDirectory mDirectory;
    std::string mPath;
    int mFiles = 0;
};

// A header, its picture size and its frames' colours.
struct Variant
{
    const char* header;
    int width, height;
    const char* frames;
    FrameRate rate;
    FieldType field;
    PixelAspectRatio par;
};

const FrameRate k25 = kFrameRate_Video25;
const FrameRate k2997 = kFrameRate_Video2997;
const FieldType kP = kFieldType_Progressive;
const FieldType kUF = kFieldType_UpperFirst;

// Without C: 4:2:0; A0:0 (unknown): square.
const Variant kVariants[] = {
    {"YUV4MPEG2 W8 H6 F25:1 Ip A1:1 C420jpeg", 8, 6, "RGB", k25, kP, {1, 1}},
    {"YUV4MPEG2 W4 H720 F25:1 C420", 4, 720, "R", k25, kP, {1, 1}},
    {"YUV4MPEG2 W4 H4 F30000:1001 It A10:11 C444 XYSCSS=444", 4, 4, "B", k2997, kUF, {10, 11}},
    {"YUV4MPEG2 W4 H4 F25:1 Ib A0:0", 4, 4, "GR", k25, kFieldType_LowerFirst, {1, 1}}};

TEST_F(Y4MSourceTest, HeadersAreDescribedAndEveryFrameReadsAsBgra)
{
    for (const Variant& v : kVariants)
    {
        SCOPED_TRACE(v.header);
        const BE::VideoSourceRef source = Write(MakeY4M(v.header, v.width, v.height, v.frames));
        ASSERT_TRUE(source);
        // Pictures from 720 rows use BT.709.
        const bool bt601 = v.height < 720;
        EXPECT_EQ(std::tuple(source->GetBounds(), source->GetColorProfile().mName,
                             source->GetFrameRate(), source->GetFieldType(),
                             source->GetPixelAspectRatio()),
                  std::tuple(QRT::ParamRect(0, 0, v.width, v.height), bt601 ? "BT.601" : "BT.709",
                             v.rate, v.field, v.par));
        // Read last to first: frames are found by index, not by reading on.
        for (int index = int(std::strlen(v.frames)) - 1; index >= 0; --index)
        {
            const FrameRef frame = ReadFrameOrFail(source, TickTime::FromFrame(index, v.rate));
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->GetFieldType(), v.field);
            const auto& expected =
                bt601 ? Colour(v.frames[index]).mBT601 : Colour(v.frames[index]).mBT709;
            ExpectNear(Pixel(frame, 0, 0), expected);
            ExpectNear(Pixel(frame, v.width - 1, v.height - 1), expected);
        }
    }
}

TEST_F(Y4MSourceTest, FramesBeyondTheFileAreOutOfRangeAndKeysFollowTheFile)
{
    const std::string bytes = MakeY4M("YUV4MPEG2 W4 H2 F25:1 C422", 4, 2, "GRB");
    const BE::VideoSourceRef source = Write(bytes);
    FrameRef frame;
    EXPECT_EQ(ReadFrame(source, Frame25(3), frame), BE::kResult_FrameOutOfRange);
    EXPECT_EQ(ReadFrame(source, Frame25(-1), frame), BE::kResult_FrameOutOfRange);
    EXPECT_FALSE(source->IsPrefetchWanted(Frame25(3)));
    EXPECT_TRUE(source->IsPrefetchWanted(Frame25(2)));
    EXPECT_EQ(QRT::QueryRef<BE::Deprecated::IMediaInfo>(source)->GetDuration(), Frame25(3));
    // YUV formats are delivered when asked for.
    const auto InFormat = [&](PixelFormat inFormat)
    { return ReadFrameOrFail(source, TickTime(), {.mPixelFormat = inFormat}); };
    EXPECT_EQ(Pixel(InFormat(kPixelFormat_VUYA_4444_8u), 3, 1), Bgra(34, 54, 145));
    EXPECT_EQ(Pixel(InFormat(kPixelFormat_YUYV_422_8u), 1, 1), Bgra(145, 54, 145, 34));
    // Keys are stable across opens; the same content in another file is other material.
    const auto key = KeyAt(source, TickTime());
    EXPECT_EQ(key, KeyAt(OpenOrFail(mPath), TickTime()));
    EXPECT_NE(key, KeyAt(source, Frame25(1)));
    EXPECT_NE(key, KeyAt(Write(bytes), TickTime()));
}

TEST_F(Y4MSourceTest, DamagedFilesAreRefusedWithTheirReason)
{
    const std::string bytes = MakeY4M("YUV4MPEG2 W4 H4 F25:1", 4, 4, "RB");
    std::string misspelt = bytes;
    misspelt.replace(misspelt.find("FRAME", 30), 5, "FRAMX");
    const QRT::Result malformed = BE::kResult_MediaMalformed;
    const std::tuple<std::string, QRT::Result, std::string> cases[] = {
        {bytes.substr(0, 36), malformed, "frame 0 is truncated: 8 of 24 bytes"},
        {bytes.substr(0, 25), malformed,
         "frame 0 at byte 22: no FRAME line (file truncated or damaged)"},
        {misspelt, malformed, "frame 1 at byte 52: expected a FRAME line"},
        {std::string(5000, '\x7f'), malformed,
         "no Y4M header line (no newline in the first 4096 bytes)"},
        {"RIFF1234\nFRAME\n", malformed, "not a Y4M file (no YUV4MPEG2 signature)"},
        {"YUV4MPEG2 W4 H4 F25:1\n", malformed, "the file holds no frames"},
        {"YUV4MPEG2 W4 H4\nFRAME\n", malformed, "the header gives no frame rate (F)"},
        {"YUV4MPEG2 W4 H4 F25:1 C420p10\n", BE::kResult_MediaUnsupported,
         "unsupported colour space 'C420p10' (8-bit 420, 422 and 444 are read)"}};
    for (const auto& [content, result, reason] : cases)
    {
        BE::VideoSourceRef source;
        const BE::OpenStatus status = Open(content, source);
        EXPECT_EQ(status.mResult, result) << reason;
        EXPECT_EQ(status.mMessage, mPath + ": " + reason);
    }
    // Nothing but a regular file is opened: a FIFO would wait for a writer.
    const std::string fifo = mDirectory.File("fifo.y4m");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> unopened[] = {
        {mDirectory.File("missing.y4m"), "No such file or directory"},
        {fifo, fifo + ": not a regular file (a FIFO)"},
        {mDirectory.File(""), "not a regular file (a directory)"}};
    for (const auto& [path, reason] : unopened)
    {
        const BE::OpenStatus status = OpenRefused(path);
        EXPECT_EQ(status.mResult, BE::kResult_MediaCannotOpen);
        EXPECT_NE(status.mMessage.find(reason), std::string::npos) << status.mMessage;
    }
}

// A file that shrinks after it was opened fails the frames it lost, with the
// reason, and still reads the others; written back, it reads whole again.
// The cuts end inside the last frame's last page (whose lost bytes a mapping
// would read as zeros) and take whole pages and frames away.
TEST_F(Y4MSourceTest, AFileThatShrinksAfterOpeningFailsTheFramesItLost)
{
    const std::string bytes = MakeY4M("YUV4MPEG2 W160 H90 F25:1", 160, 90, "RGB");
    const std::size_t frameBytes = 160 * 90 * 3 / 2 + 6;
    const std::pair<std::size_t, int> cuts[] = {
        {5, 2}, {frameBytes / 2, 2}, {frameBytes + 100, 1}, {2 * frameBytes + 3, 0}};
    for (const auto& [removed, lost] : cuts)
    {
        SCOPED_TRACE(removed);
        const BE::VideoSourceRef source = Write(bytes);
        WriteBytes(mPath, bytes.substr(0, bytes.size() - removed));
        for (int index = 0; index < 3; ++index)
        {
            SCOPED_TRACE(index);
            FrameRef frame;
            if (index < lost)
            {
                ASSERT_EQ(ReadFrame(source, Frame25(index), frame), QRT::kResult_Success);
                ExpectNear(Pixel(frame, 159, 89), Colour("RGB"[index]).mBT601);
                EXPECT_EQ(BE::GetLastReadFailure(source), "");
                continue;
            }
            EXPECT_EQ(ReadFrame(source, Frame25(index), frame), BE::kResult_MediaMalformed);
            EXPECT_EQ(BE::GetLastReadFailure(source),
                      mPath + ": frame " + std::to_string(index) +
                          " is no longer in the file (it is shorter than when it was opened)");
        }
        WriteBytes(mPath, bytes);
        ExpectNear(Pixel(ReadFrameOrFail(source, Frame25(2)), 159, 89), Colour('B').mBT601);
    }
}

// Readers on several threads while the file is cut and written back, over
// and over: a read gives a frame or fails as malformed, and never ends the
// process. (What a read gives while the file is rewritten is whatever the
// file held meanwhile, zeros included, with mapped and positional reads
// alike.)
TEST_F(Y4MSourceTest, ReadsWhileTheFileShrinksAndGrowsNeverEndTheProcess)
{
    const std::string bytes = MakeY4M("YUV4MPEG2 W640 H360 F25:1", 640, 360, "RGB");
    const BE::VideoSourceRef source = Write(bytes);
    const int fileDescriptor = open(mPath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fileDescriptor, 0);
    std::atomic<bool> reading{true};
    std::thread cutter(
        [&]
        {
            for (int round = 0; reading.load(); ++round)
            {
                EXPECT_EQ(ftruncate(fileDescriptor, off_t(bytes.size() / (2 + round % 3))), 0);
                EXPECT_EQ(pwrite(fileDescriptor, bytes.data(), bytes.size(), 0),
                          ssize_t(bytes.size()));
            }
        });
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 3; ++reader)
        readers.emplace_back(
            [&, reader]
            {
                for (int read = 0; read < 60; ++read)
                {
                    FrameRef frame;
                    const QRT::Result result =
                        ReadFrame(source, Frame25((read + reader) % 3), frame);
                    if (result != QRT::kResult_Success)
                    {
                        EXPECT_EQ(result, BE::kResult_MediaMalformed);
                    }
                }
            });
    for (std::thread& reader : readers)
        reader.join();
    reading = false;
    cutter.join();
    close(fileDescriptor);
}

TEST_F(Y4MSourceTest, ALastFrameCutShortKeepsTheCompleteFrames)
{
    const std::string bytes = MakeY4M("YUV4MPEG2 W4 H4 F25:1", 4, 4, "RGB");
    // Cut inside the last frame's samples, and inside its FRAME line.
    const std::pair<std::size_t, std::string> cuts[] = {
        {bytes.size() - 14, "frame 2 is truncated: 10 of 24 bytes"},
        {bytes.size() - 27, "frame 2 is truncated: 0 of 24 bytes"}};
    for (const auto& [size, reason] : cuts)
    {
        SCOPED_TRACE(reason);
        BE::VideoSourceRef source;
        const BE::OpenStatus status = Open(bytes.substr(0, size), source);
        ASSERT_TRUE(status.Succeeded());
        EXPECT_EQ(status.mMessage, mPath + ": " + reason);
        EXPECT_EQ(QRT::QueryRef<BE::Deprecated::IMediaInfo>(source)->GetDuration(), Frame25(3));
        for (int index = 0; index < 2; ++index)
            ExpectNear(Pixel(ReadFrameOrFail(source, Frame25(index)), 1, 1),
                       Colour("RG"[index]).mBT601);
        FrameRef frame;
        EXPECT_EQ(ReadFrame(source, Frame25(2), frame), BE::kResult_MediaMalformed);
    }
}

// 4:2:0 files offer their planes as they are: a planar request (of any size)
// gets the file's samples in the frame's planes (padded rows or not), and no
// other request is answered with a planar frame.
TEST_F(Y4MSourceTest, A420FileHandsItsPlanesOverUnconverted)
{
    for (const auto& [width, height] : {std::pair(37, 9), std::pair(128, 2)})
    {
        SCOPED_TRACE(width);
        const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
        const std::size_t frameBytes = width * height + 2 * chromaWidth * chromaHeight;
        std::string samples;
        for (std::size_t i = 0; i < 2 * frameBytes; ++i)
            samples += char(i * 7 + i / 5);
        const BE::VideoSourceRef source =
            Write("YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                  " F25:1\nFRAME\n" + samples.substr(0, frameBytes) + "FRAME\n" +
                  samples.substr(frameBytes));
        ASSERT_TRUE(source);
        const std::vector<PixelFormat> formats = source->GetPixelFormats();
        EXPECT_EQ(std::count(formats.begin(), formats.end(), kPixelFormat_YUV_420_8u_Planar), 1);
        BE::VideoFrameRequest request;
        request.mPixelFormat = kPixelFormat_YUYV_422_8u;
        EXPECT_EQ(ReadFrameOrFail(source, Frame25(1), request)->GetPixelFormat(),
                  kPixelFormat_VUYA_4444_8u);
        // Also a planar request of another size: the planes keep the file's.
        request.mPixelFormat = kPixelFormat_YUV_420_8u_Planar;
        std::tie(request.mWidth, request.mHeight) = std::pair(width / 2, height + 2);
        const FrameRef frame = ReadFrameOrFail(source, Frame25(1), request);
        ASSERT_TRUE(frame && frame->GetPixelFormat() == request.mPixelFormat);
        ASSERT_EQ(frame->GetBounds(), QRT::ParamRect(0, 0, width, height));
        ASSERT_EQ(frame->GetPlaneCount(), 3u);
        std::string read;
        for (std::uint32_t plane = 0; plane < 3; ++plane)
        {
            const auto* base = static_cast<const char*>(frame->GetPlaneBaseAddress(plane));
            for (int y = 0; y < (plane ? chromaHeight : height); ++y)
                read.append(base + y * frame->GetPlaneRowBytes(plane), plane ? chromaWidth : width);
        }
        EXPECT_TRUE(read == samples.substr(frameBytes)) << "the planes differ from the file";
    }
}

// A BGRA request at exactly half the size of a progressive 4:2:0 file is made
// from the samples at that size: with even chroma everywhere it is the 2x2
// mean of the full-size picture. Other files and sizes are scaled to the
// request as before.
TEST_F(Y4MSourceTest, AHalfSizeRequestOfA420FileIsTheMeanOfItsBlocks)
{
    const int width = 36, height = 10;
    std::string samples;
    for (int i = 0; i < width * height; ++i)
        samples += char(40 + (i * 37 + i / width * 11) % 170);
    samples.append(2 * (width / 2) * (height / 2), char(118));
    const BE::VideoSourceRef source = Write("YUV4MPEG2 W36 H10 F25:1 Ip C420\nFRAME\n" + samples);
    ASSERT_TRUE(source);
    BE::VideoFrameRequest request;
    request.mPixelFormat = kPixelFormat_BGRA_4444_8u;
    const FrameRef full = ReadFrameOrFail(source, TickTime(), request);
    std::tie(request.mWidth, request.mHeight) = std::pair(width / 2, height / 2);
    const FrameRef half = ReadFrameOrFail(source, TickTime(), request);
    ASSERT_TRUE(full && half);
    ASSERT_EQ(half->GetBounds(), QRT::ParamRect(0, 0, width / 2, height / 2));
    EXPECT_TRUE(half->IsAlphaKnownOpaque());
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
        {
            std::array<int, 4> mean{};
            for (const auto& [dx, dy] : {std::pair(0, 0), {1, 0}, {0, 1}, {1, 1}})
                for (int c = 0; c < 4; ++c)
                    mean[c] += Pixel(full, 2 * x + dx, 2 * y + dy)[c];
            for (int& channel : mean)
                channel = (channel + 2) / 4;
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            ExpectNear(Pixel(half, x, y), mean);
        }
    // A request one pixel off half, and quality below 3, still get the size asked.
    for (const auto& [w, h, quality] :
         {std::tuple(width / 2 + 1, height / 2, 4u), std::tuple(width / 2, height / 2, 2u)})
    {
        std::tie(request.mWidth, request.mHeight, request.mQuality) = std::tuple(w, h, quality);
        const FrameRef scaled = ReadFrameOrFail(source, TickTime(), request);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->GetBounds(), QRT::ParamRect(0, 0, w, h));
    }
}

} // namespace
