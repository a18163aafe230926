// The media node: its keys, its source chain, its flags and still ranges.

#include "graph/RenderableNodeMediaImpl.h"

#include "BE/CutlistProvider.h"
#include "BE/IYUV420Conversion.h"
#include "BE/RollCrawl.h"
#include "ML/RenderFlags.h"
#include "ML/RenderableCutlistSource.h"
#include "ML/RenderablePropertyValue.h"
#include "ML/RenderableSourceFilters.h"
#include "ML/RenderableVideoSources.h"
#include "QRT/Allocated.h"
#include "QRT/Exception.h"
#include "graph/ClipTimeTransforms.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace ML
{
namespace
{

using mvxmediatypes::TickTime;

QRT::ImmutableString Key(const char* inName)
{
    return QRT::ImmutableString::CreateStatic(inName);
}

// What tells this media's material apart from any other's: its kind,
// location, resolved path and colour, and the frame key its source gives the
// first frame (which covers the file's size and modification time). Two
// media nodes of different material must never share a node hash, since
// frame hashes, and so cached frames, are made from it.
MF::BinaryData MaterialIdentity(const BE::ISequenceMedia& inMedia,
                                const QRT::InterfaceRef<BE::Deprecated::IVideoSource>& inSource)
{
    const BE::MediaSettings& settings = inMedia.GetMediaSettings();
    // One line each for kind, location, resolved path and colour; the first frame's key follows
    // only when there is a video source.
    std::string text = std::to_string(static_cast<int>(settings.mKind)) + '\n' +
                       settings.mLocation + '\n' + settings.mResolvedPath + '\n' +
                       std::to_string(settings.mColor);
    if (inSource)
        text += '\n' + inSource
                           ->GetFrameKey(mvxmediatypes::kTime_Zero, BE::VideoFrameRequest(),
                                         inMedia.GetOpaqueData(), inMedia.GetColorProfile())
                           .ToString();
    // Ends up formatted into the hashed MediaModState key, which is how it enters the node hash.
    return MF::BinaryData::FromText(text);
}

// Without a sequence, the stream serves as its own sequence: zero frame rate, the stream's size
// and field order, and square pixels. Height comparisons then find no difference, so there is no
// shrinking and the half-line key is never written.
BE::SequenceSettings SequenceOf(const MediaNodeSetup& inSetup, const BE::StreamSettings& inStream)
{
    if (inSetup.mHasSequence)
        return inSetup.mSequence;
    return {mvxmediatypes::kFrameRate_Zero, inStream.mWidth, inStream.mHeight,
            mvxmediatypes::kPixelAspectRatio_Square, inStream.mFieldType};
}

// Called only for interlaced orders; anything other than upper-first maps to upper-first.
mvxmediatypes::FieldType Swapped(mvxmediatypes::FieldType inOrder)
{
    return inOrder == mvxmediatypes::kFieldType_UpperFirst ? mvxmediatypes::kFieldType_LowerFirst
                                                           : mvxmediatypes::kFieldType_UpperFirst;
}

} // namespace

// Throws without media. BuildSourceChain fills all state and keys, so the node is complete before
// CreateMediaNode seals it.
RenderableNodeMediaImpl::RenderableNodeMediaImpl(const MediaNodeSetup& inSetup)
{
    if (!inSetup.mMedia)
        throw QRT::NullInterfaceException();
    BuildSourceChain(inSetup);
}

void RenderableNodeMediaImpl::BuildSourceChain(const MediaNodeSetup& inSetup)
{
    const BE::ISequenceMedia& media = *inSetup.mMedia;
    // An out-of-range stream index also throws NullInterfaceException.
    if (inSetup.mStreamIndex >= media.GetVideoStreamCount())
        throw QRT::NullInterfaceException();
    const QRT::InterfaceRef<BE::IMediaStream> stream = media.GetVideoStream(inSetup.mStreamIndex);
    const BE::StreamSettings& settings = stream->GetStreamSettings();
    BE::TrackItemSettings item;
    // Without a track item the defaults stand, so every clip option below is at its default.
    if (inSetup.mTrackItem)
    {
        item = inSetup.mTrackItem->GetSettings();
        item.mClip = inSetup.mTrackItem->GetClip()->GetClipSettings();
    }
    const BE::ClipSettings& clip = item.mClip;
    const BE::SequenceSettings sequence = SequenceOf(inSetup, settings);
    const bool still = media.IsStill();
    const bool hold = clip.mFrameHold.IsSet();
    const bool holdDeinterlace = hold && clip.mFrameHold.mDeinterlace;
    // Frame blending applies only to moving media that is not held.
    const bool frameBlend = clip.mFrameBlend && !still && !hold;
    // Field processing as used below: 1 interlaces consecutive frames, 2 deinterlaces, 3 removes
    // flicker and 0 leaves fields alone.
    const auto mode = static_cast<std::int32_t>(clip.mFieldProcessing);
    // The clip's alpha setting wins unless it is none, in which case the stream's applies.
    const mvxmediatypes::AlphaChannel alpha = clip.mAlpha.mType != mvxmediatypes::kAlphaChannel_None
                                                  ? clip.mAlpha.mType
                                                  : settings.mAlpha;
    // Pulldown is removed only when removal is asked for and a cadence is set.
    const bool pulldown =
        clip.mPulldown.mRemove && clip.mPulldown.mCadence != mvxmediatypes::kPulldownCadence_None;
    const QRT::InterfaceRef<BE::ISequence> nested = media.GetNestedSequence();
    const QRT::InterfaceRef<BE::Deprecated::IVideoSource> videoSource = stream->GetVideoSource();

    // mState is handed to each producer that GetProducer makes.
    mState.mStill = still;
    mState.mFrameHoldAt = clip.mFrameHold.mAt;
    mState.mFrameHoldDeinterlace = holdDeinterlace;
    mState.mScaleToFrame = clip.mScaleToFrame;
    mState.mWidth = settings.mWidth;
    mState.mHeight = settings.mHeight;
    mState.mPixelAspectRatio = settings.mPixelAspectRatio;

    // 1. The base source; muted media are not read at all.
    QRT::InterfaceRef<IRenderableSource> source;
    // A nested sequence wins over a plain video source. Muted media runs neither branch and gets
    // no source at all.
    if (!inSetup.mMuted && nested)
    {
        // Unmuted nested media must come with its cutlist.
        if (!inSetup.mNestedCutlist)
            throw QRT::NullInterfaceException();
        // The provider is described with the stream's size, pixel aspect, field order and frame
        // rate.
        BE::CutlistProviderSettings described;
        described.mRight = settings.mWidth;
        described.mBottom = settings.mHeight;
        described.mPixelAspectRatio = settings.mPixelAspectRatio;
        described.mFieldType = settings.mFieldType;
        described.mFrameRate = settings.mFrameRate;
        const QRT::InterfaceRef<BE::ICutlistProvider> provider =
            BE::CreateCutlistProvider(described);
        provider->SetCutlists(QRT::ImmutableString(),
                              {inSetup.mNestedCutlist, inSetup.mNestedCutlist, {}});
        source =
            CreateRenderableCutlistSource(provider, settings.mFrameRate, QRT::ImmutableString());
        // The nested cutlist's hash is kept as the node's material hash.
        mState.mMaterialHashes.push_back(inSetup.mNestedCutlist->GetCutlistHash());
    }
    else if (!inSetup.mMuted && videoSource)
    {
        source = CreateRenderableSource(
            videoSource, media.GetOpaqueData(), alpha, QRT::ParamColor(clip.mAlpha.mMatteColor),
            clip.mAlpha.mIgnore, clip.mAlpha.mInvert, settings.mFrameRate, settings.mFieldType,
            settings.mPixelAspectRatio, media.GetColorProfile());
    }

    // 2. to 6. Pulldown removal, or the field filters.
    mvxmediatypes::FieldType order = settings.mFieldType;
    // Pulldown removal replaces the whole field-filter stage.
    if (source && pulldown)
        source = RemovePulldownFromSource(source, clip.mPulldown.mCadence);
    else if (source)
    {
        // Field-order work runs only for interlaced moving media. The order follows any dominance
        // swap, so the comparison with the sequence sees the result.
        if (mvxmediatypes::IsInterlaced(order) && !still)
        {
            if (clip.mReverseFieldDominance)
            {
                source = ReverseFieldDominanceOfSource(source);
                order = Swapped(order);
            }
            // No field reversal happens when scaling to frame onto a shorter sequence: a 1080-line
            // stream scaled into a 480-line sequence keeps its order.
            const bool shrinking = clip.mScaleToFrame && sequence.mHeight < settings.mHeight;
            if (mvxmediatypes::IsInterlaced(sequence.mFieldType) && order != sequence.mFieldType &&
                !shrinking)
                source = FieldReverseSource(source);
        }
        // Deinterlacing also serves a held frame that asks for it, whatever the mode.
        if (mode == 2 || holdDeinterlace)
            source = DeinterlaceSource(source);
        if (mode == 3)
            source = RemoveFlickerFromSource(source);
        if (!still && mode == 1)
            source = InterlaceConsecutiveFramesFromSource(source);
    }
    // 7. and 8. Scaling, then re-timing.
    if (source)
    {
        // Scaling always follows the field stages. Afterwards, frame blending re-times by the
        // clip's playback transform and speed, other moving media gets a time mix, and stills get
        // neither.
        source = ScaleAndPARCorrectSource(source);
        if (frameBlend)
            source = TimeBlendSource(source, CreatePlaybackTimeTransform(item), clip.mSpeed);
        else if (!still)
            source = TimeMixSource(source);
    }
    mState.mSource = source;
    // The plain chain hands 4:2:0 planes over as the source delivers them.
    const auto conversion = QRT::QueryRef<BE::IYUV420Conversion>(videoSource);
    // Planes pass through only for the plainest chain: a real, non-nested, moving, unheld,
    // progressive source with no pulldown, field processing, frame blend or alpha handling, whose
    // video source converts from 4:2:0. The conversion check runs last and only then writes
    // mYUV420Matrix601.
    mYUV420Planes = source && !nested && conversion && !still && !hold && !pulldown && mode == 0 &&
                    !frameBlend && !mvxmediatypes::IsInterlaced(settings.mFieldType) &&
                    alpha == mvxmediatypes::kAlphaChannel_None && !clip.mAlpha.mIgnore &&
                    !clip.mAlpha.mInvert && conversion->ConvertsFromYUV420Planes(mYUV420Matrix601);
    if (source && videoSource)
        mState.mSyntheticSource = QRT::QueryRef<ISyntheticSource>(videoSource);
    // With no source, muted media and media that is neither offline nor pending show black.
    // Otherwise offline media shows the offline picture, and the rest, being pending, shows the
    // pending picture.
    mState.mBlack = !source && (inSetup.mMuted || (!media.IsOffline() && !media.IsPending()));
    mState.mOfflinePicture = !source && !mState.mBlack && media.IsOffline();
    mState.mPendingPicture = !source && !mState.mBlack && !media.IsOffline();
    // Rendering is cheap without a source or for a solid.
    mState.mCheapToRender = !source || media.GetMediaSettings().mKind == BE::MediaKind::kSolid;
    const bool transparentSolid = media.GetMediaSettings().mKind == BE::MediaKind::kSolid &&
                                  (media.GetMediaSettings().mColor >> 24) != 0xFF;
    const bool alphaShows = alpha != mvxmediatypes::kAlphaChannel_None &&
                            alpha != mvxmediatypes::kAlphaChannel_Ignore && !clip.mAlpha.mIgnore;
    // Offline and pending pictures are opaque. Black is not, since it has no source. A real source
    // is opaque unless it is nested, shows alpha, or is a solid whose top colour byte is other
    // than 0xFF.
    mOpaque = mState.mOfflinePicture || mState.mPendingPicture ||
              (source && !nested && !alphaShows && !transparentSolid);

    // Still ranges cover the whole media time; GetStillRanges relies on them being ordered.
    if (const QRT::InterfaceRef<BE::IStillRanges> ranges =
            QRT::QueryRef<BE::IStillRanges>(inSetup.mMedia))
        ranges->GetStillRanges(mvxmediatypes::kTime_Zero, mvxmediatypes::kTime_Max, mStillRanges);

    // The keys.
    SetTypedProperty(Key("MediaNode::ClipID"), inSetup.mClipID, false);
    // Unhashed keys (clip ID, location, speed, direction, in and out points) can change without
    // changing the node hash; every hashed key below enters it.
    SetProperty(Key("MediaNode::MediaInstanceString"), media.GetMediaSettings().mLocation, false);
    SetProperty(Key("MediaNode::MediaModState"),
                FormatPropertyValue(MaterialIdentity(media, videoSource)), true);
    SetTypedProperty(Key("MediaNode::MediaStreamGroup"),
                     static_cast<std::uint64_t>(inSetup.mStreamIndex), true);
    SetProperty(Key("MediaNode::MediaStreamLabel"), inSetup.mStreamLabel, true);
    SetTypedProperty(Key("MediaNode::MediaIsDraft"), media.IsDraft(), true);
    SetTypedProperty(Key("MediaNode::MediaIsOffline"), media.IsOffline(), true);
    SetTypedProperty(Key("MediaNode::MediaIsPending"), media.IsPending(), true);
    // The frame rate is stored as ticks per frame.
    SetTypedProperty(Key("MediaNode::StreamFrameRate"), settings.mFrameRate.GetTicksPerFrame(),
                     true);
    SetTypedProperty(Key("MediaNode::StreamAlphaType"), static_cast<std::int32_t>(alpha), true);
    SetTypedProperty(Key("MediaNode::StreamIgnoreAlpha"), clip.mAlpha.mIgnore, true);
    SetTypedProperty(Key("MediaNode::StreamInvertAlpha"), clip.mAlpha.mInvert, true);
    SetTypedProperty(Key("MediaNode::StreamAlphaMatteColor"), clip.mAlpha.mMatteColor, true);
    SetTypedProperty(Key("MediaNode::StreamRemovePulldown"), clip.mPulldown.mRemove, true);
    SetTypedProperty(Key("MediaNode::StreamPullDownCadence"),
                     static_cast<std::int32_t>(clip.mPulldown.mCadence), true);
    SetTypedProperty(Key("MediaNode::StreamFrameWidth"), settings.mWidth, true);
    SetTypedProperty(Key("MediaNode::StreamFrameHeight"), settings.mHeight, true);
    SetTypedProperty(Key("MediaNode::StreamPixelAspectRatioNum"),
                     settings.mPixelAspectRatio.GetNumerator(), true);
    SetTypedProperty(Key("MediaNode::StreamPixelAspectRatioDen"),
                     settings.mPixelAspectRatio.GetDenominator(), true);
    SetTypedProperty(Key("MediaNode::StreamFieldType"),
                     static_cast<std::int32_t>(settings.mFieldType), true);
    SetProperty(Key("MediaNode::StreamOpaqueData"), FormatPropertyValue(media.GetOpaqueData()),
                true);
    // The content range, starting at zero, is written only when the media reports a duration.
    if (const auto duration = QRT::QueryRef<BE::IMediaDuration>(inSetup.mMedia))
    {
        SetTypedProperty(Key("MediaNode::ContentStart"), mvxmediatypes::kTime_Zero, true);
        SetTypedProperty(Key("MediaNode::ContentEnd"), duration->GetDuration(), true);
    }
    // Titles that roll or crawl say so, and how long they take to pass.
    if (const auto rollCrawl = QRT::QueryRef<BE::IRollCrawl>(inSetup.mMedia))
    {
        SetTypedProperty(Key("MediaNode::StreamIsRollCrawl"), true, true);
        SetTypedProperty(Key("MediaNode::RollCrawlDuration"),
                         rollCrawl->GetRollCrawlDescription().mDuration, true);
    }
    if (nested)
        SetProperty(Key("MediaNode::NestedSequenceHash"),
                    inSetup.mNestedCutlist->GetCutlistHash().ToString(), true);
    if (inSetup.mSelectedMulticamTrack)
        SetTypedProperty(Key("MediaNode::SelectedMulticamTrack"), *inSetup.mSelectedMulticamTrack,
                         true);
    SetTypedProperty(Key("MediaNode::TrackItemIsMuted"), inSetup.mMuted, true);
    SetTypedProperty(Key("MediaNode::ClipSpeed"), clip.mSpeed, false);
    SetTypedProperty(Key("MediaNode::ClipBackwards"), clip.mReverse, false);
    SetTypedProperty(Key("MediaNode::StreamFrameBlend"), frameBlend, true);
    SetTypedProperty(Key("MediaNode::ClipScaleToFramePolicy"),
                     static_cast<std::int32_t>(clip.mScaleToFrame), true);
    SetTypedProperty(Key("MediaNode::StreamReverseFieldDominance"), clip.mReverseFieldDominance,
                     true);
    // One key per field-processing mode, each true only for its own mode.
    SetTypedProperty(Key("MediaNode::DeinterlaceAlways"), mode == 2, true);
    SetTypedProperty(Key("MediaNode::RemoveFlicker"), mode == 3, true);
    SetTypedProperty(Key("MediaNode::InterlaceConsecutiveFrames"), mode == 1, true);
    const BE::ColorProfile& profile = media.GetColorProfile();
    SetProperty(Key("MediaNode::SelectedColorProfileName"), profile.mName, true);
    // Profile bytes are written only when the profile carries any.
    if (profile.mData)
        SetProperty(
            Key("MediaNode::SelectedColorProfileData"),
            FormatPropertyValue(MF::BinaryData(profile.mData->data(), profile.mData->size())),
            true);
    // Half the height difference, when odd, moves the picture by one line
    // against the sequence's fields.
    const bool fieldsDiffer =
        mvxmediatypes::IsInterlaced(sequence.mFieldType) &&
        (order != sequence.mFieldType || settings.mFieldType == mvxmediatypes::kFieldType_AsSource);
    // Worked example with differing fields: a 486-line stream on a 480-line sequence gives 3,
    // which is odd, so the key is 1. A 480-line stream on a 486-line sequence gives -3, whose
    // remainder is -1, so the key is -1. A 1080-line stream on a 480-line sequence gives 300,
    // which is even, so no key is written.
    const std::int32_t halfDifference = (settings.mHeight - sequence.mHeight) / 2;
    if (fieldsDiffer && halfDifference % 2 != 0)
        SetTypedProperty(Key("MediaNode::ScanlineOffsetToImproveVerticalCentering"),
                         std::int32_t{settings.mHeight > sequence.mHeight ? 1 : -1}, true);
    // In and out points are unhashed, so trimming alone leaves the node hash unchanged.
    SetTypedProperty(Key("MediaNode::InPointMediaTimeAsTicks"), clip.mInPoint, false);
    SetTypedProperty(Key("MediaNode::OutPointMediaTimeAsTicks"), clip.mOutPoint, false);
}

QRT::ImmutableString RenderableNodeMediaImpl::GetNodeType() const
{
    return QRT::ImmutableString::CreateStatic("RenderableNodeMediaImpl");
}

QRT::InterfaceRef<MF::IRenderableNode> RenderableNodeMediaImpl::GetSelfReference()
{
    return QRT::InterfaceRef<MF::IRenderableNode>(this);
}

// Only stills are flagged time-invariant here; held frames are not.
std::uint32_t RenderableNodeMediaImpl::ComputeRenderFlags() const
{
    return kRenderFlags_Media | (mState.mStill ? kRenderFlag_TimeInvariant : 0u) |
           (mOpaque ? kRenderFlag_Opaque : 0u);
}

// Offline and pending pictures prefetch nothing. Otherwise a producer is made for the range and
// asked to prefetch if it can.
void RenderableNodeMediaImpl::PrefetchSelf(const MF::TickTimeRange& inRange,
                                           const CutlistRenderParams& inParams,
                                           RenderableNodePrefetchList& ioPrefetches) const
{
    if (mState.mOfflinePicture || mState.mPendingPicture)
        return;
    QRT::InterfaceRef<IRenderableNodeProducer> producer;
    GetProducer(producer, MF::FrameTime(inRange.first, inRange.second), inParams);
    if (const auto prefetcher = QRT::QueryRef<IRenderableNodePrefetchProvider>(producer))
        prefetcher->Prefetch(inRange, inParams, ioPrefetches);
}

// Each call makes a new producer over mState. kTime_Max means no hold, and stills ignore the hold:
// a hold at 100 ticks with a time origin of 1000 fixes every frame at 1100.
void RenderableNodeMediaImpl::GetProducer(QRT::InterfaceRef<IRenderableNodeProducer>& outProducer,
                                          const MF::FrameTime& /*inTime*/,
                                          const CutlistRenderParams& /*inParams*/) const
{
    // The frame-hold rule: a held media shows its hold time whatever is asked.
    TickTime fixed = mvxmediatypes::kTime_Invalid;
    if (!mState.mStill && mState.mFrameHoldAt != mvxmediatypes::kTime_Max)
        fixed = mState.mFrameHoldAt + mState.mTimeOrigin;
    outProducer = CreateMediaNodeProducer(mState, GetNodeHash(), fixed);
}

// True only if the chain qualified when built and the request, after MediaSourceParams, has the
// stream's own size, with the request's pixel aspect equal to the stream's. outMatrix601 is
// written only in that case.
bool RenderableNodeMediaImpl::DeliversYUV420Planes(const CutlistRenderParams& inParams,
                                                   bool& outMatrix601) const
{
    if (!mYUV420Planes)
        return false;
    const CutlistRenderParams params = MediaSourceParams(mState, inParams);
    if (params.mWidth != static_cast<std::uint32_t>(mState.mWidth) ||
        params.mHeight != static_cast<std::uint32_t>(mState.mHeight) ||
        !(inParams.mPixelAspectRatio == mState.mPixelAspectRatio))
        return false;
    outMatrix601 = mYUV420Matrix601;
    return true;
}

// Appends without clearing ioRanges. lower_bound finds the first stored range that does not end
// before inStart, so one ending exactly at inStart is kept, and each range is clipped to the
// query. Stored ranges 0 to 10, 20 to 30 and 40 to 50, asked for 25 to 45, give 25 to 30 and 40 to
// 45.
void RenderableNodeMediaImpl::GetStillRanges(TickTime inStart, TickTime inEnd,
                                             MF::TickTimeRangeList& ioRanges) const
{
    auto range = std::lower_bound(mStillRanges.begin(), mStillRanges.end(), inStart,
                                  [](const MF::TickTimeRange& inRange, TickTime inTime)
                                  { return inRange.second < inTime; });
    for (; range != mStillRanges.end() && range->first <= inEnd; ++range)
        ioRanges.emplace_back(std::max(range->first, inStart), std::min(range->second, inEnd));
}

// Adds no times.
void RenderableNodeMediaImpl::GetSmartRenderTimes(TickTime /*inStart*/, TickTime /*inEnd*/,
                                                  const mvxmediatypes::FrameRate& /*inFrameRate*/,
                                                  bool /*inFlag*/,
                                                  std::set<TickTime>& /*ioTimes*/) const
{
}

// The constructor throws on a bad setup before anything is sealed; sealing then hashes the keys
// that BuildSourceChain wrote.
QRT::InterfaceRef<MF::IRenderableNode> CreateMediaNode(const MediaNodeSetup& inSetup)
{
    QRT::InterfaceRef<RenderableNodeMediaImpl> node =
        QRT::Allocated<RenderableNodeMediaImpl>::CreateInstance(inSetup);
    node->MakeImmutable();
    return node->GetSelfReference();
}

} // namespace ML
