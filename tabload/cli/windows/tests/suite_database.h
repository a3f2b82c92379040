#pragma once
// A database on the server on 127.0.0.1 for one suite of tabload-cli.exe runs,
// created and dropped through the client library beside the tests (under Wine
// the forwarder to the Linux client library); the server writes it into /tmp.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_library.h"

namespace tabload::windows::test {

/// Why tabload-cli.exe cannot reach the server here, if it cannot.
std::optional<std::string> WhyNoServer();
std::string SysdbaPassword();

class SuiteDatabase {
public:
    /// Creates the database and runs `schema`, one statement per entry.
    explicit SuiteDatabase(const std::vector<std::string>& schema);
    ~SuiteDatabase();
    SuiteDatabase(const SuiteDatabase&) = delete;
    SuiteDatabase& operator=(const SuiteDatabase&) = delete;

    /// The name tabload-cli.exe is given: host and the server's path.
    const std::string& name() const noexcept { return name_; }
    /// Each statement in a transaction of its own, committed.
    void Run(const std::vector<std::string>& statements);
    /// The one text column of each row `select` gives, read in UTF8.
    std::vector<std::string> Rows(const std::string& select);
    /// Whether a statement of another attachment whose text holds `part` is under
    /// way (waiting on a lock, say), as the server's monitoring tables say.
    bool StatementUnderWay(const std::string& part);
    const ClientLibrary& fb() const noexcept { return fb_; }
    Login login() const { return {"SYSDBA", SysdbaPassword(), "UTF8"}; }

private:
    ClientLibrary fb_;
    std::string name_;
    bool created_ = false;
};

/// A change of a row held by a transaction of this program until it goes: another
/// transaction that must change or delete the row waits for it.
class HeldRow {
public:
    HeldRow(SuiteDatabase& database, const std::string& update);
    HeldRow(const HeldRow&) = delete;
    HeldRow& operator=(const HeldRow&) = delete;

private:
    Connection connection_;
    Transaction transaction_;  // rolled back when it goes
};

}  // namespace tabload::windows::test
