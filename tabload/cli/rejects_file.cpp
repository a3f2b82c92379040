#include "rejects_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "output_place.h"

namespace tabload {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

RejectsFile::RejectsFile(std::string path, const std::vector<std::string>& protectedPaths) : path_(std::move(path)) {
    OpenedOutput opened = OpenOutput(path_, protectedPaths, "rejects file");
    fd_ = std::move(opened.fd);
    temporaryPath_ = std::move(opened.temporaryPath);
}

RejectsFile::~RejectsFile() {
    if (!temporaryPath_.empty() && !keepTemporary_) ::unlink(temporaryPath_.c_str());
}

void RejectsFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.Get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw EInOutError("Cannot write the rejects file " + path_ + ": " + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void RejectsFile::Add(std::string_view rawLine) {
    std::string text;
    if (!anyLine_ && haveHeader_) text.append(header_).push_back('\n');
    anyLine_ = true;
    text.append(rawLine).push_back('\n');
    Write(text);
}

void RejectsFile::ReadyToPlace() {
    if (temporaryPath_.empty() || !anyLine_) return;
    struct stat open {};
    struct stat named {};
    if (::fsync(fd_.Get()) != 0 || ::fstat(fd_.Get(), &open) != 0)
        throw EInOutError("Cannot write the rejects file " + path_ + ": " + std::strerror(errno));
    if (::stat(temporaryPath_.c_str(), &named) != 0) {
        const int error = errno;
        throw EInOutError("Cannot keep the rejects file " + path_ + ": " +
                          (error == ENOENT ? std::string("its folder, or the file written there, was removed during the import")
                                           : std::string(std::strerror(error))));
    }
    if (!SameFile(open, named))
        throw EInOutError("Cannot keep the rejects file " + path_ + ": its folder was changed during the import");
}

bool RejectsFile::Finish(bool committed) {
    if (temporaryPath_.empty()) return fd_.Close() == 0;
    bool placed = false;
    if (committed && anyLine_) {
        placed = PlaceOutput(fd_, temporaryPath_, path_);
        if (!placed) {
            keepTemporary_ = true;  // the committed run's refused lines stay there
            return false;
        }
    } else {
        fd_.Close();
        ::unlink(temporaryPath_.c_str());
    }
    temporaryPath_.clear();
    return true;
}

}  // namespace tabload
