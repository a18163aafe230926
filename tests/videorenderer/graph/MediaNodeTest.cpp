// The media node: render flags, frame hashes, the source chain it builds,
// the pictures of media without a source, and nested sequences.

#include "BE/RollCrawl.h"
#include "ML/CutlistRenderer.h"
#include "ML/RenderableSourceFilters.h"
#include "ML/RenderableVideoSources.h"
#include "ML/StaticImageFactory.h"
#include "MediaNodeTestSupport.h"
#include "TestCutlists.h"
#include "graph/RenderableNodeMediaImpl.h"

#include <functional>
#include <set>
#include <tuple>

namespace graphtest
{
namespace
{

using SourceRef = QRT::InterfaceRef<ML::IRenderableSource>;

// Builds media nodes over generated pattern, offline, pending, nested-sequence and title media and
// checks what each reports and renders. Chain rebuilds by hand the source chain a media node is
// expected to make: the base source, any chosen filters, then scaling and time mixing. RenderChain
// renders any source after conforming the requested time, so a node's own chain can be compared
// pixel for pixel with hand-made chains. Other tests compare against the renderer's black frame,
// the offline and pending static pictures, or a cutlist rendered directly. The title test counts
// distinct node hashes in a set.
NodeRef MediaNode(const BE::MediaRef& inMedia, const BE::ClipSettings& inClip = {},
                  mt::FieldType inSequenceField = mt::kFieldType_Progressive, bool inMuted = false)
{
    ML::MediaNodeSetup setup =
        MediaSetup(inMedia, Item(inMedia, inClip), Sequence(inSequenceField));
    setup.mMuted = inMuted;
    return ML::CreateMediaNode(setup);
}

// The chain a media node should build over inMedia's source: the base
// source, inSteps in order, the scaler and the time mix.
SourceRef Chain(const BE::MediaRef& inMedia,
                const std::vector<std::function<SourceRef(const SourceRef&)>>& inSteps)
{
    // Video stream 0, whose settings give the base source its alpha, frame rate, field type and
    // pixel aspect.
    const auto stream = inMedia->GetVideoStream(0);
    const BE::StreamSettings& settings = stream->GetStreamSettings();
    SourceRef source = ML::CreateRenderableSource(
        stream->GetVideoSource(), inMedia->GetOpaqueData(), settings.mAlpha,
        QRT::ParamColor(0xFF000000u), false, false, settings.mFrameRate, settings.mFieldType,
        settings.mPixelAspectRatio, inMedia->GetColorProfile());
    for (const auto& step : inSteps)
        source = step(source);
    // Scaling wraps the filtered source and the time mix wraps everything, so it is the outermost
    // stage.
    return ML::TimeMixSource(ML::ScaleAndPARCorrectSource(source));
}

FrameRef RenderChain(const SourceRef& inSource, ML::CutlistRenderParams inParams)
{
    MF::FrameTime conformed;
    // Conforms the time first and renders at the conformed time with the parameters updated to it,
    // so hand-made chains are rendered the same way at the same time.
    inSource->ConformFrameTime(inParams.GetFrameTime(), inParams, conformed);
    inParams.SetFrameTime(conformed);
    FrameRef frame;
    inSource->RenderFrame(conformed, inParams, frame);
    return frame;
}

TEST(MediaNodeTest, RenderFlagsSayStillAndOpaqueAndFrameHashesFollowMediaTime)
{
    // Opaque bars report 93, bars with straight alpha report 92 (one less), and moving media
    // reports 85 (eight less).
    const std::tuple<const char*, const char*, std::uint32_t> cases[] = {
        {"bars", "size=64x36", 93},
        {"bars", "size=64x36&alpha=straight", 92},
        {"moving", "size=64x36", 85}};
    for (const auto& [pattern, query, flags] : cases)
        EXPECT_EQ(MediaNode(Pattern(pattern, query))->GetRenderFlags(), flags) << query;
    const NodeRef still = MediaNode(Pattern("bars"));
    const NodeRef moving = MediaNode(Pattern("moving"));
    // A still's frame hash is the same at frames 1 and 7; moving media's differs.
    EXPECT_EQ(FrameHash(still, AtFrame(1)), FrameHash(still, AtFrame(7)));
    EXPECT_NE(FrameHash(moving, AtFrame(1)), FrameHash(moving, AtFrame(7)));
    // Other material never shares a node (and so a frame) hash; the same
    // material in another node does.
    EXPECT_NE(still->GetNodeHash(), MediaNode(Pattern("gradient"))->GetNodeHash());
    EXPECT_EQ(still->GetNodeHash(), MediaNode(Pattern("bars"))->GetNodeHash());
}

TEST(MediaNodeTest, FieldSettingsBuildTheirFilters)
{
    const BE::MediaRef upper = Pattern("moving", "size=64x36&field=upper");
    BE::ClipSettings reversed;
    reversed.mReverseFieldDominance = true;
    BE::ClipSettings deinterlaced;
    deinterlaced.mFieldProcessing = BE::FieldProcessing::kDeinterlaceAlways;
    BE::ClipSettings held;
    // Hold at frame 3 with the third flag set, the case that expects a deinterlace filter.
    held.mFrameHold = {Frames(3), false, true};
    // Each case is told apart from the chain without its last filter at a
    // time where the two differ in pixels.
    const MF::FrameTime fields(Frames(2), Frames(2.5));
    // The case, its clip, the chain expected, the chain without its last filter, the time.
    const std::tuple<const char*, BE::ClipSettings, SourceRef, SourceRef, MF::FrameTime> cases[] = {
        {"dominance then field reverse", reversed,
         Chain(upper, {ML::ReverseFieldDominanceOfSource, ML::FieldReverseSource}),
         Chain(upper, {ML::ReverseFieldDominanceOfSource}), MF::FrameTime(Frames(2))},
        {"deinterlace always", deinterlaced, Chain(upper, {ML::DeinterlaceSource}),
         Chain(upper, {}), fields},
        {"frame hold deinterlace", held, Chain(upper, {ML::DeinterlaceSource}), Chain(upper, {}),
         fields},
    };
    for (const auto& [name, clip, expected, other, time] : cases)
    {
        SCOPED_TRACE(name);
        // Built in an upper-first sequence to match the media's upper field.
        const NodeRef node = MediaNode(upper, clip, mt::kFieldType_UpperFirst);
        // The chain the node renders through, taken from its render state.
        const SourceRef chain =
            dynamic_cast<ML::RenderableNodeMediaImpl&>(*node).GetRenderState().mSource;
        const ML::CutlistRenderParams params = At(time, mt::kFieldType_UpperFirst);
        const FrameRef frame = RenderChain(chain, params);
        EXPECT_TRUE(SamePixels(frame, RenderChain(expected, params)));
        EXPECT_FALSE(SamePixels(frame, RenderChain(other, params)));
    }
    // The producer renders through that chain, at the hold time when held.
    EXPECT_TRUE(SamePixels(Render(MediaNode(upper, held, mt::kFieldType_UpperFirst), At(fields)),
                           RenderChain(Chain(upper, {ML::DeinterlaceSource}),
                                       At(MF::FrameTime(Frames(3)), mt::kFieldType_UpperFirst))));
}

TEST(MediaNodeTest, MediaWithoutSourceShowItsState)
{
    BE::MediaSettings offline;
    // A location that does not exist, so the media has no source and is offline.
    offline.mLocation = "/nonexistent/clip.y4m";
    BE::MediaSettings pending = offline;
    pending.mKind = BE::MediaKind::kPattern;
    pending.mLocation = "pattern:moving";
    // A pattern kind marked pending, so it shows the pending picture instead of the pattern.
    pending.mPending = true;
    const ML::CutlistRenderParams params = AtFrame(2);
    // Offline and pending media keep their stream's picture size: 1920x1080.
    const auto picture = [](std::int32_t inNumber)
    {
        return ML::StaticImageFactory::LoadImageW(
            inNumber, 1920, 1080, mt::kPixelFormat_BGRA_4444_8u, mt::kPixelAspectRatio_Square,
            mt::RenderQuality{});
    };
    // Offline and pending pictures are 1920x1080, so those cases render at that size; the muted
    // case keeps the original parameters.
    ML::CutlistRenderParams full = params;
    full.mFullFrameWidth = full.mWidth = 1920;
    full.mFullFrameHeight = full.mHeight = 1080;
    // The case, its node, flags and render parameters, and the picture expected.
    const std::tuple<const char*, NodeRef, std::uint32_t, ML::CutlistRenderParams, FrameRef>
        cases[] = {
            {"muted", MediaNode(Pattern("moving"), {}, {}, true), 84, params,
             ML::CutlistRenderer::GetBlackFrame(params)},
            {"offline", MediaNode(MakeMedia(offline)), 85, full,
             picture(ML::kStaticImage_MediaOffline)},
            {"pending", MediaNode(MakeMedia(pending)), 85, full,
             picture(ML::kStaticImage_MediaPending)},
        };
    // The offline and pending pictures must differ, or the loop could not tell those two cases
    // apart.
    EXPECT_FALSE(SamePixels(std::get<4>(cases[1]), std::get<4>(cases[2])));
    for (const auto& [name, node, flags, renderParams, expected] : cases)
    {
        SCOPED_TRACE(name);
        // Muted reports 84, one less than the 85 of moving media; offline and pending report 85.
        EXPECT_EQ(node->GetRenderFlags(), flags);
        EXPECT_TRUE(SamePixels(Render(node, renderParams), expected));
    }
}

TEST(MediaNodeTest, NestedSequenceRendersItsCutlist)
{
    const BE::TrackItemRef innerItem = Item(Pattern("moving"));
    const vrtest::CutlistRef cutlist = vrtest::OneSegment(ClipOver(innerItem));
    BE::SequenceBuilder builder("Inner", Sequence());
    builder.AddTrack();
    builder.AddItem(0, innerItem);
    BE::MediaSettings nested;
    nested.mKind = BE::MediaKind::kSequence;
    nested.mLocation = "Inner";
    const BE::MediaRef media = MakeMedia(nested, builder.Build());
    ML::MediaNodeSetup setup = MediaSetup(media, Item(media));
    setup.mNestedCutlist = cutlist;
    const NodeRef node = ML::CreateMediaNode(setup);

    const ML::CutlistRenderParams params = AtFrame(6);
    MF::FrameTime local;
    QRT::InterfaceRef<ML::IRenderableNodeProducer> inner;
    // The expected frame comes from the cutlist renderer itself, with local the time inside the
    // cutlist.
    ASSERT_EQ(ML::CutlistRenderer::GetProducerForCutlist(cutlist, params, inner, local),
              QRT::kResult_Success);
    EXPECT_TRUE(SamePixels(Render(node, params),
                           ML::CutlistRenderer::RenderFrameFromCutlist(
                               inner, params, local, {mt::kPixelFormat_BGRA_4444_8u}, false)));
    // Swapping the nested cutlist changes the frame hash, so the nested contents enter the hash.
    setup.mNestedCutlist = vrtest::OneSegment(ClipOver(Item(Pattern("bars"))));
    EXPECT_NE(FrameHash(node, params), FrameHash(ML::CreateMediaNode(setup), params));
}

BE::MediaRef Title(const std::string& inText, BE::TitleMotion inMotion, std::int32_t inSpeed)
{
    BE::MediaSettings settings;
    settings.mKind = BE::MediaKind::kTitle;
    settings.mTitle.mText = inText;
    settings.mTitle.mSize = 12;
    settings.mTitle.mMotion = inMotion;
    settings.mTitle.mSpeed = inSpeed;
    // Title media takes its stream from the sequence, with straight alpha.
    settings.mStream = BE::StreamOfSequence(Sequence(), mt::kAlphaChannel_Straight);
    return MakeMedia(settings);
}

TEST(MediaNodeTest, TitlesThatMoveSayForHowLongAndHashEverySetting)
{
    using M = BE::TitleMotion;
    const BE::MediaRef roll = Title("Ab", M::kRoll, 3);
    const BE::MediaRef crawl = Title("Ab", M::kCrawl, 3);
    // In a 64x36 picture a block of w x h passes in ceil((36 + h) / 3) - 1
    // frames rolling, ceil((64 + w) / 3) - 1 crawling.
    const auto& block = QRT::InterfaceRef<BE::IRollCrawl>(roll)->GetRollCrawlDescription();
    // The media, whether it rolls or crawls and its duration.
    const std::tuple<BE::MediaRef, std::string, std::string> cases[] = {
        {roll, "1", std::to_string(((36 + block.mBlockHeight + 2) / 3 - 1) * kFrame)},
        {crawl, "1", std::to_string(((64 + block.mBlockWidth + 2) / 3 - 1) * kFrame)},
        {Title("Ab", M::kStill, 0), "", ""},
    };
    std::set<QRT::Guid> hashes;
    for (const auto& [media, isRollCrawl, duration] : cases)
    {
        const NodeRef node = MediaNode(media);
        EXPECT_EQ(Property(node, "MediaNode::StreamIsRollCrawl"), isRollCrawl);
        EXPECT_EQ(Property(node, "MediaNode::RollCrawlDuration"), duration);
        hashes.insert(node->GetNodeHash());
    }
    hashes.insert(MediaNode(Title("Ac", M::kRoll, 3))->GetNodeHash());
    hashes.insert(MediaNode(Title("Ab", M::kRoll, 4))->GetNodeHash());
    // Three cases plus a changed text and a changed speed give five distinct hashes, so text and
    // speed both enter the hash.
    EXPECT_EQ(hashes.size(), 5u);
}

} // namespace
} // namespace graphtest
