// The wizard's flow without windows: each row answers the pages and checks what
// the flow did to the windows, the connection and the table.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "import_session.h"
#include "scripted_dialogs.h"
#include "test_database.h"
#include "wizard_flow.h"

namespace tabload::test {
namespace {

// Answers pages 2 and 3 as a user would and writes down what the flow asked of the windows.
class ScriptedWindows : public WizardWindows {
public:
    // One type serves both pages, and each page reads just its own field besides the result. A row
    // must therefore list its answers in the order in which the pages come up.
    struct Answer {
        int result;
        std::string table;  // page 2
        FileChoice file;    // page 3
    };
    // Taken from the front; what is left at the end means that an expected page never came.
    std::deque<Answer> answers;
    std::vector<std::string> events;
    // One entry per visit to page 2, so the list read after a step back is checked as well.
    std::vector<std::vector<std::string>> listedTables;

    void HidePage1() override { events.emplace_back("hide"); }
    void ShowPage1() override { events.emplace_back("show"); }
    void ClosePage1() override { events.emplace_back("close"); }
    PageAnswer<std::string> RunTablePage(const std::vector<std::string>& tables) override {
        // Logged before Next(), which may throw, so the events also show a page that had no
        // answer.
        events.emplace_back("page2");
        listedTables.push_back(tables);
        const Answer answer = Next();
        return {answer.result, answer.table};
    }
    PageAnswer<FileChoice> RunFilePage() override {
        events.emplace_back("page3");
        const Answer answer = Next();
        return {answer.result, answer.file};
    }
    std::unique_ptr<ImportProgress> ShowProgress() override {
        events.emplace_back("progress");
        return std::make_unique<Progress>();
    }

private:
    // Ignores the position and the event processing, so an import runs here without a window or an
    // event loop.
    struct Progress : ImportProgress {
        void SetPositionImmediate(int) override {}
        void ProcessPendingEvents() override {}
    };
    // Throws when nothing is left, since a default result could be mistaken for a button. The
    // answer is copied before pop_front destroys the original.
    Answer Next() {
        if (answers.empty()) throw std::logic_error("page not expected by the test");
        Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The login and the answers are the input of a case; events, messages and rows are what must come
// out, in exactly that order.
struct FlowCase {
    const char* name;
    bool login;  // false: the login prompt is cancelled
    std::vector<ScriptedWindows::Answer> answers;
    std::vector<std::string> events;
    std::vector<std::string> messages;
    std::vector<Row> rows;
};

// GoogleTest finds this by argument-dependent lookup and would otherwise print the raw bytes of
// the struct.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

const std::vector<Row> kOldRows{{"1", "old"}};
// "@csv" stands for the real path, which is known only once the fixture has its folder. The flags
// make the first line a header and replace the old rows.
const FileChoice kReplaceWithCsv{"@csv", true, false};

// A failed login leaves no events, as page 1 is hidden only after connecting. In the last case
// GONE is not a table of the database, so the run fails after "progress" and ends with "show"
// instead of "close".
const FlowCase kFlowCases[] = {
    {"failed_login_keeps_page1", false, {}, {}, {"データベースに接続できません"}, kOldRows},
    {"back_on_page2_shows_page1_disconnected", true, {{StepBack, "", {}}}, {"hide", "page2", "show"}, {}, kOldRows},
    {"cancel_on_page2_ends", true, {{StepCancel, "", {}}}, {"hide", "page2", "close"}, {}, kOldRows},
    {"back_on_page3_lists_again_then_cancel",
     true,
     {{StepNext, "ITEMS", {}}, {StepBack, "", {}}, {StepCancel, "", {}}},
     {"hide", "page2", "page3", "page2", "close"},
     {},
     kOldRows},
    {"finish_imports_once_and_ends",
     true,
     {{StepNext, "ITEMS", {}}, {StepNext, "", kReplaceWithCsv}},
     {"hide", "page2", "page3", "progress", "close"},
     {"完了しました。"},
     {{"10", "ten,\r\n\"10\""}, {"11", "eleven"}}},
    {"error_escaping_a_step_brings_page1_back",
     true,
     {{StepNext, "GONE", {}}, {StepNext, "", kReplaceWithCsv}},
     {"hide", "page2", "page3", "progress", "show"},
     {"@error"},
     kOldRows},
};

// Members are destroyed in reverse order: the session goes before the dialogs it was built with
// and before the database and folder it works on.
class WizardFlowTest : public testing::TestWithParam<FlowCase> {
protected:
    TempFolder folder;
    TestDatabase db = CreateDatabase(folder, "flow.fdb", 3,
                                     "create table ITEMS (ID integer not null primary key, NAME varchar(20));"
                                     "insert into ITEMS values (1, 'old');");
    ScriptedDialogs dialogs;
    ScriptedWindows windows;
    ImportSession session{dialogs};
};

TEST_P(WizardFlowTest, PagesLeadAsTheyAnswer) {
    const FlowCase& row = GetParam();
    // The quoted field holds a comma, a line break and doubled quotes, so record 10 spans two
    // lines and must arrive as ten,\r\n"10" in a single row.
    const std::string csv =
        folder.WriteFile("items.csv", "ID,NAME\r\n10,\"ten,\r\n\"\"10\"\"\"\r\n11,eleven\r\n").string();
    dialogs.loginAnswers.push_back(row.login ? std::optional(Credentials{"SYSDBA", Secret()}) : std::nullopt);
    // Copied by value, because the path is filled in and the table of cases is const.
    for (ScriptedWindows::Answer answer : row.answers) {
        if (answer.file.csvPath == "@csv") answer.file.csvPath = csv;
        windows.answers.push_back(answer);
    }
    WizardFlow flow(session, dialogs, windows, RegionalSettings{});
    // This one call runs all the pages of the case, so the events are complete when it returns.
    flow.Next({"", db.connectName, "NONE"});

    EXPECT_EQ(windows.events, row.events);
    EXPECT_TRUE(windows.answers.empty());
    // An ASSERT, because the loop below indexes the messages by the expected count.
    ASSERT_EQ(dialogs.messages.size(), row.messages.size());
    for (std::size_t i = 0; i < row.messages.size(); ++i) {
        if (row.messages[i] == "@error") {
            // The client's text only: the failed call's name is for the command line's cause.
            EXPECT_NE(dialogs.messages[i].text.find("GONE"), std::string::npos) << dialogs.messages[i].text;
            EXPECT_EQ(dialogs.messages[i].text.find("isc_"), std::string::npos) << dialogs.messages[i].text;
        } else {
            EXPECT_EQ(dialogs.messages[i].text, row.messages[i]);
        }
    }
    for (const auto& tables : windows.listedTables) EXPECT_EQ(tables, std::vector<std::string>{"ITEMS"});
    // Back to page 1 means disconnected; the end of the program disconnects too.
    if (!windows.events.empty() && windows.events.back() == "show") {
        EXPECT_FALSE(session.Connected());
    }
    // Ends the session's connection before the table is read through another one; after "show" it
    // is called on a session that is already disconnected.
    session.DisconnectDatabase();
    EXPECT_EQ(QueryRows(db, "select ID, NAME from ITEMS order by ID"), row.rows);
}

// The case names become part of the test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, WizardFlowTest, testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabload::test
