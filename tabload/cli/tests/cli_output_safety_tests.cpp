// How far tabload-cli's own files reach, as another local user would try it. In
// a sticky folder that others can write to, an existing FIFO, device or file of
// another user is refused unless it is the folder owner's (the kernel's
// protected_fifos / protected_regular rules); a file that is replaced keeps its
// permission bits and owner; and a write that fails leaves nothing partial at
// the final name. Each case runs the real program as root over a real embedded
// database (through the server where the program itself runs as nobody): other
// users' files are made by nobody, full disks are small tmpfs mounts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "program_run.h"
#include "test_database.h"
#include "unique_fd.h"

namespace tabload::test {
namespace {

namespace fs = std::filesystem;

const char* const kSchema =
    "create table ITEMS (ID integer not null primary key, NAME varchar(5), PRICE double precision);\n"
    "insert into ITEMS values (100, 'old', 1);\n";
const char* const kIds = "select ID from ITEMS order by ID";
const std::vector<Row> kOldRow{{"100"}};
const std::vector<Row> kNewRow{{"1"}};
// One line goes in, one is refused (its key given twice).
const char* const kOneRefused = "1,a,1\n1,dup,2\n";
const char* const kRefusedLine = "1,dup,2\n";

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct Ids {
    uid_t uid;
    gid_t gid;
};

Ids Nobody() {
    const passwd* entry = ::getpwnam("nobody");
    if (!entry) throw std::runtime_error("no user nobody");
    return {entry->pw_uid, entry->pw_gid};
}

struct stat StatOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error(path.string() + ": " + std::strerror(errno));
    return info;
}

// A shell command run as the user nobody.
void AsNobody(const fs::path& folder, const std::string& command) {
    const ProgramOutput run =
        RunProgram(folder, {{"/usr/sbin/runuser", "-u", "nobody", "--", "/bin/sh", "-c", command}, {}});
    if (run.exitCode != 0) throw std::runtime_error("as nobody: " + command + ": " + run.err);
}

// Nothing of the program under a temporary name ("NAME.XXXXXX") beside `path`.
void ExpectNoTemporaryBeside(const fs::path& path) {
    const std::string prefix = path.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(prefix, 0), 0u) << entry.path();
}

// This process's umask, which the program inherits, for one scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

// The program over the test database, after --database, --user and --replace.
struct ProgramFixture {
    TempFolder folder;
    TestDatabase db = CreateDatabase(folder, "safe.fdb", 3, kSchema);

    ProgramOutput Import(const std::string& csvText, std::vector<std::string> more,
                         std::map<std::string, std::string> env = {}, const std::string& table = "ITEMS") {
        return ImportFrom(folder.WriteFile("in.csv", csvText), std::move(more), std::move(env), table);
    }
    ProgramOutput ImportFrom(const fs::path& csv, std::vector<std::string> more,
                             std::map<std::string, std::string> env = {}, const std::string& table = "ITEMS") {
        std::vector<std::string> args{TABLOAD_CLI_PATH, "--database", db.connectName, "--user", "SYSDBA", "--table",
                                      table,            "--csv",      csv.string(),  "--replace"};
        args.insert(args.end(), more.begin(), more.end());
        return RunProgram(folder.path(), {std::move(args), std::move(env)});
    }
};

// ---- the shared-folder rule

enum class Planted { Fifo, File, Device };

struct SharedFolderRow {
    const char* name;
    const char* option;       // the planted file is --rejects or --report
    Planted planted;
    bool plantedByNobody;     // else the program's own user made it
    mode_t folderMode;
    bool folderOfNobody;      // else root's
    const char* refusal;      // after "Cannot use the <role> <path>: "; nullptr: the file is written
};

void PrintTo(const SharedFolderRow& row, std::ostream* os) { *os << row.name; }

