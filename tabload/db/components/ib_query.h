#pragma once
// A statement with named parameters, prepared once per text at its first
// execution and executed without fetching.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statement.h"
#include "param_binder.h"
#include "param_value.h"

namespace tabload {

class TIBDatabase;
class TIBTransaction;

class TIBQuery {
public:
    TIBQuery(TIBDatabase& database, TIBTransaction& transaction);
    TIBQuery(const TIBQuery&) = delete;
    TIBQuery& operator=(const TIBQuery&) = delete;

    /// Every change of the lines drops the preparation and rebuilds the parameter list.
    void ClearSQL();
    void AddSQL(std::string_view line);
    const std::vector<std::string>& SQL() const noexcept { return lines_; }
    /// The text sent to the server: the lines, each followed by CR LF, markers replaced.
    const std::string& Text() const noexcept { return text_; }

    int ParamCount() const noexcept { return static_cast<int>(names_.size()); }
    const std::string& ParamName(int i) const { return names_.at(i); }
    /// Parameter i takes the value; a NullValue or ClearParam sends SQL NULL.
    void SetParam(int i, ParamValue value);
    void ClearParam(int i);
    const ParamValue& Param(int i) const { return values_.at(i); }
    /// The value slot itself, so a caller can convert into it and keep its storage.
    ParamValue& Param(int i) { return values_.at(i); }

    /// Connects and starts a transaction when needed, prepares once, executes.
    void ExecSQL();
    bool Prepared() const noexcept { return statement_.prepared(); }
    void Unprepare() noexcept;

private:
    void Rebuild();

    TIBDatabase& database_;
    TIBTransaction& transaction_;
    std::vector<std::string> lines_;
    std::string text_;
    std::vector<std::string> names_;
    std::vector<ParamValue> values_;
    Statement statement_;
    std::optional<ParamBinder> binder_;
};

}  // namespace tabload
