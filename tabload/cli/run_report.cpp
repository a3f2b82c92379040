#include "run_report.h"

#include <charconv>

#include "errors.h"
#include "json_text.h"
#include "output_file.h"

namespace tabload {

namespace {

std::string OptionalText(const std::optional<std::string>& text) { return text ? JsonString(*text) : "null"; }

std::string OptionsJson(const CliOptions& options) {
    const std::string delimiter = options.delimiter == '\t' ? "tab" : std::string(1, options.delimiter);
    std::string json = "{";
    json += "\"database\":" + JsonString(options.database);
    json += ",\"server\":" + (options.server.empty() ? std::string("null") : JsonString(options.server));
    json += ",\"charset\":" + (options.charset.empty() ? std::string("null") : JsonString(options.charset));
    json += ",\"dialect\":" + std::to_string(options.dialect);
    json += ",\"user\":" + OptionalText(options.user);
    json += ",\"table\":" + JsonString(options.table);
    json += ",\"csv\":" + JsonString(options.csvPath);
    json += std::string(",\"header\":") + (options.header ? "true" : "false");
    json += std::string(",\"replace\":") + (options.replace ? "true" : "false");
    json += ",\"rejects\":" + OptionalText(options.rejectsPath);
    json += ",\"lockTimeoutSeconds\":" + std::to_string(options.lockTimeoutSeconds);
    json += ",\"rowsPerCall\":" + (options.rowsPerCall == 0 ? std::string("null") : std::to_string(options.rowsPerCall));
    json += std::string(",\"dryRun\":") + (options.dryRun ? "true" : "false");
    json += ",\"delimiter\":" + JsonString(delimiter);
    json += std::string(",\"emptyAsNull\":") + (options.emptyAsNull ? "true" : "false");
    json += ",\"maxRefused\":" + (options.maxRefused ? std::to_string(*options.maxRefused) : std::string("null"));
    json += ",\"report\":" + OptionalText(options.reportPath);
    json += std::string(",\"matchHeader\":") + (options.matchHeader ? "true" : "false");
    json += ",\"columns\":";
    if (options.columns.empty()) {
        json += "null";
    } else {
        json += "[";
        for (std::size_t i = 0; i < options.columns.size(); ++i) json += (i ? "," : "") + JsonString(options.columns[i]);
        json += "]";
    }
    json += "}";
    return json;
}

// Whatever the locale: JSON numbers always take a decimal point.
std::string Number(double value, int decimals) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, written.ptr);
}

}  // namespace

RunReport::RunReport(const CliOptions& options, const std::vector<std::string>& protectedPaths,
                     std::string_view version)
    : file_(options.reportPath.value_or(""), protectedPaths, "report"), dryRun_(options.dryRun),
      start_(std::chrono::steady_clock::now()) {
    file_.Write("{\"program\":\"tabload-cli\",\"version\":" + JsonString(version) + ",\n\"options\":" +
          OptionsJson(options) + ",\n\"refused\":[");
}

void RunReport::LineRefused(std::int64_t lineNumber, std::string_view column, std::string_view cause) {
    std::string entry = refusedWritten_ == 0 ? "\n" : ",\n";
    entry += "{\"line\":" + std::to_string(lineNumber) + ",\"column\":" +
             (column.empty() ? std::string("null") : JsonString(column)) + ",\"cause\":" + JsonString(cause) + "}";
    file_.Write(entry);
    ++refusedWritten_;
}

void RunReport::ReadyToPlace() { file_.ReadyToPlace(); }

bool RunReport::Finish(RunOutcome outcome) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::int64_t inserted = result_.completed || result_.commitOutcomeUnknown ? result_.insertedLines : 0;
    std::string tail = "],\n";
    tail += "\"outcome\":" + JsonString(outcome.Word());
    tail += ",\"exitCode\":" + std::to_string(outcome.ExitCode());
    tail += std::string(",\"committed\":") +
            (result_.commitOutcomeUnknown ? "null" : result_.completed && !dryRun_ ? "true" : "false");
    tail += ",\"linesRead\":" + std::to_string(result_.linesRead);
    tail += ",\"inserted\":" + std::to_string(inserted);
    tail += ",\"refusedLines\":" + std::to_string(refusedWritten_);
    tail += ",\"failure\":" + (failure_.empty() ? std::string("null") : JsonString(failure_));
    tail += ",\"seconds\":" + Number(seconds, 3);
    tail += ",\"wireEncrypted\":" + std::string(!wireEncrypted_ ? "null" : *wireEncrypted_ ? "true" : "false");
    tail += ",\"rowsPerSecond\":" +
            (seconds > 0 ? Number(static_cast<double>(inserted) / seconds, 1) : std::string("null"));
    tail += "}\n";
    try {
        file_.Write(tail);
    } catch (const EInOutError&) {
        file_.Discard();  // a file written in place is closed; a temporary one is gone already
        return false;
    }
    return file_.Place();
}

}  // namespace tabload
