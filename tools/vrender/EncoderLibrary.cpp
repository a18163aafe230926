/*
 * Loads the encoder companion library's entry table once and builds encoded-output writers from
 * it. GetEncoderEntries resolves the exported entry function on its first call and keeps both the
 * table and the loader's error in a function-local static, so every later call gives the same
 * answer. CreateEncodedWriter always returns a wrapper: around the library's writer when the
 * library loaded, or around no writer, in which case Begin reports why. The wrapper holds an
 * UnfinishedOutput from a successful Begin until Finish or FinishCancelled, and passes every other
 * call straight through.
 */
#include "EncoderLibrary.h"

#include "EncodedWriter.h"
#include "Interrupt.h"
#include "mvxcore/utility/CompanionLibrary.h"

#include <optional>

namespace vrender
{
namespace
{

// The library's writer, counted as an unfinished output (Interrupt.h) from
// Begin until it is closed, so that a cancel waits for its file's trailer.
// Without the library, Begin fails with the loader's message.
class UnfinishedCountingWriter final : public FrameWriter
{
public:
    // inWriter may be null; inError is then the message Begin answers with.
    UnfinishedCountingWriter(std::unique_ptr<FrameWriter> inWriter, std::string inError)
        : mWriter(std::move(inWriter))
        , mError(std::move(inError))
    {
    }
    ~UnfinishedCountingWriter() override
    {
        // The writer closes its file as it goes, before the count drops.
        mWriter.reset();
    }

    bool Begin(const StreamInfo& inInfo, std::string& outError) override
    {
        if (!mWriter)
        {
            outError = mError;
            return false;
        }
        // Counted before the inner Begin so that a cancel during it already waits, and reset again
        // when that Begin fails, since no file is then left to finish.
        mUnfinished.emplace();
        if (mWriter->Begin(inInfo, outError))
            return true;
        mUnfinished.reset();
        return false;
    }
    bool Accepts(mvxmediatypes::PixelFormat inFormat) const override
    {
        return mWriter && mWriter->Accepts(inFormat);
    }
    EncodedFrame Encode(std::int64_t inIndex,
                        const QRT::InterfaceRef<MF::IVideoFrame>& inFrame) override
    {
        return mWriter->Encode(inIndex, inFrame);
    }
    bool Commit(EncodedFrame& ioFrame, std::string& outError) override
    {
        return mWriter->Commit(ioFrame, outError);
    }
    void Discard(EncodedFrame& ioFrame) override { mWriter->Discard(ioFrame); }
    bool Finish(std::string& outError) override
    {
        // The count drops whatever Finish answers, so a failed finish does not hold a cancel back.
        const bool finished = mWriter->Finish(outError);
        mUnfinished.reset();
        return finished;
    }
    bool FinishCancelled(std::string& outError) override
    {
        const bool finished = mWriter->FinishCancelled(outError);
        mUnfinished.reset();
        return finished;
    }
    std::string Describe() const override { return mWriter ? mWriter->Describe() : ""; }

private:
    // Declared before mWriter, so it is destroyed after it: a writer dropped without Finish still
    // counts as unfinished until its file is closed.
    std::optional<UnfinishedOutput> mUnfinished;
    std::unique_ptr<FrameWriter> mWriter;
    const std::string mError;
};

} // namespace

const EncoderEntries* GetEncoderEntries(std::string& outError)
{
    struct Loaded
    {
        const EncoderEntries* mEntries = nullptr;
        std::string mError;
    };
    // The lambda runs once, under C++'s thread-safe static initialisation; a failed load is kept
    // too, so the library is never tried a second time.
    static const Loaded sLoaded = []
    {
        Loaded loaded;
        // The exported symbol is the extern "C" vrender_encoder_entries function; its address is
        // cast back to that signature and called for the table.
        const auto entries =
            reinterpret_cast<const EncoderEntries* (*)()>(mvxcore::utility::FindCompanionSymbol(
                kEncoderLibrary, kEncoderEntriesName, loaded.mError));
        if (entries)
            loaded.mEntries = entries();
        return loaded;
    }();
    if (!sLoaded.mEntries)
        outError = sLoaded.mError;
    return sLoaded.mEntries;
}

std::unique_ptr<FrameWriter> CreateEncodedWriter(std::string inPath, EncoderChoice inChoice,
                                                 Y4MChroma inChroma, bool inDeep, bool inOverwrite)
{
    std::string error;
    const EncoderEntries* entries = GetEncoderEntries(error);
    std::unique_ptr<FrameWriter> writer;
    if (entries)
    {
        const EncoderFormat format = GetEncoderFormat(inPath, inChoice, inChroma, inDeep);
        // Ownership of the raw pointer passes to writer here.
        writer.reset(entries->mCreateWriter(&inPath, &inChoice, &format, inDeep, inOverwrite));
    }
    // The message is built even when the library loaded; the wrapper only uses it when its writer
    // is null.
    return std::make_unique<UnfinishedCountingWriter>(
        std::move(writer), "-o '" + inPath + "': encoded output is not available: " + error);
}

} // namespace vrender
