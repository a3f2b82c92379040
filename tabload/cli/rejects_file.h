#pragma once
// The rejects file of tabload-cli: the header and every refused line, as read.
// A regular file (or a new one) is written beside its place under a temporary
// name and put in place only after the commit, with the permission bits of the
// file it replaces; a device or a FIFO is written in place as lines are refused.
#include <string>
#include <string_view>
#include <vector>

#include "output_file.h"

namespace tabload {

class RejectsFile {
public:
    /// Checks the place and opens the file before anything is imported. Refuses
    /// (EInOutError) a symbolic link, a folder, any of `protectedPaths` (the CSV
    /// file, the database file, the report: the same file, or the same name in the
    /// same folder whether or not it exists yet), a file that holds a
    /// Firebird database (whichever: a database named through an alias or another
    /// host cannot be compared), a file that cannot be read to tell, a folder
    /// where no file can be created, and another user's file in a sticky folder
    /// that others can write to (OutputFile).
    RejectsFile(std::string path, const std::vector<std::string>& protectedPaths);

    /// The header goes first, once a line is refused.
    void SetHeader(std::string_view rawLine) { header_ = std::string(rawLine); haveHeader_ = true; }
    void Add(std::string_view rawLine);

    /// Before the commit: makes sure the refused lines can be put in place (the
    /// temporary file is synced, closed with its mode and still where it was
    /// made). EInOutError naming the rejects file when not (its folder was
    /// removed, the disk is full): nothing is then written to its place.
    void ReadyToPlace();

    /// After a commit with refused lines, renames the temporary file into place;
    /// otherwise removes it. Returns false when the rename failed (the lines stay
    /// in TemporaryPath()).
    bool Finish(bool committed);
    const std::string& TemporaryPath() const noexcept { return file_.TemporaryPath(); }

private:
    OutputFile file_;
    std::string header_;
    bool haveHeader_ = false;
    bool anyLine_ = false;
};

}  // namespace tabload
