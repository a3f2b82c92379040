#pragma once
// Storage for the columns of a fetched row, and reading them as text.
#include <memory>
#include <string>
#include <vector>

#include "sqlda.h"

namespace tabload {

class ResultRow {
public:
    /// Points every column of the description at storage owned by this row.
    explicit ResultRow(Sqlda& description);
    bool IsNull(int column) const;
    /// A CHAR or VARCHAR column's bytes; empty for NULL. Other types are a caller's error.
    std::string Text(int column) const;

private:
    Sqlda& description_;
    std::vector<std::unique_ptr<char[]>> data_;
    std::vector<short> nullFlags_;
};

/// The text with trailing blanks removed.
std::string RightTrimmed(std::string text);

}  // namespace tabload
