#pragma once

// Opening the video source of a title media (BE/TitleSettings.h).

#include "BE/SequenceTypes.h"
#include "BE/TitleSettings.h"
#include "BE/VideoSources.h"

namespace BE
{

// A title drawn into inStream's picture (its size, rate and pixel aspect
// ratio), in BGRA_4444_8u with straight alpha. The text is laid out once,
// here; frames are drawn from that layout on any thread. A still title is a
// still; a roll or crawl moves by its speed each frame and answers
// BE::IRollCrawl (BE/RollCrawl.h); its media duration is the roll/crawl
// duration, and frames outside it show only the background. Frame keys name
// every setting and the font file (path, size and modification time), and
// the frame of a moving title.
// Statuses: kResult_MediaCannotOpen (the font cannot be read), kResult_BadTitle
// (text that is not UTF-8, a size or speed out of range, a block too large).
OpenStatus OpenTitleSource(const TitleSettings& inSettings, const StreamSettings& inStream,
                           VideoSourceRef& outSource);

} // namespace BE
