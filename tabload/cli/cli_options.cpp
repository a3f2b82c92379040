#include "cli_options.h"

#include <filesystem>

#include "ascii.h"
#include "column_choice.h"

namespace tabload {

const char* const kCliUsage =
    "usage: tabload-cli --database NAME [--server HOST] [--charset CS] [--dialect 1|3]\n"
    "                   [--user USER] --table TABLE --csv FILE [--header] [--replace]\n"
    "                   [--rejects FILE] [--lock-timeout SECONDS]\n"
    "                   [--network-timeout SECONDS] [--wire-crypt LEVEL]\n"
    "                   [--rows-per-call N] [--dry-run]\n"
    "                   [--match-header | --columns A,B,C] [--delimiter C]\n"
    "                   [--empty-as-null] [--max-refused N] [--report FILE]\n"
    "       tabload-cli --help | --version\n"
    "The password is taken from ISC_PASSWORD, else asked on the terminal.\n";

const char* const kCliHelp =
    "Imports the lines of a CSV file into a table of a Firebird or InterBase database,\n"
    "in one transaction; lines the database refuses are reported and skipped.\n"
    "\n"
    "  --database NAME       the database (a path as the server sees it; without\n"
    "                        --server a local file, opened embedded)\n"
    "  --server HOST         the server to connect to over TCP\n"
    "  --charset CS          the client character set: the file's own, as its bytes are\n"
    "                        sent as they are (Shift_JIS from Excel/Windows: CP943C, as\n"
    "                        SJIS_0208 lacks ①, ㈱, 髙, 﨑 and stores U+FFFD; UTF-8: UTF8)\n"
    "  --dialect 1|3         SQL dialect (default 3)\n"
    "  --user USER           user name (default $ISC_USER)\n"
    "  --table TABLE         one of the database's user tables\n"
    "  --csv FILE            the CSV file (a regular file: it is read twice)\n"
    "  --header              the first line is a header and is not imported\n"
    "  --replace             delete the table's rows first (default: append)\n"
    "  --rejects FILE        write the refused lines there, header first\n"
    "  --lock-timeout SECS   wait at most this long for a row another connection\n"
    "                        locked (default: wait until it is released); then an\n"
    "                        insert is refused, and a row --replace must delete\n"
    "                        fails the run\n"
    "  --network-timeout SECS\n"
    "                        fail the run when the link to the server has been\n"
    "                        silent this long, not even the server's system\n"
    "                        answering (default: 120; 0: when the system gives up,\n"
    "                        which may take a quarter of an hour); a server that is\n"
    "                        busy or waits on a lock is not silent\n"
    "  --wire-crypt required|enabled|disabled\n"
    "                        encryption of the link to the server (default: the\n"
    "                        client library's setting); required refuses to\n"
    "                        connect without it. An unencrypted link is said\n"
    "                        on standard error and in the report\n"
    "  --rows-per-call N     lines per call to the database (1: one insert per line;\n"
    "                        default: chosen from the row's size, and 1 where a\n"
    "                        refused line's insert run twice could show: identity\n"
    "                        columns, generators, work outside the transaction;\n"
    "                        into a local file, one by one for 256 lines after a\n"
    "                        refused line)\n"
    "  --dry-run             do everything but commit: roll back at the end\n"
    "  --match-header        the header line's names pick the columns (needs --header):\n"
    "                        field i goes to the column the i-th name names, and\n"
    "                        columns not named take their defaults. A name is read as\n"
    "                        the database reads an unquoted name: dialect 1 upper-cases\n"
    "                        a-z; dialect 3 takes the column of exactly that name, else\n"
    "                        the one column whose name differs only in the case of a-z.\n"
    "                        Spaces around a name do not count. A name that is no\n"
    "                        column, fits several, names a computed column or a column\n"
    "                        named before is a usage error, found before anything is\n"
    "                        done. Fields beyond the names are ignored; a shorter line\n"
    "                        gives the last named columns empty fields\n"
    "  --columns A,B,C       the same with these names (written as a CSV line); with\n"
    "                        --header the header line is skipped, not matched\n"
    "  --delimiter C         the field delimiter: , (default) ; | or tab; fields are\n"
    "                        quoted with \" as with the comma\n"
    "  --empty-as-null       an empty field (nothing between the delimiters, or \"\")\n"
    "                        stores NULL in every column type (default: 0 in INTEGER,\n"
    "                        '' in text, a failed run in DOUBLE PRECISION)\n"
    "  --max-refused N       when more than N lines are refused the run fails and\n"
    "                        everything is rolled back (0: all or nothing)\n"
    "  --report FILE         write a JSON summary of the run there, also when it\n"
    "                        fails (options, counts, each refused line, the exit code)\n"
    "  --help                show this and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Exit codes: 0 completed, 3 completed with refused lines, 1 the run failed and was\n"
    "rolled back, 2 no connection or a usage error, 4 the connection was lost while\n"
    "committing (whether it was committed is not known: look at the table before running\n"
    "again), 130/143 stopped by SIGINT/SIGTERM\n"
    "before the commit (nothing imported). The commit decides: a signal after it changes nothing.\n"
    "A signal ends the run within seconds whatever the server or the link do: a cancel\n"
    "that gets no answer in 3 seconds drops the connection (never during the commit).\n";

namespace {

// A whole number of at most 18 digits.
std::optional<std::int64_t> CountOf(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t number = 0;
    for (char c : text) {
        if (!IsAsciiDigit(c)) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The options for files from other programs that take a value; the reason when `value` is refused.
std::optional<std::string> SetFileOption(const std::string& name, const std::string& value, CliOptions& options) {
    if (name == "--delimiter") {
        if (value == "tab" || value == "\t") options.delimiter = '\t';
        else if (value == "," || value == ";" || value == "|") options.delimiter = value[0];
        else return "--delimiter must be , ; | or tab";
    } else if (name == "--max-refused") {
        const auto most = CountOf(value);
        if (!most) return "--max-refused must be a number of lines from 0";
        options.maxRefused = *most;
    } else {
        if (value.empty()) return "--report needs a file name";
        options.reportPath = value;
    }
    return std::nullopt;
}

// A whole number from 0 to `most`, digits only.
std::optional<int> NumberOf(const std::string& text, int most) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int number = 0;
    for (char c : text) {
        if (!IsAsciiDigit(c)) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number > most) return std::nullopt;
    return number;
}

}  // namespace

ImportRequest ImportRequestOf(const CliOptions& options) {
    ImportRequest request;
    request.tableName = options.table;
    request.csvPath = options.csvPath;
    request.header = options.header;
    request.append = !options.replace;
    request.rowsPerCall = options.rowsPerCall;
    request.dryRun = options.dryRun;
    request.delimiter = options.delimiter;
    request.emptyAsNull = options.emptyAsNull;
    request.maxRefused = options.maxRefused;
    request.columnNames = options.columns;
    request.matchHeader = options.matchHeader;
    return request;
}

CliParseResult ParseCliOptions(const std::vector<std::string>& args) {
    CliOptions options;
    bool haveDatabase = false, haveTable = false, haveCsv = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.erase(eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto flag = [&](bool& target) {
            if (inlineValue) return false;
            target = true;
            return true;
        };
        bool ok = true;
        if (name == "--help" || name == "-h") {
            CliParseResult result;
            result.helpRequested = true;
            return result;
        } else if (name == "--version") {
            CliParseResult result;
            result.versionRequested = true;
            return result;
        } else if (name == "--dry-run") {
            ok = flag(options.dryRun);
        } else if (name == "--header") {
            ok = flag(options.header);
        } else if (name == "--replace") {
            ok = flag(options.replace);
        } else if (name == "--database" || name == "--server" || name == "--charset" || name == "--dialect" ||
                   name == "--user" || name == "--table" || name == "--csv" || name == "--rejects" ||
                   name == "--lock-timeout" || name == "--network-timeout" || name == "--rows-per-call" ||
                   name == "--wire-crypt") {
            const auto v = value();
            if (!v) return {std::nullopt, name + " needs a value"};
            if (name == "--database") options.database = *v, haveDatabase = true;
            else if (name == "--server") options.server = *v;
            else if (name == "--charset") options.charset = *v;
            else if (name == "--user") options.user = *v;
            else if (name == "--table") options.table = *v, haveTable = true;
            else if (name == "--csv") options.csvPath = *v, haveCsv = true;
            else if (name == "--rejects") options.rejectsPath = *v;
            else if (name == "--lock-timeout") {
                const auto seconds = NumberOf(*v, 32767);  // the server keeps it in 16 bits
                if (!seconds) return {std::nullopt, "--lock-timeout must be a number of seconds from 0 to 32767"};
                options.lockTimeoutSeconds = *seconds;
            } else if (name == "--network-timeout") {
                const auto seconds = NumberOf(*v, 32767);  // hours: far beyond a link that is only slow
                if (!seconds) return {std::nullopt, "--network-timeout must be a number of seconds from 0 to 32767"};
                options.networkTimeoutSeconds = *seconds;
            } else if (name == "--wire-crypt") {
                // The client library's own words for its WireCrypt setting.
                if (*v == "required") options.wireCrypt = "Required";
                else if (*v == "enabled") options.wireCrypt = "Enabled";
                else if (*v == "disabled") options.wireCrypt = "Disabled";
                else return {std::nullopt, "--wire-crypt must be required, enabled or disabled"};
            } else if (name == "--rows-per-call") {
                const auto rows = NumberOf(*v, 255);  // one insert per line of a block, 255 at most
                if (!rows || *rows == 0) return {std::nullopt, "--rows-per-call must be a number from 1 to 255"};
                options.rowsPerCall = static_cast<std::size_t>(*rows);
            }
            else if (*v == "1" || *v == "3") options.dialect = *v == "1" ? 1 : 3;
            else return {std::nullopt, "--dialect must be 1 or 3"};
        } else if (name == "--match-header") {
            ok = flag(options.matchHeader);
        } else if (name == "--columns") {
            const auto v = value();
            if (!v) return {std::nullopt, name + " needs a value"};
            options.columns = ColumnNamesOf(*v);
            if (options.columns.empty()) return {std::nullopt, "--columns needs at least one column name"};
        } else if (name == "--empty-as-null") {
            ok = flag(options.emptyAsNull);
        } else if (name == "--delimiter" || name == "--max-refused" || name == "--report") {
            const auto v = value();
            if (!v) return {std::nullopt, name + " needs a value"};
            if (const auto refused = SetFileOption(name, *v, options)) return {std::nullopt, *refused};
        } else {
            // Only the name: a value could be a secret typed by mistake.
            return {std::nullopt, "unknown argument: " + name};
        }
        if (!ok) return {std::nullopt, name + " takes no value"};
    }
    if (!haveDatabase || options.database.empty()) return {std::nullopt, "--database is required"};
    if (!haveTable || options.table.empty()) return {std::nullopt, "--table is required"};
    if (!haveCsv || options.csvPath.empty()) return {std::nullopt, "--csv is required"};
    if (options.matchHeader && !options.header) return {std::nullopt, "--match-header requires --header"};
    if (options.matchHeader && !options.columns.empty())
        return {std::nullopt, "--match-header and --columns both pick the columns: give one, not both"};
    if (options.rejectsPath) {
        std::error_code error;
        if (*options.rejectsPath == options.csvPath ||
            std::filesystem::equivalent(*options.rejectsPath, options.csvPath, error))
            return {std::nullopt, "--rejects must not name the CSV file"};
    }
    if (options.reportPath) {
        std::error_code error;
        if (*options.reportPath == options.csvPath ||
            std::filesystem::equivalent(*options.reportPath, options.csvPath, error))
            return {std::nullopt, "--report must not name the CSV file"};
        if (options.rejectsPath && (*options.reportPath == *options.rejectsPath ||
                                    std::filesystem::equivalent(*options.reportPath, *options.rejectsPath, error)))
            return {std::nullopt, "--report and --rejects must name different files"};
    }
    return {std::move(options), {}};
}

}  // namespace tabload
