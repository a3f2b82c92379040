#pragma once
// What a run of tabload-cli came to: decided once, it gives both the exit code
// and the report's word for it, so the two cannot disagree.
#include <string_view>

namespace tabload {

class RunOutcome {
public:
    enum Kind {
        kCompleted,
        kCompletedWithRefusedLines,
        kFailed,         ///< rolled back
        kNotStarted,     ///< no connection or a usage error: nothing was done
        kCommitOutcomeUnknown,
        kStopped,        ///< by SIGINT or SIGTERM before the commit: rolled back
    };

    constexpr RunOutcome(Kind kind) noexcept : kind_(kind) {}  // NOLINT: a Kind is an outcome
    static constexpr RunOutcome StoppedBy(int signal) noexcept { return RunOutcome(kStopped, signal); }

    constexpr Kind kind() const noexcept { return kind_; }

    constexpr int ExitCode() const noexcept {
        switch (kind_) {
        case kCompleted: return 0;
        case kFailed: return 1;
        case kNotStarted: return 2;
        case kCompletedWithRefusedLines: return 3;
        case kCommitOutcomeUnknown: return 4;
        case kStopped: break;
        }
        return 128 + signal_;
    }

    /// The report's "outcome".
    constexpr std::string_view Word() const noexcept {
        switch (kind_) {
        case kCompleted: return "completed";
        case kCompletedWithRefusedLines: return "completed with refused lines";
        case kFailed: return "failed";
        case kNotStarted: return "not started";
        case kCommitOutcomeUnknown: return "commit outcome unknown";
        case kStopped: break;
        }
        return "stopped";
    }

private:
    constexpr RunOutcome(Kind kind, int signal) noexcept : kind_(kind), signal_(signal) {}

    Kind kind_;
    int signal_ = 0;
};

}  // namespace tabload
