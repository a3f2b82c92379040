#pragma once
// Where tabload-cli writes a file of its own (the rejects file, the report): a
// regular file is written beside its place under a temporary name and renamed
// over it only at the end; a device or a FIFO is written in place. No wait for
// such a file (a FIFO without a reader, a pipe that is full) outlasts a stop
// signal (ReceivedSignal).
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace tabload {

/// A file of tabload-cli's own, from the check of its place to its end there.
class OutputFile {
public:
    /// Checks the place and opens the file there before anything is imported.
    /// Refuses (EInOutError "Cannot use the <role> <path>: why") a symbolic link, a
    /// folder, any of `protectedPaths` (same device and inode, or, existing or not,
    /// one name in one folder once links are followed), a file that holds a
    /// Firebird database (whichever: a database named through an alias or another
    /// host cannot be compared), a file that cannot be read to tell, and a folder
    /// where no file can be created. A FIFO is waited for until it has a reader;
    /// a stop signal ends the wait with EInOutError.
    OutputFile(std::string path, const std::vector<std::string>& protectedPaths, std::string_view role);
    /// The file under its temporary name goes, unless it was kept.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// All of `bytes`, or EInOutError "Cannot write the <role> <path>: why", also
    /// when a stop signal has come and a file written in place cannot take them at once.
    void Write(std::string_view bytes);
    /// Makes sure the temporary file can still take its place: on disk and still
    /// where it was made. EInOutError naming the file when not (its folder was
    /// removed, say). Nothing to check for a file written in place.
    void ReadyToPlace();
    /// Gives the temporary file the mode a new file would get, syncs and closes it
    /// and renames it over its place; a file written in place is closed. False
    /// when a step failed: the file then stays under its temporary name.
    bool Place();
    /// Closes the file; the temporary one is removed.
    void Discard();

    /// Empty when the file is written in place (a device, a FIFO) or has ended.
    const std::string& TemporaryPath() const noexcept { return temporaryPath_; }

private:
    std::string path_;
    std::string role_;
    std::string temporaryPath_;
    UniqueFd fd_;
    bool keepTemporary_ = false;
};

}  // namespace tabload
