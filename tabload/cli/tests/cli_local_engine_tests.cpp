// Local database files as an ordinary user: the demo's database and an import by
// the user nobody, who may not use the engine's default lock folder; and what two
// engines do on one file when one of them has a lock folder of its own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dpb.h"
#include "errors.h"
#include "program_run.h"
#include "test_database.h"

namespace tabload::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
constexpr const char* kRunuser = "/usr/sbin/runuser";

// What a run as nobody gets from this process's environment: nothing that names
// a password, a user, a lock folder or another Firebird.
const std::vector<std::string> kDroppedVariables{"ISC_PASSWORD", "ISC_USER",       "FIREBIRD_LOCK",  "FIREBIRD",
                                                 "FBCLIENT_LIBRARY", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};

/// Runs `args` as the user nobody with `env` (and HOME=/nonexistent unless given);
/// standard output and error go to files in `outputs`.
ProgramOutput AsNobody(const fs::path& outputs, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> command{kRunuser, "-u", "nobody", "--", "/usr/bin/env"};
    for (const std::string& name : kDroppedVariables) command.insert(command.end(), {"-u", name});
    std::map<std::string, std::string> given{{"HOME", "/nonexistent"}};
    for (const auto& [name, value] : env) given[name] = value;
    for (const auto& [name, value] : given) command.push_back(name + "=" + value);
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(outputs, {command, {}});
}

/// A folder that nobody owns and only nobody may write, below /tmp.
class NobodyFolder {
public:
    NobodyFolder() {
        std::string pattern = (fs::temp_directory_path() / "tabload-nobody-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        Own(path_);
    }
    ~NobodyFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    NobodyFolder(const NobodyFolder&) = delete;
    NobodyFolder& operator=(const NobodyFolder&) = delete;

    const fs::path& path() const noexcept { return path_; }
    /// A folder of nobody's below this one.
    fs::path Folder(const std::string& name) const {
        fs::create_directories(path_ / name);
        Own(path_ / name);
        return path_ / name;
    }

    /// Gives a file or folder to nobody, open to nobody alone.
    static void Own(const fs::path& path) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || ::chmod(path.c_str(), 0700) != 0)
            throw std::runtime_error("cannot give " + path.string() + " to nobody");
    }

private:
    fs::path path_;
};

uid_t NobodyUid() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : static_cast<uid_t>(-1);
}

// Why a run as nobody cannot show anything here, if it cannot.
std::optional<std::string> NobodyCannotShow(const fs::path& outputs) {
    if (::geteuid() != 0) return "runs programs as the user nobody through runuser, which needs root";
    if (!::getpwnam("nobody") || ::access(kRunuser, X_OK) != 0) return "needs the user nobody and runuser";
    if (AsNobody(outputs, {"/usr/bin/test", "-x", TABLOAD_CLI_PATH}).exitCode != 0)
        return std::string("nobody may not run ") + TABLOAD_CLI_PATH;
    if (AsNobody(outputs, {"/usr/bin/test", "-r", (kSourceRoot / "scripts/demo-database").string()}).exitCode != 0)
        return "nobody may not read scripts/demo-database";
    if (AsNobody(outputs, {"/usr/bin/test", "-w", "/tmp/firebird", "-a", "-x", "/tmp/firebird"}).exitCode == 0)
        return "nobody may use /tmp/firebird here, so the engine's default lock folder serves";
    return std::nullopt;
}

struct FolderInfo {
    bool exists = false;
    uid_t owner = 0;
    unsigned mode = 0;
};

FolderInfo InfoOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return {true, info.st_uid, static_cast<unsigned>(info.st_mode & 07777)};
}

// gfix's full validation: nothing to say about a whole database.
std::string ValidationReport(const fs::path& file) {
    TempFolder outputs;
    const ProgramOutput run = RunProgram(outputs.path(), {{"/usr/bin/gfix", "-v", "-full", "-user", "SYSDBA", file}, {}});
    return run.exitCode == 0 ? run.out + run.err : "gfix failed (" + std::to_string(run.exitCode) + "): " + run.err;
}

