#pragma once
// A library loaded at run time through the system's loader, one file per platform.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tabload {

/// The client library's names when FBCLIENT_LIBRARY names none, tried in turn.
std::vector<std::string> SystemClientLibraryNames();

/// A library loaded for the rest of the process: the embedded engine starts threads
/// that may outlive an unload, so it is never taken out of memory.
class SharedLibrary {
public:
    /// Loads `name` as the system's loader finds it, or says in `whyNot` why it cannot.
    static std::optional<SharedLibrary> Load(const std::string& name, std::string& whyNot);

    /// The entry point `symbol`, or null when the library has none.
    void* Find(const char* symbol) const noexcept;

private:
    struct Closer {
        void operator()(void* handle) const noexcept;
    };
    explicit SharedLibrary(void* handle) noexcept : handle_(handle) {}
    std::unique_ptr<void, Closer> handle_;
};

}  // namespace tabload
