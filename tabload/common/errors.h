#pragma once
// Failure kinds of the import tool, each with its kind's name and a message.
// Caught where a failure is an answer (the connection, a refused line, a block
// sent again in halves, the commit, the catalogue read for blocks); anything
// else ends the run, or the program in the front ends' main.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tabload {

class Exception : public std::runtime_error {
public:
    Exception(std::string kind, const std::string& message)
        : std::runtime_error(message), kind_(std::move(kind)) {}
    const std::string& kind() const noexcept { return kind_; }

private:
    std::string kind_;
};

/// A file cannot be opened or read (the CSV file).
class EInOutError : public Exception {
public:
    explicit EInOutError(const std::string& message) : Exception("EInOutError", message) {}
};

/// A field cannot be converted to its column's value kind.
class EConvertError : public Exception {
public:
    explicit EConvertError(const std::string& message) : Exception("EConvertError", message) {}
};

/// One error of the client's status vector: its code (an isc_ code of iberror.h)
/// and the string parameters it carries, in order.
struct DatabaseErrorCode {
    std::intptr_t code = 0;
    std::vector<std::string> strings;
};

/// The client library or the server refused something, or the session was misused.
/// The message is the client's text; the client call that failed and the status
/// vector's codes are kept apart, so callers decide by code, not by words.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(const std::string& message, bool concernsDatabase = false, std::string call = {},
                            std::vector<DatabaseErrorCode> codes = {})
        : Exception("EDatabaseError", message), concernsDatabase_(concernsDatabase), call_(std::move(call)),
          codes_(std::move(codes)) {}
    /// The connection or the database failed (lost connection, shutdown, read-only
    /// database, I/O error, no space, cancelled), or the statement itself cannot be
    /// prepared (no right, no such column): not the values of one line, so no later
    /// line can succeed either.
    bool concernsDatabase() const noexcept { return concernsDatabase_; }
    /// The client call that failed ("isc_dsql_execute"), or empty.
    const std::string& call() const noexcept { return call_; }
    /// The status vector's errors in order; empty for the session's own refusals.
    const std::vector<DatabaseErrorCode>& codes() const noexcept { return codes_; }

private:
    bool concernsDatabase_;
    std::string call_;
    std::vector<DatabaseErrorCode> codes_;
};

/// The error's text for whoever diagnoses it (the command line's cause): the
/// message, then the client call that failed, if any, on a line of its own.
inline std::string DiagnosticText(const std::exception& error) {
    std::string text = error.what();
    if (const auto* database = dynamic_cast<const EDatabaseError*>(&error); database && !database->call().empty())
        text += "\n(" + database->call() + ")";
    return text;
}

/// The commit's answer never came: the connection was lost while committing, so
/// whether the transaction was committed is not known to the client.
class ECommitOutcomeUnknown : public EDatabaseError {
public:
    ECommitOutcomeUnknown(const std::string& message, std::string call, std::vector<DatabaseErrorCode> codes = {})
        : EDatabaseError(message, /*concernsDatabase=*/true, std::move(call), std::move(codes)) {}
};

/// The user stopped the run (a signal in the command-line front end).
class EAbort : public Exception {
public:
    explicit EAbort(const std::string& message) : Exception("EAbort", message) {}
};

/// More lines were refused than the run allows: it stops there and rolls back.
class ETooManyRefused : public Exception {
public:
    explicit ETooManyRefused(const std::string& message) : Exception("ETooManyRefused", message) {}
};

/// The client library cannot be loaded.
class EClientLibraryError : public Exception {
public:
    explicit EClientLibraryError(const std::string& message)
        : Exception("EClientLibraryError", message) {}
};

}  // namespace tabload
