// Import speed and memory, each figure against a baseline measured in the same run.
//
//   tabload_import_bench [N]        (default 1,000,000 lines)
//
// (a) reading, splitting and converting alone, in MB/s;
// (b) the import run into an embedded database, in rows/s, under the wizard's progress window,
//     with many lines per call (the automatic choice) and with one insert per line;
// (c) the baseline: the client library's one-row-per-execute loop, the same prepared insert
//     with values already converted (best of three rounds each, the kinds taking turns);
// (d) (b) and (c) again through the server on 127.0.0.1 (needs TABLOAD_TEST_SYSDBA_PASSWORD);
// each with no refused line, with 1 % and with 10 % of the lines refused (duplicate keys spread
// over the file), every file and kind taking turns in each round, with the refused rates as
// ratios to the clean rate and, embedded, blocks against one insert per line; the peak memory
// of the import at N and at N/10;
// (l) the peak memory of importing one line of 256 MB into a BLOB, against the line's size.
// Every database measurement runs in a child process of its own, so that its
// peak resident size is its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ascii.h"
#include "csv_field_splitter.h"
#include "csv_record_source.h"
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

// Every `refusedEvery`-th line repeats the key of the line before it (0: none does).
std::int64_t KeyOf(std::int64_t i, std::int64_t refusedEvery) {
    return refusedEvery > 0 && i % refusedEvery == 0 ? i - 1 : i;
}

void WriteCsv(const std::string& path, std::int64_t lines, std::int64_t refusedEvery) {
    std::ofstream out(path, std::ios::binary);
    RowText row;
    for (std::int64_t i = 1; i <= lines; ++i) {
        MakeRow(i, row);
        out << KeyOf(i, refusedEvery) << ',' << row.name << ',' << row.price << ',' << row.stamp << ',' << row.qty << ','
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
        if (!session.ConnectDatabase({"", databaseName, "NONE"})) throw std::runtime_error("cannot connect");
    }
};

// Child modes: each prints one line "rows seconds".
int RunImport(const std::string& databaseName, bool viaServer, const std::string& csv, std::size_t rowsPerCall,
              std::int64_t expectedRefused, const std::string& table) {
    Connected session(databaseName, viaServer);
    TPB_Form progress;  // the wizard's own progress window and its event passes
    progress.show();
    const RegionalSettings settings;
    ImportRun run(session.session, session.dialogs, progress, settings);
    const auto start = Clock::now();
    const ImportResult result = run.Run({table, csv, false, true, rowsPerCall});
    const double seconds = Seconds(start);
    if (!result.completed || result.refusedLines != expectedRefused) {
        std::fprintf(stderr, "import did not complete cleanly\n");
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

int RunBaseline(const std::string& databaseName, bool viaServer, std::int64_t lines, std::int64_t refusedEvery) {
    Connected session(databaseName, viaServer);
    ImportTransaction query = session.session.BeginImport("BENCH");
    query.SetStatement("Insert Into \"BENCH\" Values (?, ?, ?, ?, ?, ?)");
    std::array<ParamValue, 6> values;
    RowText row;
    const auto start = Clock::now();
    for (std::int64_t i = 1; i <= lines; ++i) {
        MakeRow(i, row);  // formatting only: the values are the converted kinds, not parsed
        values[0] = static_cast<std::int32_t>(KeyOf(i, refusedEvery));
        values[1] = std::string(row.name);
        values[2] = static_cast<double>(i % 100000) + static_cast<double>(i % 100) / 100.0;
        values[3] = DateTimeValue{static_cast<std::int32_t>(36000 + i % 10000), 0};
        values[4] = std::string(row.qty);
        values[5] = std::string(row.amount);
        try {
            query.Execute(values);
        } catch (const EDatabaseError&) {
            // refused, as the import refuses it
        }
    }
    query.Commit();
    std::printf("%.6f\n", Seconds(start));
    return 0;
}

// Best of this many rounds; TABLOAD_BENCH_ROUNDS overrides it for a quick look.
const int kRounds = std::getenv("TABLOAD_BENCH_ROUNDS") ? std::atoi(std::getenv("TABLOAD_BENCH_ROUNDS")) : 3;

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
    const auto start = Clock::now();
    CsvRecordSource source(csv, false);
    source.Count();
    source.StartReading();
    while (source.RecordsLeft() > 0) {
        if (IsBlankLine(source.Next().raw)) continue;
        const FieldList& fields = source.Fields(types.size());
        for (std::size_t c = 0; c < types.size(); ++c) converter.Convert(fields[c], types[c], values[c]);
    }
    source.Finish();
    const double seconds = Seconds(start);
    return static_cast<double>(bytes) / 1e6 / seconds;
}

// The reader before records could span lines, as the baseline of (r): one pass
// counts the LFs, the other copies each line out without its CRs, both through
// a read-ahead of the reader's size.
class PlainLines {
public:
    explicit PlainLines(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), buffer_(CsvLineReader::kDefaultBufferSize) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    }
    ~PlainLines() { ::close(fd_); }
    PlainLines(const PlainLines&) = delete;
    PlainLines& operator=(const PlainLines&) = delete;

    std::int64_t Count() {
        std::int64_t count = 0;
        bool open = false;  // bytes after the last LF
        while (Fill()) {
            for (const char* p = Begin();
                 (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(End() - p)))); ++p)
                ++count;
            open = End()[-1] != '\n';
            begin_ = end_;
        }
        return open ? count + 1 : count;
    }
    void Read(std::string& line) {
        line.clear();
        while (begin_ < end_ || Fill()) {
            const auto* lf = static_cast<const char*>(std::memchr(Begin(), '\n', end_ - begin_));
            const std::size_t length = lf ? static_cast<std::size_t>(lf - Begin()) : end_ - begin_;
            for (const char *p = Begin(), *stop = Begin() + length; p < stop;) {
                const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
                line.append(p, static_cast<std::size_t>((cr ? cr : stop) - p));
                p = cr ? cr + 1 : stop;
            }
            begin_ += lf ? length + 1 : length;
            if (lf) return;
        }
    }

