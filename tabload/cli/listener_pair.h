#pragma once
// One run, two listeners: what the terminal prints and what the files keep are
// told apart, and each hears every event, `first` before `second`.
#include <cstdint>
#include <string_view>

#include "import_run.h"

namespace tabload {

class ListenerPair final : public ImportListener {
public:
    ListenerPair(ImportListener& first, ImportListener& second) : first_(first), second_(second) {}

    void HeaderRead(std::string_view rawLine) override {
        first_.HeaderRead(rawLine);
        second_.HeaderRead(rawLine);
    }
    void LineRefused(std::int64_t lineNumber, std::string_view rawLine, std::string_view column,
                     std::string_view cause) override {
        first_.LineRefused(lineNumber, rawLine, column, cause);
        second_.LineRefused(lineNumber, rawLine, column, cause);
    }
    void BlocksMayDiffer(std::string_view why) override {
        first_.BlocksMayDiffer(why);
        second_.BlocksMayDiffer(why);
    }
    void RunFailed(std::string_view cause) override {
        first_.RunFailed(cause);
        second_.RunFailed(cause);
    }
    void CommitOutcomeUnknown(std::string_view cause) override {
        first_.CommitOutcomeUnknown(cause);
        second_.CommitOutcomeUnknown(cause);
    }
    void BeforeCommit() override {
        first_.BeforeCommit();
        second_.BeforeCommit();
    }

private:
    ImportListener& first_;
    ImportListener& second_;
};

}  // namespace tabload
