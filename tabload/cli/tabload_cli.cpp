// tabload-cli: one import run from the command line, for scripts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DM.h"
#include "cli_options.h"
#include "errors.h"
#include "import_run.h"
#include "regional_settings.h"
#include "terminal_front_end.h"

namespace {

enum ExitCode { kCompleted = 0, kRunFailed = 1, kNotConnected = 2, kCompletedWithRefusedLines = 3 };

}  // namespace

int main(int argc, char** argv) {
    using namespace tabload;
    const std::vector<std::string> args(argv, argv + argc);
    const CliParseResult parsed = ParseCliOptions(args);
    if (!parsed.options) {
        std::fprintf(stderr, "tabload-cli: %s\n%s", parsed.error.c_str(), kCliUsage);
        return kNotConnected;
    }
    const CliOptions& options = *parsed.options;

    std::string user = options.user.value_or("");
    if (!options.user) {
        if (const char* fromEnvironment = std::getenv("ISC_USER")) user = fromEnvironment;
    }
    TerminalFrontEnd frontEnd(Credentials{user, ReadPassword()}, options.rejectsPath);

    try {
        TDM1 dm(frontEnd);
        dm.IBDB.SetSQLDialect(options.dialect);
        if (!dm.ConnectDatabase(options.server, options.database, options.charset)) return kNotConnected;

        const RegionalSettings settings = RegionalSettings::FromSystemLocale();
        ImportRun run(dm, frontEnd, frontEnd, settings, &frontEnd);
        ImportResult result;
        try {
            result = run.Run({options.table, options.csvPath, options.header, !options.replace});
        } catch (const std::exception&) {
            // The table could not be opened: nothing was imported, nothing is kept.
            dm.IBTR.Abandon();
            throw;
        }
        frontEnd.FinishRejects(result.completed);
        if (!result.completed) return kRunFailed;
        return result.refusedLines > 0 ? kCompletedWithRefusedLines : kCompleted;
    } catch (const EClientLibraryError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kNotConnected;
    } catch (const std::exception& e) {
        frontEnd.FinishRejects(false);
        frontEnd.ShowMessage("CSVファイルのインポートに失敗しました。", "エラー", MessageIcon::Error,
                             MessageOwner::MainWindow);
        frontEnd.PrintCause(e.what());
        return kRunFailed;
    }
}