std::vector<std::string> CliArgs(const fs::path& database, const std::string& table, const fs::path& csv) {
    return {TABLOAD_CLI_PATH, "--database", database.string(), "--user", "SYSDBA", "--table", table, "--csv",
            csv.string()};
}

// ---------------------------------------------------------------------------
// The demo's database and an import, as nobody.

struct LockFolderRow {
    const char* name;
    std::map<std::string, std::string> env;  ///< "{dir}" stands for nobody's folder
    const char* lockFolder;                  ///< where the engine's lock files must go
};

const LockFolderRow kLockFolderRows[] = {
    {"runtime_folder", {{"XDG_RUNTIME_DIR", "{dir}/run"}}, "run/firebird"},
    {"cache_folder_without_a_runtime_folder", {{"XDG_CACHE_HOME", "{dir}/cache"}}, "cache/firebird"},
    {"cache_below_home", {{"HOME", "{dir}/home"}}, "home/.cache/firebird"},
    {"runtime_folder_of_another_user_is_passed_over", {{"XDG_RUNTIME_DIR", "/root"}, {"HOME", "{dir}/home"}},
     "home/.cache/firebird"},
};

void PrintTo(const LockFolderRow& row, std::ostream* os) { *os << row.name; }

class NobodyImportTest : public testing::TestWithParam<LockFolderRow> {};

