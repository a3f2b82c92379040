#pragma once
// The CLI tests' tables: each row runs once in every mode it lists, embedded and
// through the server, as a test of its own named after the row and the mode.
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace tabload::test {

enum class Mode { Embedded, Server };

/// One row of a table in one of its modes.
template <class Row>
struct RowInMode {
    const Row* row;
    Mode mode;
};

template <class Row>
void PrintTo(const RowInMode<Row>& p, std::ostream* os) {
    *os << p.row->name;
}

/// Every row of `rows` in each of its modes, in the table's order.
template <class Row, std::size_t N>
std::vector<RowInMode<Row>> EveryRowInItsModes(const Row (&rows)[N]) {
    std::vector<RowInMode<Row>> params;
    for (const Row& row : rows)
        for (const Mode mode : row.modes) params.push_back({&row, mode});
    return params;
}

/// The test's name: the row's and the mode's.
struct RowAndModeName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return std::string(info.param.row->name) + (info.param.mode == Mode::Server ? "_server" : "_embedded");
    }
};

}  // namespace tabload::test
