#include "column_choice.h"

#include <optional>

#include "ascii.h"
#include "csv_field_splitter.h"
#include "sql_names.h"

namespace tabload {

namespace {

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The columns whose name `name` gives, by the dialect's rule; more than one only
// when a case-blind name fits several.
std::vector<std::size_t> Candidates(const ColumnList& columns, std::string_view name, int dialect) {
    std::vector<std::size_t> exact, caseBlind;
    const std::string wanted = dialect == 1 ? AsciiUpper(name) : std::string(name);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].name == wanted) exact.push_back(c);
        else if (EqualIgnoringAsciiCase(columns[c].name, name)) caseBlind.push_back(c);
    }
    if (!exact.empty() || dialect == 1) return exact;
    return caseBlind;
}

// In dialect 1 a name that only quotes could write, the one column it would mean
// in dialect 3.
std::optional<std::size_t> QuotedOnly(const ColumnList& columns, std::string_view name) {
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (EqualIgnoringAsciiCase(columns[c].name, name) && !WritableUnquoted(columns[c].name)) return c;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> ColumnNamesOf(std::string_view line, char delimiter, CharacterStepping stepping) {
    FieldList fields;
    SplitFields(line, fields, delimiter, stepping);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < fields.Count(); ++i) names.emplace_back(fields[i]);
    return names;
}

std::vector<std::size_t> ChooseColumns(const ColumnList& columns, const std::vector<std::string>& names,
                                       int dialect) {
    std::vector<std::string> problems;
    bool unknownNames = false;
    std::vector<std::size_t> chosen;
    std::vector<std::size_t> namedAt(columns.size(), 0);  // 1-based place of the name that took the column
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = TrimSpaces(names[i]);
        const std::string place = "name " + std::to_string(i + 1);
        if (name.empty()) {
            problems.push_back(place + " is empty");
            continue;
        }
        const std::vector<std::size_t> found = Candidates(columns, name, dialect);
        if (found.size() > 1) {
            std::string which;
            for (const std::size_t c : found) which += (which.empty() ? "" : ", ") + Quoted(columns[c].name);
            problems.push_back(Quoted(name) + " matches more than one column (" + which +
                               "): write it in the column's own case");
            continue;
        }
        if (found.empty()) {
            if (dialect == 1) {
                if (const auto c = QuotedOnly(columns, name)) {
                    problems.push_back("column " + Quoted(columns[*c].name) +
                                       ": dialect 1 cannot name it without quotes; use dialect 3");
                    continue;
                }
            }
            problems.push_back("no column " + Quoted(name));
            unknownNames = true;
            continue;
        }
        const std::size_t c = found.front();
        const TFieldDef& column = columns[c];
        if (column.computed) {
            problems.push_back("column " + Quoted(column.name) + " is computed: no value can be given to it");
        } else if (namedAt[c] != 0) {
            problems.push_back("column " + Quoted(column.name) + " is named twice (names " +
                               std::to_string(namedAt[c]) + " and " + std::to_string(i + 1) + ")");
        } else if (dialect == 1 && !WritableUnquoted(column.name)) {
            problems.push_back("column " + Quoted(column.name) +
                               ": dialect 1 cannot name it without quotes; use dialect 3");
        } else {
            namedAt[c] = i + 1;
            chosen.push_back(c);
        }
    }
    if (names.empty()) problems.push_back("no column is named");
    if (problems.empty()) return chosen;

    std::string message;
    for (const std::string& problem : problems) message += (message.empty() ? "" : "; ") + problem;
    if (unknownNames) {
        // What the names can be, so that a misspelling is seen at once.
        std::string fillable;
        for (const TFieldDef& column : columns)
            if (!column.computed) fillable += (fillable.empty() ? "" : ", ") + column.name;
        message += " (the columns a field can fill: " + fillable + ")";
    }
    throw EColumnChoice(message);
}

}  // namespace tabload
