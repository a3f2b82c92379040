/*
 * Keeps the tool's connection and the SQL dialect its statements use. Open asks for the login,
 * builds the parameter block, attaches and reads the database's dialect; only then does the new
 * attachment become the member, so a failure at any step leaves the object disconnected.
 * GetTableNames opens the connection itself when needed, while attachment() throws instead. Once
 * connected, the dialect in use stays at or below the database's own.
 */
#include "ib_database.h"

#include <algorithm>

#include "dpb.h"
#include "errors.h"
#include "fb_status.h"
#include "result_row.h"
#include "statement.h"

namespace tabload {

namespace {

constexpr const char* kUserNameParam = "user_name";

const char* const kTableListQuery =
    "Select RDB$RELATION_NAME from RDB$RELATIONS  where RDB$VIEW_BLR is NULL and "
    "RDB$SYSTEM_FLAG = 0 ORDER BY RDB$RELATION_NAME";

// The line "name=..." of the parameter lines, or end.
auto FindParamLine(std::vector<std::string>& params, std::string_view name) {
    // The '=' must follow the name directly, so "user_name" does not match "user_name2=x". The
    // size test comes first to keep the index in range; an empty value still matches.
    return std::find_if(params.begin(), params.end(), [name](const std::string& line) {
        return line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=';
    });
}

std::string ParamValueOf(std::vector<std::string>& params, std::string_view name) {
    const auto line = FindParamLine(params, name);
    // A missing line and a line with an empty value both give an empty string.
    return line == params.end() ? std::string() : line->substr(name.size() + 1);
}

void SetParamLine(std::vector<std::string>& params, std::string_view name, std::string_view value) {
    std::string line = std::string(name) + "=" + std::string(value);
    if (const auto existing = FindParamLine(params, name); existing != params.end())
        *existing = std::move(line);
    else
        params.push_back(std::move(line));
}

}  // namespace

TIBDatabase::TIBDatabase(const FbClient& client, Dialogs& dialogs) : client_(client), dialogs_(dialogs) {}

TIBDatabase::~TIBDatabase() { Close(); }

Attachment& TIBDatabase::attachment() {
    if (!attachment_) throw EDatabaseError("Database not connected");
    return attachment_;
}

void TIBDatabase::SetSQLDialect(int dialect) {
    if (dialect < 1) throw EDatabaseError("SQL dialect " + std::to_string(dialect) + " is not supported");
    // Dialect 3 is refused on a connected dialect 1 database. While disconnected the limit is
    // unknown, so the value is accepted and Open lowers it if necessary.
    if (Connected() && dialect > dbDialect_)
        throw EDatabaseError("SQL dialect " + std::to_string(dialect) + " is not supported in this database");
    sqlDialect_ = dialect;
}

Secret TIBDatabase::Login() {
    std::optional<Credentials> answer = dialogs_.AskLogin(DatabaseName, ParamValueOf(Params, kUserNameParam));
    if (!answer) throw EDatabaseError("Login cancelled");
    // Stored before the attach is tried, so after a refused login the next prompt can offer the
    // same name.
    SetParamLine(Params, kUserNameParam, answer->userName);
    return std::move(answer->password);
}

void TIBDatabase::Open() {
    if (Connected()) throw EDatabaseError("Database is already connected");
    if (DatabaseName.empty()) throw EDatabaseError("Database name is missing");
    // Both are wiped as they go, on every path; the password is never kept.
    const Secret password = Login();
    const Secret dpb(BuildDpb(Params, password));
    // Held in a local first: if QueryDialect throws, its destructor detaches the new connection.
    Attachment attachment(client_, DatabaseName, dpb.Reveal());
    const int dbDialect = attachment.QueryDialect();
    attachment_ = std::move(attachment);
    dbDialect_ = dbDialect;
    // Only ever lowers: 3 becomes 1 on a dialect 1 database, but 1 stays 1 on a dialect 3 one. A
    // lowered value also stays for later connections until SetSQLDialect changes it.
    if (dbDialect_ < sqlDialect_) sqlDialect_ = dbDialect_;
}

void TIBDatabase::Close() noexcept {
    if (!attachment_) return;
    try {
        attachment_.Detach();
    } catch (const std::exception&) {
        // A connection that cannot be ended cleanly is gone for us all the same.
    }
    attachment_ = Attachment();
}

void TIBDatabase::CancelOperation() noexcept {
    if (!attachment_) return;
    StatusVector ignored;  // nothing in progress is no failure
    client_.cancel_operation(ignored.get(), attachment_.handle(), fb_cancel_raise);
}

void TIBDatabase::GetTableNames(std::vector<std::string>& names) {
    if (!Connected()) Open();
    // A transaction of its own, read only: a failure rolls it back as its handle
    // goes, which leaves nothing different from a commit.
    TransactionHandle internal;
    internal.Start(attachment_);
    Statement statement;
    statement.Prepare(attachment_, internal, kTableListQuery, sqlDialect_);
    ResultRow row(statement.output());
    statement.Execute(internal, sqlDialect_, nullptr);
    // Cleared only once the query has run, so an earlier failure leaves the caller's list as it
    // was. A failure while fetching leaves the names read so far.
    names.clear();
    while (statement.Fetch(sqlDialect_)) names.push_back(RightTrimmed(row.Text(0)));
    // The statement goes before its transaction ends. On an exception the order is the same, as
    // the statement was declared later and is destroyed first.
    statement.Drop();
    internal.Commit();
}

}  // namespace tabload
