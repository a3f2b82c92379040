// Windows: folders below the user's temporary folder (under Wine, the Unix one);
// there is no embedded engine here, so every database is made on the server on this
// machine through the client library's own CREATE DATABASE, and its script runs
// statement by statement as isql would (SET TERM, each statement committed). Under
// Wine the server is the Linux one and names a file by its Unix path.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "dpb.h"
#include "fb_client.h"
#include "fb_status.h"
#include "shared_library.h"
#include "sql_quoted.h"
#include "statement.h"
#include "test_database.h"

namespace tabload::test {

namespace fs = std::filesystem;

namespace {

using UnixName = char*(CDECL*)(const WCHAR*);

// Wine's own call, which a Windows system lacks.
UnixName UnixNameCall() {
    return reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
}

// Under Wine the Unix temporary folder through drive Z:, whose names the Unix side
// reads as they are; a path through another drive goes by a link named "c:", which the
// server would read as a host.
std::string TempPath() {
    if (UnixNameCall()) {
        const char* unixTemp = std::getenv("TMPDIR");
        std::string path = std::string("Z:") + (unixTemp && *unixTemp == '/' ? unixTemp : "/tmp") + "/";
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
    return std::string(buffer, length);
}

// The file's name as the server on this machine sees it.
std::string ServerPath(const fs::path& file) {
    const UnixName unixName = UnixNameCall();
    if (!unixName) return file.string();
    char* name = unixName(file.wstring().c_str());
    if (!name) throw std::runtime_error("no Unix name for " + file.string());
    std::string path(name);
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

using ExecuteImmediate = decltype(&::isc_dsql_execute_immediate);

// CREATE DATABASE is a statement the client runs itself, with no attachment yet.
ExecuteImmediate ExecuteImmediateCall() {
    static const ExecuteImmediate call = [] {
        std::string whyNot;
        static std::optional<SharedLibrary> library = SharedLibrary::Load(FbClient::DefaultLibraryName(), whyNot);
        for (const std::string& name : SystemClientLibraryNames()) {
            if (library) break;
            library = SharedLibrary::Load(name, whyNot);
        }
        if (!library) throw std::runtime_error("the client library cannot be loaded: " + whyNot);
        return reinterpret_cast<ExecuteImmediate>(library->Find("isc_dsql_execute_immediate"));
    }();
    if (!call) throw std::runtime_error("the client library has no isc_dsql_execute_immediate");
    return call;
}

// Where the terminator next ends a statement at or after `from`, outside quotes.
std::size_t TerminatorAt(const std::string& script, std::size_t from, const std::string& terminator) {
    char quote = 0;
    for (std::size_t i = from; i < script.size(); ++i) {
        const char c = script[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (script.compare(i, terminator.size(), terminator) == 0) {
            return i;
        }
    }
    return script.size();
}

// The statements of an isql script, SET TERM followed.
std::vector<std::string> ScriptStatements(const std::string& script) {
    std::vector<std::string> statements;
    std::string terminator = ";";
    std::size_t begin = 0;
    while (begin < script.size()) {
        const std::size_t end = TerminatorAt(script, begin, terminator);
        std::string text = script.substr(begin, end - begin);
        begin = end + terminator.size();
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        text = text.substr(first);
        if (text.size() > 8 && _strnicmp(text.c_str(), "set term", 8) == 0) {
            const std::size_t from = text.find_first_not_of(" \t", 8);
            terminator = text.substr(from, text.find_last_not_of(" \t\r\n") - from + 1);
            continue;
        }
        // Each statement is committed on its own.
        if (_stricmp(text.c_str(), "commit") == 0) continue;
        statements.push_back(std::move(text));
    }
    return statements;
}

}  // namespace

bool DatabasesNeedTheServer() { return true; }

TempFolder::TempFolder() {
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::path(TempPath()) / ("tabload-test-" + std::to_string(GetCurrentProcessId()) +
                                                           "-" + std::to_string(made++));
        if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot create a temporary folder in " + TempPath());
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

TestDatabase CreateDatabase(const TempFolder& folder, const std::string& fileName, int dialect,
                            const std::string& script, bool) {
    const std::optional<std::string> password = SysdbaPassword();
    if (!password) throw std::runtime_error("TABLOAD_TEST_SYSDBA_PASSWORD is not set");
    TestDatabase db;
    db.file = ServerPath(folder.path() / fileName);
    db.viaServer = true;
    db.connectName = "localhost:" + db.file.string();
    const std::string create = "create database " + SqlQuoted(db.connectName) + " user 'SYSDBA' password " +
                               SqlQuoted(*password) + " default character set NONE";
    static FbClient client(FbClient::DefaultLibraryName());
    StatusVector status;
    isc_db_handle created = 0;
    isc_tr_handle none = 0;
    ExecuteImmediateCall()(status.get(), &created, &none, static_cast<unsigned short>(create.size()), create.c_str(),
                           static_cast<unsigned short>(dialect),
                           nullptr);
    Check(client, status, "isc_dsql_execute_immediate");
    client.detach_database(status.get(), &created);
    Check(client, status, "isc_detach_database");

    const std::vector<std::string> statements = ScriptStatements(script);
    if (statements.empty()) return db;
    Attachment attachment(client, db.connectName,
                          BuildDpb({"user_name=SYSDBA"}, Secret(std::string(*password))));
    for (const std::string& text : statements) {
        TransactionHandle transaction;
        transaction.Start(attachment);
        Statement statement;
        statement.Prepare(attachment, transaction, text, dialect);
        statement.Execute(transaction, dialect, nullptr);
        statement.Drop();
        transaction.Commit();
    }
    return db;
}

void MakeReadOnly(const TestDatabase&) {
    throw std::runtime_error("MakeReadOnly: embedded databases only, and this platform's tests have none");
}

}  // namespace tabload::test
