#pragma once

// Compositing of frames: one layer drawn through its motion onto an optional
// lower frame (the step of compositors, clips, transitions and adjustment
// layers), the same with no lower frame for a layer alone, and a plain
// composite at an integer pixel offset.
//
// Layers are drawn in the compositing format of the request: 32-bit float
// linear premultiplied at quality 5, otherwise the requested format, or
// straight 32-bit float when the image renderer cannot draw in that one
// (Y'CbCr, 16-bit). Frames in another format, or whose alpha kind makes them
// read differently, are converted first; the cutlist renderer conforms the
// result to the output.
//
// Plain functions; callable from any number of render threads at once. Frames
// handed in are only read, except a lower frame that is not shared, which is
// drawn into in place (its owner hands it over). Every other frame written is
// one these functions made.

#include "MF/IVideoFrame.h"
#include "ML/CutlistRenderParams.h"
#include "ML/MotionRecord.h"
#include "QRT/InterfaceRef.h"
#include "QRT/Result.h"
#include "mvxmediatypes/PixelFormat.h"

#include <cstdint>

namespace ML
{

// The format layers of a request are drawn in (see above).
mvxmediatypes::PixelFormat GetCompositingFormat(const CutlistRenderParams& inParams);

// inFrame drawn with inFirstFieldMotion and inSecondFieldMotion onto
// inLowerFrame (may be empty). The lower frame itself when the layer's
// visible content is empty; an empty frame when drawing fails. Input
// contracts "inFrame" and
// "!inLowerFrame || FrameAlreadyConformsToOutput(inLowerFrame, inRenderParams)".
QRT::InterfaceRef<MF::IVideoFrame>
CompositeLayer(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
               const MotionRecord& inFirstFieldMotion, const MotionRecord& inSecondFieldMotion,
               const QRT::InterfaceRef<MF::IVideoFrame>& inLowerFrame,
               const CutlistRenderParams& inRenderParams);

// At quality 5, inFrame drawn as CompositeLayer draws it onto inLowerFrame
// when both and the requested format are straight 8-bit BGRA (and the layer
// is drawn at its own size; CompositesOntoEightBit tells): the image renderer
// blends in linear light row by row, decoding and encoding only the pixels
// the layer covers, and the result stays 8-bit, so neither frame is copied to
// linear float. Meant for the last layer of a stack, whose result is encoded
// to 8-bit anyway; an earlier one would round its result to 8-bit codes
// before the next layer. An empty frame when drawing fails. Input contract
// "CompositesOntoEightBit(inFrame, inLowerFrame, inRenderParams)".
bool CompositesOntoEightBit(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
                            const QRT::InterfaceRef<MF::IVideoFrame>& inLowerFrame,
                            const CutlistRenderParams& inRenderParams);
QRT::InterfaceRef<MF::IVideoFrame> CompositeLayerOntoEightBit(
    const QRT::InterfaceRef<MF::IVideoFrame>& inFrame, const MotionRecord& inFirstFieldMotion,
    const MotionRecord& inSecondFieldMotion, const QRT::InterfaceRef<MF::IVideoFrame>& inLowerFrame,
    const CutlistRenderParams& inRenderParams);

// At quality 5, the mix inA * (1 - inWeightB) + inB * inWeightB of two
// opaque straight 8-bit BGRA frames that already conform to an 8-bit BGRA
// output (MixesOntoEightBit tells), in linear light as a mix of their
// linear-float copies would be, written straight into a new 8-bit frame of
// the request with no float copies: for a dissolve whose result goes to the
// output. An empty frame when the mix fails. Input contract
// "MixesOntoEightBit(inA, inB, inRenderParams)".
bool MixesOntoEightBit(const QRT::InterfaceRef<MF::IVideoFrame>& inA,
                       const QRT::InterfaceRef<MF::IVideoFrame>& inB,
                       const CutlistRenderParams& inRenderParams);
QRT::InterfaceRef<MF::IVideoFrame> MixOntoEightBit(const QRT::InterfaceRef<MF::IVideoFrame>& inA,
                                                   const QRT::InterfaceRef<MF::IVideoFrame>& inB,
                                                   float inWeightB,
                                                   const CutlistRenderParams& inRenderParams);

// inFrame drawn through the geometry of the two records alone (normal blend,
// full opacity) into a new frame of the request; inFrame itself when both
// records are the identity and the frame already conforms to the output.
QRT::InterfaceRef<MF::IVideoFrame> ApplyMotion(const QRT::InterfaceRef<MF::IVideoFrame>& inFrame,
                                               const MotionRecord& inFirstFieldMotion,
                                               const MotionRecord& inSecondFieldMotion,
                                               const CutlistRenderParams& inRenderParams);

// Composites all of inSourceFrame over inDestinationFrame (not shared) with
// its top-left corner at (inX, inY), clipped to the destination, at full
// opacity. A destination that tracks its visible content grows by the
// source's. Input contracts "inSourceFrame != NULL" and
// "inDestinationFrame != NULL". Answers the pixel work's status.
QRT::Result CompositeFrameAtOffset(const QRT::InterfaceRef<MF::IVideoFrame>& inSourceFrame,
                                   const QRT::InterfaceRef<MF::IVideoFrame>& inDestinationFrame,
                                   std::int32_t inX, std::int32_t inY);

} // namespace ML