const SharedFolderRow kSharedFolderRows[] = {
    {"fifo_of_another_user_as_rejects", "--rejects", Planted::Fifo, true, 01777, false,
     "it is another user's FIFO in a sticky folder that others can write to"},
    {"fifo_of_another_user_as_report", "--report", Planted::Fifo, true, 01777, false,
     "it is another user's FIFO in a sticky folder that others can write to"},
    {"file_of_another_user_as_rejects", "--rejects", Planted::File, true, 01777, false,
     "it is another user's file in a sticky folder that others can write to"},
    {"file_of_another_user_as_report", "--report", Planted::File, true, 01777, false,
     "it is another user's file in a sticky folder that others can write to"},
    {"device_of_another_user_as_rejects", "--rejects", Planted::Device, true, 01777, false,
     "it is another user's device in a sticky folder that others can write to"},
    // The kernel's stricter level: a folder only its group may write to.
    {"file_of_another_user_in_a_group_writable_sticky_folder", "--rejects", Planted::File, true, 01770, false,
     "it is another user's file in a sticky folder that others can write to"},
    // In a folder of nobody's: the user's own file, and the folder owner's.
    {"own_file_is_written", "--rejects", Planted::File, false, 01777, true, nullptr},
    {"own_file_is_written_as_report", "--report", Planted::File, false, 01777, true, nullptr},
    {"folder_owners_file_is_written", "--rejects", Planted::File, true, 01777, true, nullptr},
};

class SharedFolderTest : public ProgramFixture, public testing::TestWithParam<SharedFolderRow> {};

