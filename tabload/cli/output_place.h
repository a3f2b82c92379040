#pragma once
// Where tabload-cli writes a file of its own (the rejects file, the report): a
// regular file is written beside its place under a temporary name and renamed
// over it only at the end; a device or a FIFO is written in place.
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace tabload {

struct OpenedOutput {
    UniqueFd fd;
    std::string temporaryPath;  ///< empty when written in place
};

/// Checks the place and opens the file there before anything is imported.
/// Refuses (EInOutError "Cannot use the <role> <path>: why") a symbolic link, a
/// folder, any of `protectedPaths` (same device and inode), a file that holds a
/// Firebird database (whichever: a database named through an alias or another
/// host cannot be compared), a file that cannot be read to tell, and a folder
/// where no file can be created.
OpenedOutput OpenOutput(const std::string& path, const std::vector<std::string>& protectedPaths,
                        std::string_view role);

/// Makes sure the temporary file can still take its place: on disk and still
/// where it was made. The reason when not (its folder was removed, say).
std::string CannotPlace(int fd, const std::string& temporaryPath);

/// Gives the temporary file the mode a new file would get, syncs and closes it
/// and renames it over `path`. False when any step failed (the file stays under
/// its temporary name).
bool PlaceOutput(UniqueFd& fd, const std::string& temporaryPath, const std::string& path);

}  // namespace tabload
