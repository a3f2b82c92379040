#pragma once
// Names the rows of a table test after their `name` field.
#include <gtest/gtest.h>

#include <string>

namespace patchrunner::test {

struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};

}  // namespace patchrunner::test
