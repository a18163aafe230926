#pragma once

// vrender's raw output (--raw): each frame's pixels on a stream, 8 bits a
// channel with straight alpha in the byte order of a RawLayout, rows back to
// back without padding and no header, so that a frame is exactly
// width x height x 4 bytes; what other programs read as raw video.
//
// Frames come in the render's own 8-bit BGRA and are kept as they are until
// Commit, which (on the loop's thread, not a render thread) reorders the
// bytes of each row in one pass into a band of rows small enough to stay in
// the core's cache and writes the band, so no frame-sized buffer is made or
// touched; bgra needs no pass: the frame's own rows go out in one gathered
// write. A write that fails (a reader that closed the pipe) fails the
// render with the reason.

#include "FrameWriters.h"
#include "OutputOptions.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace vrender
{

// Raw frames written to inFile (not closed by the writer).
std::unique_ptr<FrameWriter> CreateRawWriter(std::FILE* inFile, RawLayout inLayout);

// One row of inWidth 8-bit BGRA pixels in inLayout's byte order.
void ReorderRawRow(const std::uint8_t* inBGRA, std::uint8_t* outRow, std::uint32_t inWidth,
                   RawLayout inLayout);

} // namespace vrender
