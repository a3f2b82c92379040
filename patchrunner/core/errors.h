#pragma once
// Failure kinds of the updater. Each carries its kind's name, a message, and the code
// address at which it was raised; the run lets them escape to the error box.
#include <stdexcept>
#include <string>
#include <utility>

namespace patchrunner {

class Exception : public std::runtime_error {
public:
    const std::string& kind() const noexcept { return kind_; }
    /// Code address of the throw site, shown in the error box.
    const void* address() const noexcept { return address_; }

    /// What the run was doing and on which path, for the diagnosis on standard error;
    /// the error box shows neither. Set where they are known, on the way out.
    const std::string& step() const noexcept { return step_; }
    const std::string& path() const noexcept { return path_; }
    void SetStep(std::string step) {
        if (step_.empty()) step_ = std::move(step);
    }
    void SetPath(std::string path) {
        if (path_.empty()) path_ = std::move(path);
    }

protected:
    Exception(std::string kind, const std::string& message, const void* address)
        : std::runtime_error(message), kind_(std::move(kind)), address_(address) {}

private:
    std::string kind_;
    const void* address_;
    std::string step_;
    std::string path_;
};

/// Raises `failure` naming `path`.
template <class Failure>
[[noreturn]] void RaiseAt(Failure failure, std::string path) {
    failure.SetPath(std::move(path));
    throw failure;
}

// The constructors are never inlined, so that their return address lies in the code
// that raised the failure.

/// A file operation failed; the message is a fixed text or the system's text.
class EInOutError : public Exception {
public:
    [[gnu::noinline]] explicit EInOutError(const std::string& message)
        : Exception("EInOutError", message, __builtin_return_address(0)) {}
};

/// A folder that must exist does not.
class EDirectoryNotFoundException : public Exception {
public:
    [[gnu::noinline]] explicit EDirectoryNotFoundException(const std::string& message)
        : Exception("EDirectoryNotFoundException", message, __builtin_return_address(0)) {}
};

/// A path reaches the system's length limit.
class EPathTooLongException : public Exception {
public:
    [[gnu::noinline]] explicit EPathTooLongException(const std::string& message)
        : Exception("EPathTooLongException", message, __builtin_return_address(0)) {}
};

/// The system could not form a full path.
class ENotSupportedException : public Exception {
public:
    [[gnu::noinline]] explicit ENotSupportedException(const std::string& message)
        : Exception("ENotSupportedException", message, __builtin_return_address(0)) {}
};

/// A path or mask is blank or holds a character it may not hold, or two folders clash.
class EArgumentException : public Exception {
public:
    [[gnu::noinline]] explicit EArgumentException(const std::string& message)
        : Exception("EArgumentException", message, __builtin_return_address(0)) {}
};

/// A file that must exist does not.
class EFileNotFoundException : public Exception {
public:
    [[gnu::noinline]] explicit EFileNotFoundException(const std::string& message)
        : Exception("EFileNotFoundException", message, __builtin_return_address(0)) {}
};

}  // namespace patchrunner