TEST_P(NobodyImportTest, DemoDatabaseAndImportWorkInFoldersOfTheUsersOwn) {
    const LockFolderRow& row = GetParam();
    TempFolder outputs;
    if (const auto why = NobodyCannotShow(outputs.path())) GTEST_SKIP() << *why;
    const NobodyFolder nobody;
    for (const char* folder : {"run", "cache", "home"}) nobody.Folder(folder);
    std::map<std::string, std::string> env;
    for (auto [name, value] : row.env) {
        if (const auto at = value.find("{dir}"); at != std::string::npos) value.replace(at, 5, nobody.path().string());
        env[name] = value;
    }
    const fs::path demo = nobody.path() / "demo";

    const ProgramOutput created =
        AsNobody(outputs.path(), {"/usr/bin/bash", (kSourceRoot / "scripts/demo-database").string(), demo}, env);
    ASSERT_EQ(created.exitCode, 0) << created.out << created.err;
    const ProgramOutput imported =
        AsNobody(outputs.path(), [&] {
            std::vector<std::string> args = CliArgs(demo / "demo.fdb", "CUSTOMERS", demo / "customers.csv");
            args.push_back("--header");
            return args;
        }(), env);
    EXPECT_EQ(imported.exitCode, 0) << imported.err;

    const FolderInfo lock = InfoOf(nobody.path() / row.lockFolder);
    EXPECT_TRUE(lock.exists) << row.lockFolder;
    EXPECT_EQ(lock.owner, NobodyUid());
    EXPECT_EQ(lock.mode, 0700u);
    struct stat file {};
    ASSERT_EQ(::stat((demo / "demo.fdb").c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, NobodyUid());
    const TestDatabase db{demo / "demo.fdb", (demo / "demo.fdb").string()};
    EXPECT_EQ(QueryRows(db, "select ID from CUSTOMERS order by ID"),
              (std::vector<Row>{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}));
}

INSTANTIATE_TEST_SUITE_P(Rows, NobodyImportTest, testing::ValuesIn(kLockFolderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The engine's configuration decides whether a lock folder of its own is safe.

struct ConfigurationRow {
    const char* name;
    std::map<std::string, std::string> files;  ///< the Firebird root's files: firebird.conf and what it includes
    int exitCode;
    const char* part;       ///< in standard error
    bool ownFolderMade;     ///< the engine was pointed at nobody's own lock folder
};

const ConfigurationRow kConfigurationRows[] = {
    // The user's lock folder only with engines that keep the file to themselves.
    {"super_set_explicitly", {{"firebird.conf", "ServerMode = Super\n"}}, 0, "完了しました。", true},
    {"classic_shares_files_so_the_default_stays",
     {{"firebird.conf", "# shared\n  servermode=Classic # per process\n"}}, 2, "/tmp/firebird", false},
    {"superclassic_in_an_included_file_is_found_once_loaded",
     {{"firebird.conf", "include shared.conf\n"}, {"shared.conf", "ServerMode = SuperClassic\n"}}, 2,
     "ServerMode = SuperClassic", true},
};

void PrintTo(const ConfigurationRow& row, std::ostream* os) { *os << row.name; }

class EngineConfigurationTest : public testing::TestWithParam<ConfigurationRow> {};

TEST_P(EngineConfigurationTest, OwnLockFolderOnlyWhenTheEngineOpensFilesExclusively) {
    const ConfigurationRow& row = GetParam();
    TempFolder outputs;
    if (const auto why = NobodyCannotShow(outputs.path())) GTEST_SKIP() << *why;
    const NobodyFolder nobody;
    const fs::path root = nobody.Folder("fbroot");
    for (const auto& [name, text] : row.files) {
        std::ofstream(root / name) << text;
        ::chmod((root / name).c_str(), 0644);
    }
    const fs::path data = nobody.Folder("data");
    const TestDatabase db = CreateDatabase(outputs, "t.fdb", 3, "create table T (X integer, N varchar(10));");
    fs::copy_file(db.file, data / "t.fdb");
    NobodyFolder::Own(data / "t.fdb");
    const fs::path csv = outputs.WriteFile("t.csv", "1,a\n2,b\n");
    nobody.Folder("run");

    const ProgramOutput run = AsNobody(outputs.path(), CliArgs(data / "t.fdb", "T", csv),
                                       {{"FIREBIRD", root.string()}, {"XDG_RUNTIME_DIR", (nobody.path() / "run").string()}});

    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.err.find(row.part), std::string::npos) << run.err;
    EXPECT_EQ(InfoOf(nobody.path() / "run/firebird").exists, row.ownFolderMade);
    const TestDatabase copy{data / "t.fdb", (data / "t.fdb").string()};
    EXPECT_EQ(QueryRows(copy, "select count(*) from T").at(0).at(0), row.exitCode == 0 ? "2" : "0");
}

INSTANTIATE_TEST_SUITE_P(Rows, EngineConfigurationTest, testing::ValuesIn(kConfigurationRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Two engines on one file: nobody's, with its own lock folder, and the server or
// another embedded engine with the default one. Never both at once.

const char* const kTable = "create table T (X integer, N varchar(10));";

FbClient& Client() {
    static FbClient client(FbClient::DefaultLibraryName());
    return client;
}

Attachment Attach(const std::string& name, const std::string& password = {}) {
    return Attachment(Client(), name, BuildDpb({"user_name=SYSDBA"}, Secret(password)));
}

// Why attaching failed, or empty when it succeeded.
std::string AttachFailure(const std::string& name, const std::string& password = {}) {
    try {
        Attach(name, password);
        return {};
    } catch (const EDatabaseError& e) {
        return e.what();
    }
}

struct Shared {
    TempFolder folder;  // open to every user: the server, nobody and root all reach the file
    TestDatabase db;
    fs::path csv;
    fs::path run;       // nobody's runtime folder
};

// A database that the server and nobody may both write, with an empty table T.
void MakeShared(Shared& shared, bool viaServer, const NobodyFolder& nobody, std::size_t lines = 2) {
    shared.db = CreateDatabase(shared.folder, "both.fdb", 3, kTable, viaServer);
    ::chmod(shared.db.file.c_str(), 0666);
    std::string text;
    for (std::size_t i = 1; i <= lines; ++i) text += std::to_string(i) + ",n" + std::to_string(i) + "\n";
    shared.csv = shared.folder.WriteFile("lines.csv", text);
    shared.run = nobody.Folder("run");
}

ProgramOutput NobodyImports(const Shared& shared) {
    return AsNobody(shared.folder.path(), CliArgs(shared.db.file, "T", shared.csv),
                    {{"XDG_RUNTIME_DIR", shared.run.string()}});
}

TEST(TwoEnginesTest, EmbeddedOpenOfAFileTheServerHoldsIsRefused) {
    const auto password = SysdbaPassword();
    if (!password) GTEST_SKIP() << "needs the server's SYSDBA password (TABLOAD_TEST_SYSDBA_PASSWORD)";
    Shared shared;
    if (const auto why = NobodyCannotShow(shared.folder.path())) GTEST_SKIP() << *why;
    const NobodyFolder nobody;
    MakeShared(shared, true, nobody);

    {
        const Attachment server = Attach(shared.db.connectName, *password);
        const ProgramOutput run = NobodyImports(shared);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        // Refused by the file lock, not by the lock folder.
        EXPECT_NE(run.err.find("Database already opened with engine instance"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Permission denied"), std::string::npos) << run.err;
        EXPECT_TRUE(InfoOf(shared.run / "firebird").exists);
    }
    EXPECT_EQ(QueryRows(shared.db, "select count(*) from T").at(0).at(0), "0");
    EXPECT_EQ(ValidationReport(shared.db.file), "");
}

TEST(TwoEnginesTest, EmbeddedOpenOfAFileAnotherEmbeddedEngineHoldsIsRefused) {
    Shared shared;
    if (const auto why = NobodyCannotShow(shared.folder.path())) GTEST_SKIP() << *why;
    const NobodyFolder nobody;
    MakeShared(shared, false, nobody);

    {
        // This process's engine, with the default lock folder.
        const Attachment embedded = Attach(shared.db.connectName);
        const ProgramOutput run = NobodyImports(shared);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("Database already opened with engine instance"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Permission denied"), std::string::npos) << run.err;
    }
    EXPECT_EQ(QueryRows(shared.db, "select count(*) from T").at(0).at(0), "0");
    EXPECT_EQ(ValidationReport(shared.db.file), "");
}

// The process that holds a write lock on the whole file, if one does.
std::optional<pid_t> WholeFileWriteLockHolder(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access;
        pid_t pid = 0;
        fields >> number >> kind >> advisory >> access >> pid;
        if (kind == "FLOCK" && access == "WRITE" && line.find(inode) != std::string::npos) return pid;
    }
    return std::nullopt;
}

uid_t OwnerOfProcess(pid_t pid) {
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

pid_t ParentOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("PPid:")) return std::stoi(line.substr(5));
    return 0;
}

TEST(TwoEnginesTest, FileAnImportWithItsOwnLockFolderHoldsIsRefusedToOtherEngines) {
    Shared shared;
    if (const auto why = NobodyCannotShow(shared.folder.path())) GTEST_SKIP() << *why;
    const NobodyFolder nobody;
    constexpr std::size_t kLines = 60000;  // long enough to be caught while it runs
    MakeShared(shared, false, nobody, kLines);

    ProgramOutput run;
    std::thread importing([&] { run = NobodyImports(shared); });
    struct Joined {
        std::thread& thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } joined{importing};
    std::optional<pid_t> holder;
    for (auto waited = 0ms; !holder && waited < 30s; waited += 1ms) {
        holder = WholeFileWriteLockHolder(shared.db.file);
        if (!holder) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(holder) << "nobody's import never held the file";
    EXPECT_EQ(OwnerOfProcess(*holder), NobodyUid());
    // runuser stops itself when its child stops, and goes on only when continued.
    const pid_t runuser = ParentOf(*holder);
    // Held still while the other engines try.
    ::kill(*holder, SIGSTOP);
    const bool stillHeld = WholeFileWriteLockHolder(shared.db.file) == holder;
    const std::string embedded = AttachFailure(shared.db.connectName);
    const auto password = SysdbaPassword();
    const std::string server = password ? AttachFailure("localhost:" + shared.db.file.string(), *password) : "";
    if (runuser > 1) ::kill(runuser, SIGCONT);
    ::kill(*holder, SIGCONT);
    importing.join();

    ASSERT_TRUE(stillHeld);
    EXPECT_NE(embedded.find("Database already opened with engine instance"), std::string::npos) << embedded;
    if (password) {
        EXPECT_NE(server.find("Database already opened with engine instance"), std::string::npos) << server;
    }
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(InfoOf(shared.run / "firebird").exists);
    EXPECT_EQ(QueryRows(shared.db, "select count(*), sum(X) from T"),
              (std::vector<Row>{{std::to_string(kLines), std::to_string(kLines * (kLines + 1) / 2)}}));
    EXPECT_EQ(ValidationReport(shared.db.file), "");
}

}  // namespace
}  // namespace tabload::test