TEST_P(SharedFolderTest, OnlyOwnOrFolderOwnersFilesAreWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user are made through runuser, which needs root";
    const SharedFolderRow& row = GetParam();
    const bool asReport = std::string(row.option) == "--report";
    const fs::path shared = folder.path() / "shared";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(row.folderMode));
    if (row.folderOfNobody) {
        AsNobody(folder.path(), "mkdir " + Quoted(shared) + " && chmod " + mode + " " + Quoted(shared));
    } else {
        fs::create_directory(shared);
        // Where only the folder's group may write, nobody writes as a member.
        if ((row.folderMode & 0002) == 0) {
            ASSERT_EQ(::chown(shared.c_str(), 0, Nobody().gid), 0);
        }
        ASSERT_EQ(::chmod(shared.c_str(), row.folderMode), 0);
    }
    const fs::path target = shared / (asReport ? "rep.json" : "refused.csv");
    const std::string oldText = "CUSTOMER_ID,CARD\n";
    switch (row.planted) {
    case Planted::Fifo:
        AsNobody(folder.path(), "mkfifo -m 0622 " + Quoted(target));
        break;
    case Planted::File:
        if (row.plantedByNobody) {
            AsNobody(folder.path(), "printf 'CUSTOMER_ID,CARD\\n' > " + Quoted(target));
        } else {
            std::ofstream(target) << oldText;
        }
        break;
    case Planted::Device:
        // nobody cannot make a device; it may well own one (a terminal, say).
        ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << std::strerror(errno);
        ASSERT_EQ(::chown(target.c_str(), Nobody().uid, Nobody().gid), 0);
        break;
    }
    const struct stat before = StatOf(target);
    // The planted FIFO's reader, there before the program could open it.
    const UniqueFd reader(row.planted == Planted::Fifo ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);

    const ProgramOutput run = Import(kOneRefused, {row.option, target.string()});

    const struct stat after = StatOf(target);
    if (row.refusal) {
        EXPECT_EQ(run.exitCode, 2) << run.err;
        const std::string message = std::string("Cannot use the ") + (asReport ? "report " : "rejects file ") +
                                    target.string() + ": " + row.refusal;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(QueryRows(db, kIds), kOldRow);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (row.planted == Planted::Fifo) {
            char got[256];
            EXPECT_LE(::read(reader.Get(), got, sizeof got), 0) << "the planted FIFO's reader got the program's bytes";
        }
        if (row.planted == Planted::File) {
            EXPECT_EQ(FileText(target), oldText);
        }
    } else {
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_EQ(QueryRows(db, kIds), kNewRow);
        if (asReport) {
            EXPECT_NE(FileText(target).find("\"outcome\":\"completed with refused lines\""), std::string::npos)
                << FileText(target);
        } else {
            EXPECT_EQ(FileText(target), kRefusedLine);
        }
        EXPECT_EQ(after.st_uid, before.st_uid);
    }
    ExpectNoTemporaryBeside(target);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedFolderTest, testing::ValuesIn(kSharedFolderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a replaced file keeps its permission bits and owner; a new one follows the umask

struct ModeRow {
    const char* name;
    const char* option;
    std::optional<mode_t> existing;  // the file's mode before the run; nullopt: no file
    bool ofNobody;                   // the existing file belongs to nobody and nobody's group
    mode_t umask;
    mode_t expected;
};

void PrintTo(const ModeRow& row, std::ostream* os) { *os << row.name; }

const ModeRow kModeRows[] = {
    {"rejects_0600_stays_0600", "--rejects", 0600, false, 022, 0600},
    {"report_0600_stays_0600", "--report", 0600, false, 022, 0600},
    {"rejects_0640_stays_0640", "--rejects", 0640, false, 022, 0640},
    {"report_looser_than_the_umask_stays_so", "--report", 0664, false, 077, 0664},
    {"new_rejects_file_follows_the_umask", "--rejects", std::nullopt, false, 022, 0644},
    {"new_report_follows_a_strict_umask", "--report", std::nullopt, false, 077, 0600},
    {"another_users_rejects_file_keeps_owner_group_and_mode", "--rejects", 0640, true, 022, 0640},
};

class KeptModeTest : public ProgramFixture, public testing::TestWithParam<ModeRow> {};

TEST_P(KeptModeTest, ReplacedFileKeepsItsModeAndNewFileFollowsTheUmask) {
    const ModeRow& row = GetParam();
    if (row.ofNobody && ::geteuid() != 0) GTEST_SKIP() << "giving a file to nobody needs root";
    const bool asReport = std::string(row.option) == "--report";
    // A folder of the program's own user, so that the shared-folder rule is not in play.
    const fs::path out = folder.path() / "out";
    fs::create_directory(out);
    ASSERT_EQ(::chmod(out.c_str(), 0755), 0);
    const fs::path target = out / (asReport ? "rep.json" : "refused.csv");
    if (row.existing) {
        std::ofstream(target) << "old\n";
        ASSERT_EQ(::chmod(target.c_str(), *row.existing), 0);
        if (row.ofNobody) {
            ASSERT_EQ(::chown(target.c_str(), Nobody().uid, Nobody().gid), 0);
        }
    }

    ProgramOutput run;
    {
        const UmaskScope mask(row.umask);
        run = Import(kOneRefused, {row.option, target.string()});
    }

    EXPECT_EQ(run.exitCode, 3) << run.err;
    const std::string text = FileText(target);
    if (asReport) {
        EXPECT_NE(text.find("\"outcome\":\"completed with refused lines\""), std::string::npos) << text;
    } else {
        EXPECT_EQ(text, kRefusedLine);
    }
    const struct stat info = StatOf(target);
    EXPECT_EQ(info.st_mode & 07777, row.expected) << std::oct << (info.st_mode & 07777);
    EXPECT_EQ(info.st_uid, row.ofNobody ? Nobody().uid : ::geteuid());
    EXPECT_EQ(info.st_gid, row.ofNobody ? Nobody().gid : ::getegid());
    ExpectNoTemporaryBeside(target);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptModeTest, testing::ValuesIn(kModeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Run as nobody, who may not give a file to root's group: the replaced file is
// nobody's and nogroup's, and without the group's bits, which would now reach
// another group than the old file's.
TEST(KeptModeAsAnotherUser, GroupThatCannotBeKeptLosesItsBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "the program runs as nobody through runuser, which needs root";
    const auto password = SysdbaPassword();
    if (!password) GTEST_SKIP() << "TABLOAD_TEST_SYSDBA_PASSWORD is not set: nobody reaches the database by the server";
    const TempFolder folder;
    const TestDatabase db = CreateDatabase(folder, "safe.fdb", 3, kSchema, true);
    const fs::path csv = folder.WriteFile("in.csv", kOneRefused);
    ASSERT_EQ(::chmod(csv.c_str(), 0644), 0);
    const fs::path out = folder.path() / "out";
    fs::create_directory(out);
    ASSERT_EQ(::chown(out.c_str(), Nobody().uid, Nobody().gid), 0);
    const fs::path target = out / "refused.csv";
    std::ofstream(target) << "old\n";
    ASSERT_EQ(::chown(target.c_str(), Nobody().uid, 0), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0660), 0);

    const ProgramOutput run =
        RunProgram(folder.path(), {{"/usr/sbin/runuser", "-u", "nobody", "--", TABLOAD_CLI_PATH, "--database",
                                    db.connectName, "--user", "SYSDBA", "--table", "ITEMS", "--csv", csv.string(),
                                    "--replace", "--rejects", target.string()},
                                   {{"ISC_PASSWORD", *password}}});

    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(FileText(target), kRefusedLine);
    const struct stat info = StatOf(target);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << (info.st_mode & 07777);
    EXPECT_EQ(info.st_uid, Nobody().uid);
    EXPECT_EQ(info.st_gid, Nobody().gid);
}

// ---- a write that fails leaves nothing partial at the final name

// A tmpfs of `size` bytes, unmounted when the object goes.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& at, const std::string& size) : at_(at) {
        fs::create_directory(at_);
        const std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool Mounted() const noexcept { return mounted_; }
    const std::string& Error() const noexcept { return error_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};

class FailedWriteTest;

struct FailedWriteRow {
    const char* name;
    bool onTmpfs;  // a 20 KB tmpfs is mounted at disk/
    // Sets up the files, names them in `finals` and `failing`, and runs the program.
    std::function<ProgramOutput(FailedWriteTest&)> run;
    int exitCode;
    std::vector<Row> rows;
    std::vector<std::string> errorParts;  // "@" stands for the final path of the file that failed
};

void PrintTo(const FailedWriteRow& row, std::ostream* os) { *os << row.name; }

class FailedWriteTest : public ProgramFixture, public testing::TestWithParam<FailedWriteRow> {
public:
    fs::path disk = folder.path() / "disk";
    std::optional<TmpfsMount> mount;
    /// Each output's final path and what it must hold afterwards: nullopt, nothing.
    std::vector<std::pair<fs::path, std::optional<std::string>>> finals;
    /// The output whose write failed; "@" in the row's error parts.
    fs::path failing;

    void Fill(std::uintmax_t leaveFree) {
        struct statvfs info {};
        ASSERT_EQ(::statvfs(disk.c_str(), &info), 0);
        const std::uintmax_t free = std::uintmax_t(info.f_bavail) * info.f_frsize;
        std::ofstream(disk / "filler", std::ios::binary) << std::string(free - leaveFree, 'f');
        ASSERT_EQ(::statvfs(disk.c_str(), &info), 0);
        ASSERT_EQ(std::uintmax_t(info.f_bavail) * info.f_frsize, leaveFree);
    }
    void Existing(const fs::path& path) {
        std::ofstream(path) << "old\n";
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        finals.emplace_back(path, "old\n");
    }
};

// Many refused lines: each report entry (its cause) is far longer than the line
// in the rejects file, so on one full disk the report fails first.
std::string ManyRefused() {
    std::string csv = "1,a,1\n";
    for (int i = 0; i < 300; ++i) csv += kRefusedLine;
    return csv;
}

// A path under `folder` whose text is `extra` bytes longer than folder/in.csv.
fs::path LongerCsvPath(const fs::path& folder, std::size_t extra) {
    fs::path path = folder;
    for (; extra > 200; extra -= 201) path /= std::string(200, 'p');
    fs::create_directories(path);
    return path / (std::string(extra, 'p') + "in.csv");
}

const FailedWriteRow kFailedWriteRows[] = {
    {"report_filling_the_disk_fails_the_run_and_leaves_neither_file", true,
     [](FailedWriteTest& t) {
         t.finals = {{t.disk / "rej.csv", std::nullopt}, {t.disk / "rep.json", std::nullopt}};
         t.failing = t.disk / "rep.json";
         return t.Import(ManyRefused(), {"--rejects", (t.disk / "rej.csv").string(), "--report", t.failing.string()});
     },
     1, kOldRow, {"Cannot write the report @: No space left on device; nothing was written to @"}},
    {"existing_files_on_a_full_disk_are_left_as_they_were", true,
     [](FailedWriteTest& t) {
         t.Existing(t.disk / "rej.csv");
         t.Existing(t.disk / "rep.json");
         t.failing = t.disk / "rep.json";
         return t.Import(ManyRefused(), {"--rejects", (t.disk / "rej.csv").string(), "--report", t.failing.string()});
     },
     1, kOldRow, {"Cannot write the report @: No space left on device; nothing was written to @"}},
    {"rejects_file_filling_the_disk_fails_the_run", true,
     [](FailedWriteTest& t) {
         t.failing = t.disk / "rej.csv";
         t.finals = {{t.failing, std::nullopt}};
         std::string csv = "1,a,1\n";
         for (int i = 0; i < 40; ++i) csv += "1," + std::string(1000, 'n') + ",2\n";
         return t.Import(csv, {"--rejects", t.failing.string()});
     },
     1, kOldRow, {"Cannot write the rejects file @: No space left on device; nothing was written to @"}},
    // The run is committed; only the report's last write finds no room.
    {"report_end_on_a_full_disk_leaves_no_report_and_the_outcome_stands", true,
     [](FailedWriteTest& t) {
         const fs::path report = t.disk / "rep.json";
         t.failing = report;
         t.finals = {{report, std::nullopt}};
         // A run that never starts writes the same head (a table name as long).
         const ProgramOutput sizing = t.Import("7,new,1\n", {"--report", report.string()}, {}, "ITEMZ");
         EXPECT_EQ(sizing.exitCode, 2) << sizing.err;
         const std::string head = FileText(report);
         const auto refused = head.find("\"refused\":[");
         const std::size_t headSize = refused + std::strlen("\"refused\":[");
         if (refused == std::string::npos || headSize >= 4092) {
             ADD_FAILURE() << "no head short of a page:\n" << head;
             return sizing;
         }
         fs::remove(report);
         // The head then ends 4 bytes short of the one page the disk has room for.
         const fs::path csv = LongerCsvPath(t.folder.path(), 4092 - headSize);
         std::ofstream(csv) << "7,new,1\n";
         t.Fill(4096);
         return t.ImportFrom(csv, {"--report", report.string()});
     },
     0, {{"7"}}, {"Cannot write the report @: No space left on device; nothing was written to @"}},
    {"report_on_a_full_disk_is_a_usage_error", true,
     [](FailedWriteTest& t) {
         t.failing = t.disk / "rep.json";
         t.finals = {{t.failing, std::nullopt}};
         t.Fill(0);
         return t.Import(kOneRefused, {"--report", t.failing.string()});
     },
     2, kOldRow, {"Cannot write the report @: No space left on device; nothing was written to @"}},
    {"report_folder_removed_during_the_run", false,
     [](FailedWriteTest& t) {
         const fs::path gone = t.folder.path() / "gone";
         fs::create_directory(gone);
         t.failing = gone / "rep.json";
         t.finals = {{t.failing, std::nullopt}};
         return t.Import(kOneRefused, {"--report", t.failing.string()},
                         {{"FBCLIENT_LIBRARY", TABLOAD_FBCLIENT_HOOKS},
                          {"FBHOOK_CALL", "isc_dsql_prepare"},
                          {"FBHOOK_SQL", "insert into"},
                          {"FBHOOK_REMOVE", gone.string()}});
     },
     1, kOldRow, {"Cannot keep the report @: its folder", "; nothing was written to @"}},
};

TEST_P(FailedWriteTest, NothingPartialIsLeftAtTheFinalName) {
    const FailedWriteRow& row = GetParam();
    if (row.onTmpfs) {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs for a full disk needs root";
        mount.emplace(disk, "20k");
        if (!mount->Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << mount->Error();
    }

    const ProgramOutput run = row.run(*this);
    if (HasFailure()) return;  // the files could not be set up

    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.substr(0, 4000);
    EXPECT_EQ(QueryRows(db, kIds), row.rows);
    for (std::string part : row.errorParts) {
        for (std::size_t at; (at = part.find('@')) != std::string::npos;) part.replace(at, 1, failing.string());
        EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err.substr(0, 4000);
    }
    // Never a temporary file named as the place of the output.
    EXPECT_EQ(run.err.find("the report is in"), std::string::npos) << run.err.substr(0, 4000);
    EXPECT_EQ(run.err.find("the refused lines are in"), std::string::npos) << run.err.substr(0, 4000);
    for (const auto& [path, text] : finals) {
        if (text) {
            EXPECT_EQ(FileText(path), *text) << path;
        } else {
            EXPECT_FALSE(fs::exists(path)) << path << ":\n" << FileText(path).substr(0, 2000);
        }
        if (fs::exists(path.parent_path())) ExpectNoTemporaryBeside(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FailedWriteTest, testing::ValuesIn(kFailedWriteRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabload::test
