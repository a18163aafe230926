/*
 * Combines two prefetch handles, one for the current frame and one for the previous, into a single
 * handle. Start, cancel and wait calls go to both children. Once both children answer success, the
 * two frames are merged into one with FieldFilterSteps::MergeSplitFilmFrame at mQuality. The
 * merged frame (or none) is kept under mMutex and returned by every later query. The handle's key
 * is a hash of a fixed tag and the two child keys.
 */
#include "prefetch/PulldownPrefetcher.h"

#include "QRT/Allocated.h"
#include "QRT/Hash.h"
#include "mvxcore/debug/Contract.h"
#include "sources/FieldFilterSteps.h"

#include <mutex>

namespace ML
{
namespace
{

using FrameRef = QRT::InterfaceRef<MF::IVideoFrame>;

class PulldownPrefetcher : public QRT::Implements<IRenderableNodePrefetch>
{
public:
    PulldownPrefetcher(QRT::InterfaceRef<IRenderableNodePrefetch> inCurrent,
                       QRT::InterfaceRef<IRenderableNodePrefetch> inPrevious,
                       std::uint32_t inQuality)
        : mCurrent(std::move(inCurrent))
        , mPrevious(std::move(inPrevious))
        , mQuality(inQuality)
    {
        MVX_INPUT_CONTRACT(mCurrent && mPrevious);
    }

    QRT::Result InitiatePrefetch() override
    {
        const QRT::Result current = mCurrent->InitiatePrefetch();
        // The previous handle is started even when the current one failed, so both reads are under
        // way; a failure of the current handle is reported before one of the previous.
        const QRT::Result previous = mPrevious->InitiatePrefetch();
        return QRT::Failed(current) ? current : previous;
    }

    // Pending while either read is; then the rebuilt frame, or no frame when
    // either read gave none.
    QRT::Result GetPrefetchedFrame(FrameRef& outFrame) override
    {
        std::lock_guard lock(mMutex);
        if (!mDone)
        {
            FrameRef current, previous;
            const QRT::Result currentStatus = mCurrent->GetPrefetchedFrame(current);
            // Polling stops here, so the previous handle is not asked until the current one
            // succeeds.
            if (currentStatus != QRT::kResult_Success)
                return currentStatus;
            const QRT::Result previousStatus = mPrevious->GetPrefetchedFrame(previous);
            if (previousStatus != QRT::kResult_Success)
                return previousStatus;
            // When either child had no frame, mFrame stays empty but mDone is still set, so later
            // queries answer success with no frame and do not poll again.
            if (current && previous)
                mFrame = FieldFilterSteps::MergeSplitFilmFrame(current, previous, mQuality);
            mDone = true;
        }
        outFrame = mFrame;
        return QRT::kResult_Success;
    }

    QRT::Result CancelPrefetch() override
    {
        // The cached merge result and mDone are left as they are.
        mCurrent->CancelPrefetch();
        mPrevious->CancelPrefetch();
        return QRT::kResult_Success;
    }

    void GetPrefetchKey(QRT::Guid& outKey) const override
    {
        QRT::HashValue hash;
        QRT::MixHash::MixInString(hash, "PulldownPrefetcher");
        QRT::Guid key;
        mCurrent->GetPrefetchKey(key);
        QRT::MixHash::MixInGuid(hash, key);
        mPrevious->GetPrefetchKey(key);
        QRT::MixHash::MixInGuid(hash, key);
        outKey = QRT::HashValueToGuid(hash);
    }

    bool ContinueWaitingForPrefetch(double inElapsedSeconds) override
    {
        const bool current = mCurrent->ContinueWaitingForPrefetch(inElapsedSeconds);
        // Both children are polled every time (no short-circuit), so each one gets its own wait.
        const bool previous = mPrevious->ContinueWaitingForPrefetch(inElapsedSeconds);
        return current || previous;
    }

protected:
    ~PulldownPrefetcher() = default;

private:
    const QRT::InterfaceRef<IRenderableNodePrefetch> mCurrent;
    const QRT::InterfaceRef<IRenderableNodePrefetch> mPrevious;
    const std::uint32_t mQuality;
    std::mutex mMutex;
    bool mDone = false;
    FrameRef mFrame;
};

} // namespace

QRT::InterfaceRef<IRenderableNodePrefetch>
CreatePulldownPrefetcher(const QRT::InterfaceRef<IRenderableNodePrefetch>& inCurrent,
                         const QRT::InterfaceRef<IRenderableNodePrefetch>& inPrevious,
                         std::uint32_t inQuality)
{
    return QRT::Allocated<PulldownPrefetcher>::Create<IRenderableNodePrefetch>(
        inCurrent, inPrevious, inQuality);
}

} // namespace ML
