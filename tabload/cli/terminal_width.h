#pragma once
// The terminal that shows a stream: whether there is one, and how wide it is,
// read again at each call, so that a window resized during a run is followed.
#include <cstdio>

namespace tabload {

/// The number of columns of the terminal behind `stream`; 0 when it is no
/// terminal or does not say.
int TerminalColumns(std::FILE* stream) noexcept;

/// Whether `stream` shows on a terminal that can draw the progress line.
bool IsTerminal(std::FILE* stream) noexcept;

}  // namespace tabload
