#pragma once

// `vrender source -`: a Y4M stream on standard input, rendered as it comes.
//
// A reader thread parses the stream (BE::Y4MStreamReader) and pushes its
// frames into a push-pull medium; when the medium's queue is full it waits
// for room. The calling thread renders the medium's frames one after the
// other through the renderable source and the filters of the options, and
// writes them in order. The stream's frames arrive in order and are taken
// in order, so frames are rendered one at a time; re-timing (--speed) and
// another output rate (--rate), which would need frames out of order, are
// refused. At the end of the input the medium's stream ends: every frame
// pushed is rendered, and the render ends with exit code 0. --frames
// START:COUNT skips START frames and stops after COUNT.
//
// The module must be up (ML::VideoRenderer::Initialize) for the whole call.

#include "RenderJob.h"

#include <cstdio>

namespace vrender
{

RenderOutcome RunStdinRender(const RenderOptions& inOptions, const RenderEnvironment& inEnvironment,
                             std::FILE* inInput = stdin);

} // namespace vrender
