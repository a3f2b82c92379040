#include "rejects_file.h"

#include <utility>

namespace tabload {

RejectsFile::RejectsFile(std::string path, const std::vector<std::string>& protectedPaths)
    : file_(std::move(path), protectedPaths, "rejects file") {}

void RejectsFile::Add(std::string_view rawLine) {
    std::string text;
    if (!anyLine_ && haveHeader_) text.append(header_).push_back('\n');
    anyLine_ = true;
    text.append(rawLine).push_back('\n');
    file_.Write(text);
}

void RejectsFile::ReadyToPlace() {
    if (!anyLine_) return;
    file_.ReadyToPlace();
    // No line comes after this: all but the rename is done now, while a
    // failure still rolls the run back.
    file_.Seal();
}

bool RejectsFile::Finish(bool committed) {
    if (committed && anyLine_) return file_.Place();
    // Nothing refused, or nothing committed: no rejects file (one written in place is closed).
    file_.Discard();
    return true;
}

}  // namespace tabload
