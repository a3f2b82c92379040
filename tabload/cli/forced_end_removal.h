#pragma once
// A file of tabload-cli's own under its temporary name, for as long as it is
// there: a second signal, which ends the program at once, removes it first.
#include <string>

#include "signal_cancellation.h"

namespace tabload {

class ForcedEndRemoval {
public:
    /// `temporaryPath` (nothing when null or empty) must live as long as this;
    /// `slot` is the rejects file's (0) or the report's (1).
    ForcedEndRemoval(const std::string* temporaryPath, int slot) : slot_(slot) {
        if (temporaryPath && !temporaryPath->empty())
            SignalCancellation::RemoveOnForcedEnd(temporaryPath->c_str(), slot_);
    }
    ~ForcedEndRemoval() { SignalCancellation::RemoveOnForcedEnd(nullptr, slot_); }
    ForcedEndRemoval(const ForcedEndRemoval&) = delete;
    ForcedEndRemoval& operator=(const ForcedEndRemoval&) = delete;

private:
    int slot_;
};

}  // namespace tabload
