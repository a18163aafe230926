#pragma once

// mvxcore::utility::FindCompanionSymbol: a symbol of a companion library, a
// shared library installed in the same folder as this library, loaded on
// first use.
//
// Parts whose dependencies are large and needed by few runs (the FFmpeg
// media libraries: some 130 shared objects, tens of milliseconds of start-up
// in every program that links them) are built as companions, so that a
// program maps them only once it opens such media or writes such a file.
//
// The library is loaded with its own symbols kept apart (RTLD_LOCAL) and
// stays loaded until the process ends; loading it again answers the same
// mapping. Any thread.

#include <string>

namespace mvxcore::utility
{

// The address of inSymbol in the companion library inFileName
// ("libvr_ffmpegmedia.so"); null, with outError naming the file and the
// loader's reason, when the library cannot be loaded or lacks the symbol.
void* FindCompanionSymbol(const char* inFileName, const char* inSymbol, std::string& outError);

} // namespace mvxcore::utility
