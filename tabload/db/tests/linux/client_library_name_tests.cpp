// Which client library the session loads on Linux, and a missing one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "errors.h"
#include "import_session.h"
#include "scripted_dialogs.h"

namespace tabload::test {
namespace {

TEST(ClientLibrary, MissingLibraryIsReportedWhenTheSessionIsCreated) {
    ScriptedDialogs dialogs;
    try {
        TDM1 dm(dialogs, "/nonexistent/libfbclient.so.2");
        FAIL() << "the session was created without a client library";
    } catch (const EClientLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/libfbclient.so.2"), std::string::npos);
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST(ClientLibrary, EnvironmentNamesTheLibrary) {
    const char* previous = std::getenv("FBCLIENT_LIBRARY");
    const std::string saved = previous ? previous : "";
    ::setenv("FBCLIENT_LIBRARY", "/opt/elsewhere/libfbclient.so", 1);
    EXPECT_EQ(FbClient::DefaultLibraryName(), "/opt/elsewhere/libfbclient.so");
    ::unsetenv("FBCLIENT_LIBRARY");
    EXPECT_EQ(FbClient::DefaultLibraryName(), "libfbclient.so.2");
    if (previous) ::setenv("FBCLIENT_LIBRARY", saved.c_str(), 1);
}

}  // namespace
}  // namespace tabload::test
