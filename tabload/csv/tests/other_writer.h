#pragma once
// Another program's hold on a file for writing, as each platform lets one be
// seen: an open descriptor with an exclusive flock on Linux (a cooperating
// writer), an open handle with write access on Windows.
#include <memory>
#include <string>

namespace tabload::test {

class HeldForWriting {
public:
    /// Throws std::runtime_error when the file cannot be held so.
    explicit HeldForWriting(const std::string& path);
    ~HeldForWriting();
    HeldForWriting(const HeldForWriting&) = delete;
    HeldForWriting& operator=(const HeldForWriting&) = delete;

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

/// True when a writer could get the file for writing right now.
bool WriterCouldOpen(const std::string& path);

}  // namespace tabload::test
