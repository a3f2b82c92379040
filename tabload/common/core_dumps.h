#pragma once
// A process that holds a password must not leave its memory in a core file.
namespace tabload {

/// Marks this process, for its whole life, as one whose memory is never dumped:
/// a crash writes no core file, and other processes of the same user cannot
/// read its memory. Called first thing in main, before a password is read.
void RefuseCoreDumps() noexcept;

}  // namespace tabload
