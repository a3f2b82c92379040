#pragma once
// A session over a database created for the test, with scripted dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "import_session.h"
#include "scripted_dialogs.h"
#include "test_database.h"

namespace tabload::test {

inline Credentials Login(std::string user = "SYSDBA", std::string password = {}) {
    return Credentials{std::move(user), Secret(std::move(password))};
}

/// The login a test database takes: none embedded, SYSDBA's through the server.
inline Credentials LoginFor(const TestDatabase& db) {
    return db.viaServer ? Login("SYSDBA", SysdbaPassword().value_or("")) : Login();
}

class SessionTest : public testing::Test {
protected:
    void SetUp() override {
        if (!DatabasesNeedTheServer() || SysdbaPassword()) return;
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests, and the test databases are made on the server here";
    }

    TempFolder folder;
    ScriptedDialogs dialogs;
    std::unique_ptr<TDM1> dm = std::make_unique<TDM1>(dialogs);

    /// Connects to db by its connection name; fails the test when the connection fails.
    void Connect(const TestDatabase& db, std::string_view charset = "NONE") {
        dialogs.loginAnswers.push_back(LoginFor(db));
        ASSERT_TRUE(dm->ConnectDatabase({"", db.connectName, std::string(charset)}));
    }
};

}  // namespace tabload::test
