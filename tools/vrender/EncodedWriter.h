#pragma once

// vrender's encoded files: H.264, ProRes, FFV1 or DNxHR in an MP4,
// QuickTime or Matroska file, through libavcodec and libavformat.
//
// Begin checks the output (an existing file is refused without
// inOverwrite; a size the encoder's chroma sampling cannot take is
// refused), opens the encoder and writes the container's header, all before
// any frame is rendered. Encode (any thread) converts the frame into the
// encoder's pixel format (EncoderSettings.h): 8-bit frames into 8-bit
// video-range Y'CbCr with the Y4M writer's conversion (IR_PackYUVPlanes,
// BT.601 below 720 rows, BT.709 from 720), then, for 4:2:2 or 10-bit
// encoders, through libswscale; deeper frames from 16-bit RGB through
// libswscale with the same matrix. Commit feeds the encoder in frame order
// and writes the packets it answers. Finish, FinishCancelled and the
// destructor flush the encoder and write the trailer, so that a file holds
// every committed frame and plays whatever ended the render.
//
// The stream's time base is one frame (pts = frame number - first frame);
// the field order, the pixel aspect ratio and the colour description
// (BT.601 or BT.709, video range) are set on the codec and the stream, and
// an MP4 or QuickTime file is written with its index at the front. The
// encoders run their own threads (thread count 0: as many as the cores).

#include "EncoderSettings.h"
#include "FrameWriters.h"

#include <memory>
#include <string>

namespace vrender
{

// inChoice is resolved (ResolveEncoderChoice); inChroma is the ffv1
// sampling; inDeep: the render's format has more than 8 bits a sample.
std::unique_ptr<FrameWriter> CreateEncodedWriter(std::string inPath, EncoderChoice inChoice,
                                                 Y4MChroma inChroma, bool inDeep,
                                                 bool inOverwrite = false);

} // namespace vrender
