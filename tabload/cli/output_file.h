#pragma once
// Where tabload-cli writes a file of its own (the rejects file, the report): a
// regular file is written beside its place under a temporary name and renamed
// over it only at the end, with the permission bits (and owner) of the file it
// replaces; a device or a FIFO is written in place. A write that fails leaves
// nothing at the place. No wait for such a file (a FIFO without a reader, a
// pipe that is full) outlasts a stop signal (ReceivedSignal). On Windows a device
// name (NUL, CON, COM1, \\.\...) and a reparse point are refused, and a replaced
// file keeps what ReplaceFileA keeps of it (its security, attributes and times).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tabload {

/// A file of tabload-cli's own, from the check of its place to its end there.
class OutputFile {
public:
    /// Checks the place and opens the file there before anything is imported.
    /// Refuses (EInOutError "Cannot use the <role> <path>: why") a symbolic link, a
    /// folder, any of `protectedPaths` (same device and inode, or, existing or not,
    /// one name in one folder once links are followed), a file that holds a
    /// Firebird database (whichever: a database named through an alias or another
    /// host cannot be compared), a file that cannot be read to tell, a folder
    /// where no file can be created, and, in a sticky folder that others can
    /// write to, a file, FIFO or device that is neither the user's (effective
    /// uid) nor the folder owner's. A FIFO is waited for until it has a reader;
    /// a stop signal ends the wait with EInOutError.
    OutputFile(std::string path, const std::vector<std::string>& protectedPaths, std::string_view role);
    /// The file under its temporary name goes, unless it was kept.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// All of `bytes`, or EInOutError "Cannot write the <role> <path>: why", also
    /// when a stop signal has come and a file written in place cannot take them
    /// at once. Once a write has failed the file is lost and every later step
    /// fails with the same text; a temporary file is removed at once and the
    /// text says that nothing was written to the path.
    void Write(std::string_view bytes);
    /// Makes sure the temporary file can still take its place: on disk and still
    /// where it was made. EInOutError naming the file when not (its folder was
    /// removed, say); the file is then lost as after a failed write. Nothing to
    /// check for a file written in place.
    void ReadyToPlace();
    /// No more bytes: gives the temporary file its mode (that of the file it
    /// replaces, with its owner and group where they may be set, and without
    /// the group's bits when the group may not be; else the mode a new file
    /// gets), syncs and closes it. A failure is a failed write. Nothing to do
    /// for a file written in place.
    void Seal();
    /// Seals the temporary file unless that was done, and renames it over its
    /// place; a file written in place is closed. False when a step failed: the
    /// whole file stays under TemporaryPath() when only the rename failed, else
    /// nothing was written there and WhyNotWritten() says why.
    bool Place();
    /// Closes the file; the temporary one is removed.
    void Discard();

    /// Empty when the file is written in place (a device, a FIFO), has ended or is lost.
    const std::string& TemporaryPath() const noexcept { return temporaryPath_; }
    /// Why the file could not be written, once a step failed; empty until then.
    const std::string& WhyNotWritten() const noexcept { return failure_; }

private:
    /// Loses the file: records `why` (for a temporary file, with the words that
    /// nothing was written to the path), removes the temporary file when its
    /// name still leads to it, and throws EInOutError with that text.
    [[noreturn]] void Fail(const std::string& what, const std::string& why, bool removeTemporary = true);

    std::string path_;
    std::string role_;
    std::string temporaryPath_;
    // The open file and what the system keeps of the file it replaces.
    struct Native;
    std::unique_ptr<Native> native_;
    bool inPlace_ = false;
    bool sealed_ = false;
    bool keepTemporary_ = false;
    std::string failure_;
};

}  // namespace tabload
