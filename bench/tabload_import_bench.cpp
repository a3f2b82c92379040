// Import speed and memory, each figure against a baseline measured in the same run.
//
//   tabload_import_bench [N]        (default 1,000,000 lines)
//
// (a) reading, splitting and converting alone, in MB/s;
// (b) the import run into an embedded database, in rows/s, under the wizard's progress window;
// (c) the baseline: the same prepared insert in a loop with values already converted
//     (best of three rounds each, the two taking turns);
// (d) (b) and (c) again through the server on 127.0.0.1 (needs TABLOAD_TEST_SYSDBA_PASSWORD);
// and the peak memory of the import at N and at N/10.
// Every database measurement runs in a child process of its own, so that its
// peak resident size is its own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ascii.h"
#include "csv_field_splitter.h"
#include "csv_line_reader.h"
#include "field_conversion.h"
#include "frm_progress.h"
#include "import_run.h"
#include "import_session.h"
#include "scripted_dialogs.h"
#include "test_database.h"

extern char** environ;

namespace {

using namespace tabload;
using Clock = std::chrono::steady_clock;

const char* const kSchema =
    "create table BENCH (ID integer not null primary key, NAME varchar(40), PRICE double precision,"
    " STAMP timestamp, QTY smallint, AMOUNT numeric(18,4));";

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The text of row i, field by field, as both the CSV and the baseline use it.
struct RowText {
    char name[48];
    char price[32];
    char stamp[32];
    char qty[8];
    char amount[32];
};

void MakeRow(std::int64_t i, RowText& row) {
    std::snprintf(row.name, sizeof row.name, "item number %" PRId64 " of the bench", i);
    std::snprintf(row.price, sizeof row.price, "%" PRId64 ".%02d", i % 100000, static_cast<int>(i % 100));
    std::snprintf(row.stamp, sizeof row.stamp, "%d/%d/20%02d", static_cast<int>(i % 12 + 1),
                  static_cast<int>(i % 28 + 1), static_cast<int>(i % 30));
    std::snprintf(row.qty, sizeof row.qty, "%d", static_cast<int>(i % 30000));
    std::snprintf(row.amount, sizeof row.amount, "%" PRId64 ".%04d", i % 1000000, static_cast<int>(i % 10000));
}

void WriteCsv(const std::string& path, std::int64_t lines) {
    std::ofstream out(path, std::ios::binary);
    RowText row;
    for (std::int64_t i = 1; i <= lines; ++i) {
        MakeRow(i, row);
        out << i << ',' << row.name << ',' << row.price << ',' << row.stamp << ',' << row.qty << ','
            << row.amount << "\r\n";
    }
}

struct Connected {
    ScriptedDialogs dialogs;
    ImportSession session{dialogs};
    explicit Connected(const std::string& databaseName, bool viaServer) {
        std::string password;
        if (viaServer) password = test::SysdbaPassword().value_or("");
        dialogs.loginAnswers.push_back(Credentials{"SYSDBA", Secret(password)});
        if (!session.Connect({"", databaseName, "NONE"})) throw std::runtime_error("cannot connect");
    }
};

// Child modes: each prints one line "rows seconds".
int RunImport(const std::string& databaseName, bool viaServer, const std::string& csv) {
    Connected session(databaseName, viaServer);
    TPB_Form progress;  // the wizard's own progress window and its event passes
    progress.show();
    const RegionalSettings settings;
    ImportRun run(session.session, session.dialogs, progress, settings);
    const auto start = Clock::now();
    const ImportResult result = run.Run({"BENCH", csv, false, true});
    const double seconds = Seconds(start);
    if (!result.completed || result.refusedLines) {
        std::fprintf(stderr, "import did not complete cleanly\n");
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

int RunBaseline(const std::string& databaseName, bool viaServer, std::int64_t lines) {
    Connected session(databaseName, viaServer);
    ImportTransaction query = session.session.BeginImport("BENCH");
    query.SetStatement({"Insert Into \"BENCH\" Values (:DATA01, :DATA02, :DATA03, :DATA04, :DATA05, :DATA06)"});
    RowText row;
    const auto start = Clock::now();
    for (std::int64_t i = 1; i <= lines; ++i) {
        MakeRow(i, row);  // formatting only: the values are the converted kinds, not parsed
        query.Param(0) = static_cast<std::int32_t>(i);
        query.Param(1) = std::string(row.name);
        query.Param(2) = static_cast<double>(i % 100000) + static_cast<double>(i % 100) / 100.0;
        query.Param(3) = DateTimeValue{static_cast<std::int32_t>(36000 + i % 10000), 0};
        query.Param(4) = std::string(row.qty);
        query.Param(5) = std::string(row.amount);
        query.Execute();
    }
    query.Commit();
    std::printf("%.6f\n", Seconds(start));
    return 0;
}

constexpr int kRounds = 3;

struct ChildResult {
    double seconds = 0;
    long peakKiB = 0;
};

ChildResult RunChild(const std::vector<std::string>& args) {
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed: " + args[0]);
    return {std::stod(out), usage.ru_maxrss};
}

double MeasureParse(const std::string& csv, std::uint64_t bytes) {
    const std::vector<TFieldType> types{TFieldType::ftInteger,  TFieldType::ftString,   TFieldType::ftFloat,
                                        TFieldType::ftDateTime, TFieldType::ftSmallint, TFieldType::ftBCD};
    const FieldConverter converter{RegionalSettings{}};
    std::vector<ParamValue> values(types.size());
    FieldList fields;
    std::string line;
    const auto start = Clock::now();
    std::int64_t count = CsvLineReader::CountLines(csv);
    CsvLineReader reader(csv);
    for (std::int64_t i = 0; i < count; ++i) {
        reader.ReadLine(line);
        if (IsBlankLine(line)) continue;
        SplitFields(line, fields);
        PadFields(fields, types.size());
        for (std::size_t c = 0; c < types.size(); ++c) converter.Convert(fields[c], types[c], values[c]);
    }
    const double seconds = Seconds(start);
    return static_cast<double>(bytes) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--import") return RunImport(args[1], args[2] == "server", args[3]);
    if (!args.empty() && args[0] == "--baseline")
        return RunBaseline(args[1], args[2] == "server", std::stoll(args[3]));

    const std::int64_t lines = args.empty() ? 1'000'000 : std::stoll(args[0]);
    test::TempFolder folder;
    const std::string csv = (folder.path() / "bench.csv").string();
    const std::string csvTenth = (folder.path() / "bench-tenth.csv").string();
    WriteCsv(csv, lines);
    WriteCsv(csvTenth, lines / 10);
    const auto bytes = std::filesystem::file_size(csv);
    std::printf("lines: %" PRId64 ", file: %.1f MB\n", lines, static_cast<double>(bytes) / 1e6);

    const double mbPerSecond = MeasureParse(csv, bytes);
    std::printf("(a) read + split + convert: %.0f MB/s (target >= 200)\n", mbPerSecond);

    auto measure = [&](const char* label, bool viaServer, double target) {
        const auto tenthDb = test::CreateDatabase(folder, std::string(label) + "-tenth.fdb", 3, kSchema, viaServer);
        const char* where = viaServer ? "server" : "embedded";
        // The engine's writes vary from run to run: best of several, the two kinds taking turns,
        // each into a fresh table.
        ChildResult base{1e300, 0}, import{1e300, 0};
        for (int round = 0; round < kRounds; ++round) {
            const std::string suffix = "-" + std::to_string(round) + ".fdb";
            const auto baseDb = test::CreateDatabase(folder, std::string(label) + "-base" + suffix, 3, kSchema, viaServer);
            const auto importDb =
                test::CreateDatabase(folder, std::string(label) + "-import" + suffix, 3, kSchema, viaServer);
            const ChildResult b = RunChild({"--baseline", baseDb.connectName, where, std::to_string(lines)});
            const ChildResult i = RunChild({"--import", importDb.connectName, where, csv});
            if (b.seconds < base.seconds) base = b;
            if (i.seconds < import.seconds) import = i;
            std::filesystem::remove(baseDb.file);
            std::filesystem::remove(importDb.file);
        }
        const ChildResult tenth = RunChild({"--import", tenthDb.connectName, where, csvTenth});
        const double importRate = static_cast<double>(lines) / import.seconds;
        const double baseRate = static_cast<double>(lines) / base.seconds;
        std::printf("(%s) %s: import %.0f rows/s, baseline %.0f rows/s, import/baseline %.3f (target >= %.2f)\n",
                    viaServer ? "d" : "b,c", where, importRate, baseRate, importRate / baseRate, target);
        std::printf("    peak memory of the import: %.1f MB at N, %.1f MB at N/10, difference %.1f MB"
                    " (target <= 10)\n",
                    import.peakKiB / 1024.0, tenth.peakKiB / 1024.0, (import.peakKiB - tenth.peakKiB) / 1024.0);
    };
    measure("embedded", false, 0.85);
    if (test::SysdbaPassword())
        measure("tcp", true, 0.95);
    else
        std::printf("(d) skipped: TABLOAD_TEST_SYSDBA_PASSWORD is not set\n");
    return 0;
}