private:
    const char* Begin() const { return buffer_.data() + begin_; }
    const char* End() const { return buffer_.data() + end_; }
    bool Fill() {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0) throw std::runtime_error("read failed");
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
        return n > 0;
    }
    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

// Both passes over a file without quotes, as plain lines and as records (what
// the import reads), best of several rounds taking turns: the cost of looking
// for open quotes.
void MeasureRecordReading(const std::string& csv, std::uint64_t bytes) {
    std::string line;
    auto asLines = [&] {
        const auto start = Clock::now();
        const std::int64_t count = PlainLines(csv).Count();
        PlainLines reader(csv);
        for (std::int64_t i = 0; i < count; ++i) reader.Read(line);
        return Seconds(start);
    };
    auto asRecords = [&] {
        const auto start = Clock::now();
        CsvRecordSource source(csv, false);
        source.Count();
        source.StartReading();
        while (source.RecordsLeft() > 0) source.Next();
        source.Finish();
        return Seconds(start);
    };
    double lines = 1e300, records = 1e300;
    for (int round = 0; round < 7; ++round) {
        lines = std::min(lines, asLines());
        records = std::min(records, asRecords());
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("(r) reading both passes, no quotes: lines %.0f MB/s, records %.0f MB/s; records/lines time %.3f "
                "(target <= 1.10)\n",
                mb / lines, mb / records, records / lines);
}

// One line of `bytes` bytes (besides its key) for a BLOB column.
void WriteLongLine(const std::string& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << "1,";
    std::string chunk(1 << 20, 'x');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t part = std::min(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(part));
        left -= part;
    }
    out << "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--import")
        return RunImport(args[1], args[2] == "server", args[3], std::stoul(args[4]), std::stoll(args[5]),
                         args.size() > 6 ? args[6] : "BENCH");
    if (!args.empty() && args[0] == "--baseline")
        return RunBaseline(args[1], args[2] == "server", std::stoll(args[3]), std::stoll(args[4]));

    const bool readerOnly = !args.empty() && args[0] == "--reader";
    const std::vector<std::string> rest(args.begin() + (readerOnly ? 1 : 0), args.end());
    const std::int64_t lines = rest.empty() ? 1'000'000 : std::stoll(rest[0]);
    test::TempFolder folder;
    const std::string csv = (folder.path() / "bench.csv").string();
    const std::string csvTenth = (folder.path() / "bench-tenth.csv").string();
    const std::string csvRefused = (folder.path() / "bench-refused.csv").string();
    const std::string csvRefused10 = (folder.path() / "bench-refused10.csv").string();
    constexpr std::int64_t kRefusedEvery = 100;  // 1 %
    WriteCsv(csv, lines, 0);
    WriteCsv(csvTenth, lines / 10, 0);
    WriteCsv(csvRefused, lines, kRefusedEvery);
    WriteCsv(csvRefused10, lines, 10);
    const auto bytes = std::filesystem::file_size(csv);
    std::printf("lines: %" PRId64 ", file: %.1f MB\n", lines, static_cast<double>(bytes) / 1e6);

    MeasureRecordReading(csv, bytes);
    if (readerOnly) return 0;
    const double mbPerSecond = MeasureParse(csv, bytes);
    std::printf("(a) read + split + convert: %.0f MB/s (target >= 200)\n", mbPerSecond);

    // Every file and kind of one place takes its turn in each round, so the ratios
    // between them (refused against clean, blocks against one per line) come from
    // runs side by side under the same load.
    struct Kind {
        const char* name;
        const char* rowsPerCall;  // "" for the baseline
    };
    struct File {
        const char* name;
        const std::string* path;
        std::int64_t refusedEvery;
    };
    auto measure = [&](bool viaServer) {
        const char* where = viaServer ? "server" : "embedded";
        std::vector<Kind> kinds{{"baseline", ""}, {"automatic", "0"}, {"one per line", "1"}};
        if (!viaServer) kinds.push_back({"blocks", "128"});
        const File files[] = {{"0 %", &csv, 0}, {"1 %", &csvRefused, kRefusedEvery}, {"10 %", &csvRefused10, 10}};
        std::vector<std::vector<ChildResult>> best(std::size(files),
                                                   std::vector<ChildResult>(kinds.size(), ChildResult{1e300, 0}));
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t f = 0; f < std::size(files); ++f) {
                for (std::size_t k = 0; k < kinds.size(); ++k) {
                    const auto db = test::CreateDatabase(folder, std::string(where) + std::to_string(f) + "-" +
                                                                     std::to_string(k) + ".fdb",
                                                         3, kSchema, viaServer);
                    const std::int64_t every = files[f].refusedEvery;
                    const std::string refused = std::to_string(every ? lines / every : 0);
                    const ChildResult now =
                        *kinds[k].rowsPerCall
                            ? RunChild({"--import", db.connectName, where, *files[f].path, kinds[k].rowsPerCall, refused})
                            : RunChild({"--baseline", db.connectName, where, std::to_string(lines),
                                        std::to_string(every)});
                    if (now.seconds < best[f][k].seconds) best[f][k] = now;
                    std::filesystem::remove(db.file);
                }
            }
        }
        auto rate = [&](std::size_t f, std::size_t k) { return static_cast<double>(lines) / best[f][k].seconds; };
        for (std::size_t f = 0; f < std::size(files); ++f) {
            std::printf("(%s) %s, %s refused: baseline %.0f rows/s;", viaServer ? "d" : "b,c", where, files[f].name,
                        rate(f, 0));
            for (std::size_t k = 1; k < kinds.size(); ++k)
                std::printf(" %s %.0f rows/s (%.2f x baseline)%s", kinds[k].name, rate(f, k), rate(f, k) / rate(f, 0),
                            k + 1 < kinds.size() ? "," : "\n");
        }
        std::printf("    %s, refused against clean, automatic: 1 %% %.2f (target >= %.2f), 10 %% %.2f;"
                    " one per line: 1 %% %.2f, 10 %% %.2f\n",
                    where, rate(1, 1) / rate(0, 1), viaServer ? 0.8 : 0.9, rate(2, 1) / rate(0, 1),
                    rate(1, 2) / rate(0, 2), rate(2, 2) / rate(0, 2));
        if (!viaServer)
            std::printf("    embedded, blocks against one per line: 0 %% %.2f, 1 %% %.2f, 10 %% %.2f\n",
                        rate(0, 3) / rate(0, 2), rate(1, 3) / rate(1, 2), rate(2, 3) / rate(2, 2));
        const auto tenthDb = test::CreateDatabase(folder, std::string(where) + "-tenth.fdb", 3, kSchema, viaServer);
        const ChildResult tenth = RunChild({"--import", tenthDb.connectName, where, csvTenth, "0", "0"});
        std::printf("    peak memory of the import: %.1f MB at N, %.1f MB at N/10, difference %.1f MB"
                    " (target <= 10)\n",
                    best[0][1].peakKiB / 1024.0, tenth.peakKiB / 1024.0, (best[0][1].peakKiB - tenth.peakKiB) / 1024.0);
    };

    // One line of 256 MB into a BLOB: the peak resident memory of the import against the line's size.
    auto measureLongLine = [&](bool viaServer) {
        const char* where = viaServer ? "server" : "embedded";
        const std::size_t lineBytes = std::size_t{256} << 20;
        const std::string longCsv = (folder.path() / "long-line.csv").string();
        if (!std::filesystem::exists(longCsv)) WriteLongLine(longCsv, lineBytes);
        const auto db = test::CreateDatabase(folder, std::string(where) + "-long.fdb", 3,
                                             "create table LONGLINE (ID integer, DATA blob);", viaServer);
        const ChildResult run = RunChild({"--import", db.connectName, where, longCsv, "0", "0", "LONGLINE"});
        const auto stored = test::QueryRows(db, "select cast(octet_length(DATA) as varchar(20)) from LONGLINE");
        const bool exact = stored.size() == 1 && stored[0][0] == std::to_string(lineBytes);
        std::printf("(l) %s, one line of %zu MB into a BLOB: peak memory %.0f MB, %.2f x the line (target <= 2.5),"
                    " %.1f s, stored %s\n",
                    where, lineBytes >> 20, run.peakKiB / 1024.0, run.peakKiB * 1024.0 / static_cast<double>(lineBytes),
                    run.seconds, exact ? "whole" : "NOT WHOLE");
        std::filesystem::remove(db.file);
    };

    measure(false);
    measureLongLine(false);
    if (test::SysdbaPassword()) {
        measure(true);
        measureLongLine(true);
    } else {
        std::printf("(d) skipped: TABLOAD_TEST_SYSDBA_PASSWORD is not set\n");
    }
    return 0;
}
