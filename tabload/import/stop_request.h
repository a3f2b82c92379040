#pragma once
// A stop of the import asked for from outside the run (a signal, the window).
// The run checks it before each line and just before its commit; once the
// commit has returned, the run is complete whatever is asked.
#include <atomic>

#include "errors.h"

namespace tabload {

class StopRequest {
public:
    /// From any thread, or from a signal handler: one lock-free store. The first
    /// reason stays; `reason` must outlive the run.
    void Ask(const char* reason) noexcept {
        const char* none = nullptr;
        reason_.compare_exchange_strong(none, reason);
    }
    bool Asked() const noexcept { return reason_.load() != nullptr; }
    /// Fails the run (EAbort, with the reason) when a stop was asked.
    void ThrowIfAsked() const {
        if (const char* reason = reason_.load()) throw EAbort(reason);
    }

private:
    static_assert(std::atomic<const char*>::is_always_lock_free);
    std::atomic<const char*> reason_{nullptr};
};

}  // namespace tabload
