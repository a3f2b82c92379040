// The Windows implementation of the core's platform calls, on real files under the
// Windows temp folder: the folder calls, the exchange in three renames and its settling
// after a crash, the copy, the journal's file calls, the host's path rules in UTF-8 and
// the lock of the application folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tree_removal.h"
#include "app_paths.h"
#include "e2e_support.h"
#include "errors.h"
#include "folder_lock.h"
#include "host_path.h"
#include "platform_files.h"
#include "temp_folder.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace patchrunner::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using windows::Narrow;
using windows::UniqueHandle;
using windows::test::TempFolder;

// The name the move gives the waiting entry of an exchange; chosen by the move, free.
constexpr std::string_view kWaiting = ".patchrunner-swap";

std::string U8(const fs::path& path) { return Narrow(path.wstring()); }

void Write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void SetReadOnly(const fs::path& path) { ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)); }

bool IsReadOnly(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

class PlatformFilesTest : public ::testing::Test {
protected:
    // The temp folder's removal cannot delete read-only files on Windows, nor a host
    // link under Wine.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(root_, ignored))
            if (::GetFileAttributesW(entry.path().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
                windows::test::RemoveTree(entry.path());
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    Folder Open(const fs::path& path) {
        OsError error;
        Folder folder = Folder::Open(U8(path), Folder::LastComponent::NoLink, error);
        EXPECT_FALSE(error) << SystemText(error);
        return folder;
    }

    EntryInfo LookAtPath(const fs::path& path) {
        OsError error;
        const EntryInfo info = LookAt(U8(path), error);
        EXPECT_FALSE(error) << SystemText(error);
        return info;
    }

    TempFolder temp_;
    const fs::path& root_ = temp_.path();
};

// --- Opening folders -------------------------------------------------------------------

TEST_F(PlatformFilesTest, OpeningFindsOnlyFolders) {
    fs::create_directory(root_ / L"folder");
    Write(root_ / L"file", "x");
    const Folder parent = Open(root_);
    struct Case {
        const wchar_t* name;
        bool opens;
        bool notFound;
        bool notAFolder;
    };
    for (const Case& c : {Case{L"folder", true, false, false}, Case{L"file", false, false, true},
                          Case{L"missing", false, true, false}}) {
        SCOPED_TRACE(Narrow(c.name));
        for (const bool byChild : {false, true}) {
            OsError error;
            const Folder folder = byChild ? parent.Child(Narrow(c.name), error)
                                          : Folder::Open(U8(root_ / c.name), Folder::LastComponent::NoLink, error);
            EXPECT_EQ(static_cast<bool>(folder), c.opens);
            EXPECT_EQ(error.NotFound(), c.notFound) << SystemText(error);
            EXPECT_EQ(error.NotAFolder(), c.notAFolder) << SystemText(error);
        }
    }
}

TEST_F(PlatformFilesTest, EmptyPathOpensTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(root_);
    OsError error;
    const Folder current = Folder::Open("", Folder::LastComponent::NoLink, error);
    fs::current_path(before);
    ASSERT_TRUE(current) << SystemText(error);
    EXPECT_EQ(current.Self(error).id, LookAtPath(root_).id);
}

TEST_F(PlatformFilesTest, LinkIsRefusedAsAFolderButMayBeNamedByPath) {
    fs::create_directory(root_ / L"real");
    using windows::test::LinkKind;
    const auto reason = windows::test::MakeLink(LinkKind::FolderSymlink, root_ / L"link", root_ / L"real");
    if (reason) GTEST_SKIP() << "this system makes no folder links: " << *reason;
    OsError error;
    EXPECT_FALSE(Open(root_).Child("link", error));
    EXPECT_TRUE(error.IsALink()) << SystemText(error);
    error = {};
    EXPECT_FALSE(Folder::Open(U8(root_ / L"link"), Folder::LastComponent::NoLink, error));
    EXPECT_TRUE(error.IsALink()) << SystemText(error);
    error = {};
    const Folder through = Folder::Open(U8(root_ / L"link"), Folder::LastComponent::MayBeLink, error);
    ASSERT_TRUE(through) << SystemText(error);
    EXPECT_EQ(through.Self(error).id, LookAtPath(root_ / L"real").id);
    EXPECT_EQ(LookAtPath(root_ / L"link").kind, EntryKind::Link);
}

TEST_F(PlatformFilesTest, ReopenIsTheSameFolderAndRefusesAnotherInItsPlace) {
    fs::create_directory(root_ / L"a");
    const Folder folder = Open(root_ / L"a");
    OsError error;
    const Folder again = folder.Reopen(error);
    ASSERT_TRUE(again) << SystemText(error);
    EXPECT_EQ(again.Self(error).id, folder.Self(error).id);

    fs::rename(root_ / L"a", root_ / L"moved");
    fs::create_directory(root_ / L"a");
    error = {};
    EXPECT_FALSE(folder.Reopen(error));
    EXPECT_TRUE(error);
}

// --- Looking at entries ----------------------------------------------------------------

TEST_F(PlatformFilesTest, LookTellsKindAndKeepsIdentityAcrossARename) {
    fs::create_directory(root_ / L"sub");
    Write(root_ / L"file", "x");
    const Folder folder = Open(root_);
    OsError error;
    const EntryInfo file = folder.Look("file", error);
    EXPECT_EQ(file.kind, EntryKind::File);
    EXPECT_EQ(folder.Look("sub", error).kind, EntryKind::Folder);
    EXPECT_EQ(folder.Look("missing", error).kind, EntryKind::Missing);
    EXPECT_EQ(LookAtPath(root_ / L"missing" / L"deeper").kind, EntryKind::Missing);
    ASSERT_FALSE(error) << SystemText(error);

    ASSERT_NE(file.id, 0u);
    EXPECT_NE(folder.Look("sub", error).id, file.id);
    EXPECT_EQ(folder.Self(error).volume, file.volume);
    EXPECT_EQ(Open(root_ / L"sub").Self(error).id, folder.Look("sub", error).id);
    fs::rename(root_ / L"file", root_ / L"sub" / L"renamed");
    EXPECT_EQ(LookAtPath(root_ / L"sub" / L"renamed").id, file.id);
}

TEST_F(PlatformFilesTest, ListGivesEveryEntryAndWhichAreFolders) {
    fs::create_directories(root_ / L"list" / L"sub" / L"inner");
    Write(root_ / L"list" / L"a.txt", "a");
    Write(root_ / L"list" / L"アプリ.dll", "b");
    fs::create_directory(root_ / L"list" / L"empty");
    std::vector<FolderEntry> entries;
    ASSERT_FALSE(Open(root_ / L"list").List(entries));
    std::map<std::string, bool> seen;
    for (const FolderEntry& entry : entries) seen[entry.name] = entry.isFolder;
    const std::map<std::string, bool> expected{{"a.txt", false}, {"アプリ.dll", false}, {"empty", true}, {"sub", true}};
    EXPECT_EQ(seen, expected);

    entries.clear();
    EXPECT_FALSE(Open(root_ / L"list" / L"empty").List(entries));
    EXPECT_TRUE(entries.empty());
}

// Nothing listed is no answer for a folder that is no longer where it was opened.
TEST_F(PlatformFilesTest, ListOfAFolderThatIsGoneFails) {
    fs::create_directory(root_ / L"gone");
    const Folder folder = Open(root_ / L"gone");
    fs::rename(root_ / L"gone", root_ / L"elsewhere");
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(folder.List(entries));
}

// --- Making and removing ---------------------------------------------------------------

TEST_F(PlatformFilesTest, MakeFolderRefusesAnExistingName) {
    const Folder folder = Open(root_);
    EXPECT_FALSE(folder.MakeFolder("new"));
    EXPECT_TRUE(fs::is_directory(root_ / L"new"));
    EXPECT_TRUE(folder.MakeFolder("new").AlreadyExists());
    Write(root_ / L"file", "x");
    EXPECT_TRUE(folder.MakeFolder("file").AlreadyExists());
    EXPECT_TRUE(MakeFolderAt(U8(root_ / L"new")).AlreadyExists());
}

TEST_F(PlatformFilesTest, ReadOnlyEntriesAreRemoved) {
    Write(root_ / L"file", "x");
    SetReadOnly(root_ / L"file");
    fs::create_directory(root_ / L"folder");
    SetReadOnly(root_ / L"folder");
    Write(root_ / L"journal", "x");
    SetReadOnly(root_ / L"journal");
    const Folder folder = Open(root_);
    EXPECT_FALSE(folder.RemoveFile("file"));
    EXPECT_FALSE(folder.RemoveFolder("folder"));
    RemoveFileAt(U8(root_ / L"journal"));
    EXPECT_FALSE(fs::exists(root_ / L"file"));
    EXPECT_FALSE(fs::exists(root_ / L"folder"));
    EXPECT_FALSE(fs::exists(root_ / L"journal"));
    RemoveFileAt(U8(root_ / L"journal"));  // nothing there: no failure
}

TEST_F(PlatformFilesTest, RemovalRefusesTheWrongKindAndMissingEntries) {
    fs::create_directories(root_ / L"full" / L"inner");
    Write(root_ / L"file", "x");
    const Folder folder = Open(root_);
    EXPECT_TRUE(folder.RemoveFile("full"));
    EXPECT_TRUE(folder.RemoveFolder("file").NotAFolder());
    EXPECT_TRUE(folder.RemoveFolder("full"));  // not empty
    EXPECT_TRUE(folder.RemoveFile("missing").NotFound());
    EXPECT_TRUE(folder.RemoveFolder("missing").NotFound());
    EXPECT_TRUE(RemoveFolderAt(U8(root_ / L"missing")).NotFound());
    EXPECT_TRUE(fs::exists(root_ / L"full" / L"inner"));
    EXPECT_TRUE(fs::exists(root_ / L"file"));
}

TEST_F(PlatformFilesTest, FailedRemovalKeepsTheReadOnlyAttribute) {
    Write(root_ / L"busy", "x");
    SetReadOnly(root_ / L"busy");
    {
        // Open without delete sharing: the removal must fail.
        const UniqueHandle held(::CreateFileW((root_ / L"busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        EXPECT_TRUE(Open(root_).RemoveFile("busy"));
    }
    EXPECT_TRUE(fs::exists(root_ / L"busy"));
    EXPECT_TRUE(IsReadOnly(root_ / L"busy"));
}

// --- Renames and the exchange ----------------------------------------------------------

class ExchangeTest : public PlatformFilesTest {
protected:
    void SetUp() override { Prepare(); }

    void Prepare() {
        fs::create_directory(root_ / L"update");
        fs::create_directory(root_ / L"app");
        Write(root_ / L"update" / L"x.dll", "new");
        Write(root_ / L"app" / L"x.dll", "old");
        update_ = Open(root_ / L"update");
        app_ = Open(root_ / L"app");
        OsError error;
        newId_ = update_.Look("x.dll", error).id;
        oldId_ = app_.Look("x.dll", error).id;
    }

    fs::path Update() const { return root_ / L"update" / L"x.dll"; }
    fs::path App() const { return root_ / L"app" / L"x.dll"; }
    fs::path Swap() const { return root_ / L"app" / L".patchrunner-swap"; }

    void ExpectUnchanged() {
        EXPECT_EQ(Read(Update()), "new");
        EXPECT_EQ(Read(App()), "old");
        EXPECT_FALSE(fs::exists(Swap()));
    }

    Folder update_, app_;
    FileId newId_ = 0, oldId_ = 0;
};

TEST_F(ExchangeTest, NoReplaceMovesOrRefuses) {
    EXPECT_TRUE(Rename(update_, "x.dll", app_, "x.dll", Placement::NoReplace, kWaiting).AlreadyExists());
    ExpectUnchanged();
    EXPECT_FALSE(Rename(update_, "x.dll", app_, "y.dll", Placement::NoReplace, kWaiting));
    EXPECT_EQ(Read(root_ / L"app" / L"y.dll"), "new");
    EXPECT_FALSE(fs::exists(Update()));
}

TEST_F(ExchangeTest, ExchangeSwapsTheEntriesReadOnlyOrNot) {
    SetReadOnly(App());
    SetReadOnly(Update());
    ASSERT_FALSE(Rename(update_, "x.dll", app_, "x.dll", Placement::Exchange, kWaiting));
    EXPECT_EQ(Read(App()), "new");
    EXPECT_EQ(Read(Update()), "old");
    OsError error;
    EXPECT_EQ(app_.Look("x.dll", error).id, newId_);
    EXPECT_EQ(update_.Look("x.dll", error).id, oldId_);
    EXPECT_FALSE(fs::exists(Swap()));
    EXPECT_TRUE(IsReadOnly(App()));
    EXPECT_TRUE(IsReadOnly(Update()));
}

TEST_F(ExchangeTest, FailedExchangeLeavesBothAsTheyWere) {
    // No moved entry: the target went aside first and must come back.
    EXPECT_TRUE(Rename(update_, "missing.dll", app_, "x.dll", Placement::Exchange, kWaiting).NotFound());
    ExpectUnchanged();
    // No target to exchange with.
    EXPECT_TRUE(Rename(update_, "x.dll", app_, "missing.dll", Placement::Exchange, kWaiting));
    ExpectUnchanged();
    // The swap name is taken by something that is not ours to move.
    Write(Swap(), "stranger");
    EXPECT_TRUE(Rename(update_, "x.dll", app_, "x.dll", Placement::Exchange, kWaiting).AlreadyExists());
    EXPECT_EQ(Read(Update()), "new");
    EXPECT_EQ(Read(App()), "old");
    EXPECT_EQ(Read(Swap()), "stranger");
}

// --- Copy ------------------------------------------------------------------------------

TEST_F(PlatformFilesTest, CopyKeepsDataAttributesAndTimes) {
    fs::create_directory(root_ / L"to");
    const std::string content("line\r\n\0binary", 14);
    Write(root_ / L"x.dll", content);
    const FILETIME written{0x12345600, 0x01d00000};
    {
        const UniqueHandle file(::CreateFileW((root_ / L"x.dll").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(::SetFileTime(file.Get(), nullptr, nullptr, &written));
    }
    SetReadOnly(root_ / L"x.dll");
    CopyEntry(Open(root_), "x.dll", Open(root_ / L"to"), ".patchrunner-staged-0", U8(root_ / L"x.dll"),
              U8(root_ / L"to" / L"x.dll"));
    const fs::path copy = root_ / L"to" / L".patchrunner-staged-0";
    // Size and time are what recovery knows a copy by.
    OsError error;
    const EntryInfo original = Open(root_).Look("x.dll", error);
    const EntryInfo copied = Open(root_ / L"to").Look(".patchrunner-staged-0", error);
    EXPECT_EQ(copied.size, content.size());
    EXPECT_EQ(copied.size, original.size);
    EXPECT_EQ(copied.modified, original.modified);
    EXPECT_NE(copied.id, original.id);
    EXPECT_EQ(Read(copy), content);
    EXPECT_TRUE(IsReadOnly(copy));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    EXPECT_EQ(Read(root_ / L"x.dll"), content);
}

TEST_F(PlatformFilesTest, CopyFailuresNameTheSourceAndReplaceNothing) {
    Write(root_ / L"x.dll", "new");
    Write(root_ / L"taken", "someone else's");
    fs::create_directory(root_ / L"folder");
    const Folder folder = Open(root_);
    struct Case {
        const char* name;
        const char* copyName;
    };
    for (const Case& c : {Case{"x.dll", "taken"}, Case{"missing", "taken"}, Case{"folder", "copy"}}) {
        SCOPED_TRACE(c.name);
        const std::string sourcePath = U8(root_ / c.name);
        try {
            CopyEntry(folder, c.name, folder, c.copyName, sourcePath, U8(root_ / c.copyName));
            ADD_FAILURE() << "copied";
        } catch (const EInOutError& failure) {
            EXPECT_EQ(failure.path(), sourcePath);
        }
    }
    EXPECT_EQ(Read(root_ / L"taken"), "someone else's");
    EXPECT_FALSE(fs::exists(root_ / L"copy"));
}

// --- Files by path, for the journal ----------------------------------------------------

TEST_F(PlatformFilesTest, NewFileIsWrittenReadBackAndNeverReplaced) {
    const std::string path = U8(root_ / L"journal");
    const std::string content("plan\r\n\0\xff", 8);
    ASSERT_FALSE(WriteNewFileAt(path, content));
    OsError error;
    EXPECT_EQ(ReadFileAt(path, error), content);
    EXPECT_FALSE(error);

    EXPECT_TRUE(WriteNewFileAt(path, "other").AlreadyExists());
    EXPECT_EQ(ReadFileAt(path, error), content);

    EXPECT_EQ(ReadFileAt(U8(root_ / L"missing"), error), std::nullopt);
    EXPECT_FALSE(error);
    fs::create_directory(root_ / L"folder");
    EXPECT_EQ(ReadFileAt(U8(root_ / L"folder"), error), std::nullopt);
    EXPECT_TRUE(error);
}

TEST_F(PlatformFilesTest, RenameAtReplacesTheTarget) {
    Write(root_ / L"partial", "new");
    Write(root_ / L"journal", "old");
    ASSERT_FALSE(RenameAt(U8(root_ / L"partial"), U8(root_ / L"journal")));
    EXPECT_EQ(Read(root_ / L"journal"), "new");
    EXPECT_FALSE(fs::exists(root_ / L"partial"));
    EXPECT_TRUE(RenameAt(U8(root_ / L"partial"), U8(root_ / L"journal")).NotFound());
}

TEST_F(PlatformFilesTest, SystemTextIsTheSystemsAndFailuresNameThePath) {
    EXPECT_FALSE(SystemText(OsError{ERROR_FILE_NOT_FOUND}).empty());
    EXPECT_EQ(SystemText(OsError{ERROR_FILE_NOT_FOUND}), windows::SystemText(ERROR_FILE_NOT_FOUND));
    for (const OsError made : {OsError::IsAFolder(), OsError::NotSupported(), OsError::Corrupt(), OsError::Absent()})
        EXPECT_EQ(SystemText(made).find("system error"), std::string::npos) << made.code;
    try {
        RaiseSystemError(OsError{ERROR_ACCESS_DENIED}, "C:\\x");
        FAIL() << "not raised";
    } catch (const EInOutError& failure) {
        EXPECT_EQ(failure.path(), "C:\\x");
        EXPECT_EQ(failure.what(), windows::SystemText(ERROR_ACCESS_DENIED));
    }
}

}  // namespace
}  // namespace patchrunner::platform

// --- The host's path rules in UTF-8 ----------------------------------------------------

namespace patchrunner::host_path {
namespace {

namespace fs = std::filesystem;
using windows::Narrow;

TEST(HostPathTest, SplittingAndJoiningKeepRoots) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* withoutTrailing;
    };
    for (const Case& c : {
             Case{"C:\\x", "C:\\", "x", "C:\\x"},
             Case{"C:\\a\\b", "C:\\a", "b", "C:\\a\\b"},
             Case{"C:\\a\\b\\", "C:\\a\\b", "", "C:\\a\\b"},
             Case{"C:\\", "C:\\", "", "C:\\"},
             Case{"C:/a/b", "C:/a", "b", "C:/a/b"},
             Case{"\\\\server\\share\\x", "\\\\server\\share\\", "x", "\\\\server\\share\\x"},
             Case{"\\\\server\\share\\", "\\\\server\\share\\", "", "\\\\server\\share\\"},
             Case{"\\x", "\\", "x", "\\x"},
             Case{"C:x", "C:", "x", "C:x"},
             Case{"x", "", "x", "x"},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderPart(c.path), c.folder);
        EXPECT_EQ(NamePart(c.path), c.name);
        EXPECT_EQ(RemoveTrailingSeparator(c.path), c.withoutTrailing);
    }
    EXPECT_EQ(Join("C:\\", "x"), "C:\\x");
    EXPECT_EQ(Join("C:\\a", "x"), "C:\\a\\x");
    EXPECT_EQ(Join("C:", "x"), "C:x");
    EXPECT_EQ(kSeparator, '\\');
}

TEST(HostPathTest, RootsAndInvalidCharacters) {
    for (const char* root : {"C:\\", "c:", "\\", "\\\\server\\share", "\\\\server\\share\\"})
        EXPECT_TRUE(IsRoot(root)) << root;
    for (const char* other : {"", "C:\\a", "a", "\\\\server\\share\\a", "C:\\\\"}) EXPECT_FALSE(IsRoot(other)) << other;
    EXPECT_FALSE(HasInvalidChar("C:\\アプリ\\データ.dll"));
    for (const char* bad : {"a|b", "a<b", "a>b", "a\"b", "a\tb"}) EXPECT_TRUE(HasInvalidChar(bad)) << bad;
}

TEST(HostPathTest, LengthLimitsCountCharactersNotBytes) {
    struct Case {
        std::string path;
        bool fileTooLong;
        bool folderTooLong;
    };
    const std::string drive = "C:\\";
    std::string wide;  // 200 characters of 3 bytes each
    for (int i = 0; i < 200; ++i) wide += "ア";
    for (const Case& c : {
             Case{drive + std::string(244, 'a'), false, false},  // 247
             Case{drive + std::string(245, 'a'), false, true},   // 248
             Case{drive + std::string(256, 'a'), false, true},   // 259
             Case{drive + std::string(257, 'a'), true, true},    // 260
             Case{drive + wide, false, false},
             Case{"\\\\?\\" + drive + std::string(300, 'a'), false, false},
         }) {
        SCOPED_TRACE(c.path.size());
        EXPECT_EQ(IsTooLong(c.path), c.fileTooLong);
        EXPECT_EQ(IsFolderTooLong(c.path), c.folderTooLong);
    }
}

TEST(HostPathTest, SameOrInsideComparesWholeComponentsCaseBlind) {
    struct Case {
        const char* outer;
        const char* inner;
        bool inside;
    };
    for (const Case& c : {
             Case{"C:\\a", "C:\\a", true},
             Case{"C:\\a", "c:\\A\\b", true},
             Case{"C:\\a", "C:\\ab", false},
             Case{"C:\\a\\b", "C:\\a", false},
             Case{"C:\\", "C:\\x\\y", true},
             Case{"C:\\", "D:\\x", false},
             Case{"C:\\アプリ", "c:\\アプリ\\update", true},
             Case{"\\\\server\\share", "\\\\SERVER\\share\\x", true},
         }) {
        SCOPED_TRACE(std::string(c.outer) + " / " + c.inner);
        EXPECT_EQ(IsSameOrInside(c.outer, c.inner), c.inside);
    }
}

TEST(HostPathTest, ExpandedFormResolvesByTextAndKeepsTheTrailingSeparator) {
    EXPECT_EQ(ExpandedForm("C:\\a\\..\\b\\.\\c"), "C:\\b\\c");
    EXPECT_EQ(ExpandedForm("C:\\a\\b\\"), "C:\\a\\b\\");
    EXPECT_EQ(ExpandedForm(""), "");
    const windows::test::TempFolder temp;
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    const std::string relative = ExpandedForm("sub\\x");
    fs::current_path(before);
    EXPECT_EQ(relative, Narrow((temp.path() / L"sub" / L"x").wstring()));
}

TEST(HostPathTest, ResolvedAsksTheSystemForWhatExistsAndAddsTheRest) {
    const windows::test::TempFolder temp;
    fs::create_directory(temp.path() / L"Real");
    const std::string base = Resolved(Narrow(temp.path().wstring()));
    // The name as stored, whatever the spelling asked for.
    EXPECT_EQ(Resolved(Narrow((temp.path() / L"real").wstring())), base + "\\Real");
    EXPECT_EQ(Resolved(Narrow((temp.path() / L"Real" / L"..").wstring())), base);
    EXPECT_EQ(Resolved(Narrow((temp.path() / L"Missing" / L"deeper\\").wstring())), base + "\\Missing\\deeper");
    EXPECT_EQ(base.find("\\\\?\\"), std::string::npos);
}

TEST(HostPathTest, FolderAndNonFolderEntries) {
    const windows::test::TempFolder temp;
    fs::create_directory(temp.path() / L"フォルダ");
    std::ofstream(temp.path() / L"file") << "x";
    const std::string folder = Narrow((temp.path() / L"フォルダ").wstring());
    const std::string file = Narrow((temp.path() / L"file").wstring());
    const std::string missing = Narrow((temp.path() / L"missing").wstring());
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_FALSE(IsNonFolderEntry(folder));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_TRUE(IsNonFolderEntry(file));
    EXPECT_FALSE(IsFolder(missing));
    EXPECT_FALSE(IsNonFolderEntry(missing));
}

}  // namespace
}  // namespace patchrunner::host_path

// --- The paths of a run, the removal and the folder lock in UTF-8 ----------------------

namespace patchrunner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using windows::Narrow;

TEST(UpdaterPathsTest, FormedInUtf8) {
    const UpdaterPaths paths = FormUpdaterPaths("C:\\アプリ\\Corvane.exe");
    EXPECT_EQ(paths.executable, "C:\\アプリ\\Corvane.exe");
    EXPECT_EQ(paths.applicationFolder, "C:\\アプリ");
    EXPECT_EQ(paths.updateFolder, "C:\\アプリ\\Update\\Corvane");
    EXPECT_THROW(FormUpdaterPaths("C:\\a|b\\Corvane.exe"), EArgumentException);
}

TEST(TreeRemovalTest, RemovesATreeNamedInUtf8) {
    const windows::test::TempFolder temp;
    const fs::path tree = temp.path() / L"アプリ";
    fs::create_directories(tree / L"サブ" / L"深い");
    std::ofstream(tree / L"サブ" / L"深い" / L"ファイル") << "x";
    DeleteDirectoryTree(Narrow(tree.wstring()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(temp.path()));
}

// Takes the lock of `folder` on a thread of its own, as a second run would, and holds it
// until released.
class LockTaker {
public:
    explicit LockTaker(std::string folder)
        : thread_([this, folder = std::move(folder)] {
              const FolderLock lock = FolderLock::Acquire(folder);
              taken_ = true;
              while (!release_) std::this_thread::sleep_for(10ms);
          }) {}
    ~LockTaker() {
        release_ = true;
        thread_.join();
    }
    /// Whether it got the lock, waiting for it at most `timeout`.
    bool Taken(std::chrono::milliseconds timeout) const {
        for (auto waited = 0ms; waited < timeout; waited += 10ms) {
            if (taken_) return true;
            std::this_thread::sleep_for(10ms);
        }
        return taken_;
    }
    /// Still without the lock after `pause`: it is blocked.
    bool StillBlockedAfter(std::chrono::milliseconds pause) const {
        std::this_thread::sleep_for(pause);
        return !taken_;
    }

private:
    std::atomic<bool> taken_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

TEST(FolderLockTest, SecondRunWaitsForTheFirstWhateverTheSpelling) {
    const windows::test::TempFolder temp;
    fs::create_directory(temp.path() / L"App");
    const std::string folder = Narrow((temp.path() / L"App").wstring());
    std::wstring upper = (temp.path() / L"App\\").wstring();
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const std::string otherSpelling = Narrow(upper);
    std::optional<FolderLock> first = FolderLock::Acquire(folder);
    {
        LockTaker second(otherSpelling);
        EXPECT_TRUE(second.StillBlockedAfter(300ms)) << "took the lock while the first run held it";
        first.reset();
        EXPECT_TRUE(second.Taken(10s)) << "not taken once the first run let go";
    }
    // Another folder is never held up by it.
    fs::create_directory(temp.path() / L"Other");
    first = FolderLock::Acquire(folder);
    LockTaker other(Narrow((temp.path() / L"Other").wstring()));
    EXPECT_TRUE(other.Taken(10s));
}

TEST(FolderLockTest, LockOfARunThatDiedIsTaken) {
    const windows::test::TempFolder temp;
    const std::string folder = Narrow(temp.path().wstring());
    // The thread ends holding the lock, as a killed run would: the mutex is abandoned.
    std::optional<FolderLock> leftBehind;
    std::thread dying([&] { leftBehind = FolderLock::Acquire(folder); });
    dying.join();
    LockTaker next(folder);
    EXPECT_TRUE(next.Taken(10s));
}

}  // namespace
}  // namespace patchrunner
