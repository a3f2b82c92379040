#pragma once
// The wizard's steps behind page 1's Next: connect, pick the table (page 2),
// pick the file (page 3), run the import, with Back and Cancel as the pages
// answer. Free of widgets: the windows are reached through WizardWindows.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs.h"
#include "step_result.h"
#include "import_run.h"
#include "import_session.h"
#include "regional_settings.h"

namespace tabload {

/// How a page ended (StepNext, StepBack or StepCancel) and what it chose.
template <class Choice>
struct PageAnswer {
    int result = StepCancel;
    Choice choice{};
};

/// Page 3's choice; the table comes from page 2.
struct FileChoice {
    std::string csvPath;
    bool header = true;
    bool append = true;
};

class WizardWindows {
public:
    virtual ~WizardWindows() = default;
    virtual void HidePage1() = 0;
    virtual void ShowPage1() = 0;
    /// Ends the program once the running handler returns.
    virtual void ClosePage1() = 0;
    /// Page 2, run modally on a fresh page each time.
    virtual PageAnswer<std::string> RunTablePage(const std::vector<std::string>& tables) = 0;
    /// Page 3, run modally on a fresh page each time.
    virtual PageAnswer<FileChoice> RunFilePage() = 0;
    /// The progress window, shown; it goes away with the returned object.
    virtual std::unique_ptr<ImportProgress> ShowProgress() = 0;
};

/// Hears why something failed, after the box that says only that it failed.
class FailureListener : public ImportListener {
public:
    /// After "データベースに接続できません", with the client's cause.
    virtual void ConnectFailed(std::string_view cause) = 0;
    /// After the box that showed an error escaping a step.
    virtual void StepFailed(std::string_view cause) = 0;
};

class WizardFlow {
public:
    /// All four outlive the flow; `listener` is optional.
    WizardFlow(ImportSession& session, Dialogs& dialogs, WizardWindows& windows, RegionalSettings settings,
               FailureListener* listener = nullptr);

    /// Page 1's dialect box.
    void SetSQLDialect(int dialect);
    /// Numbers and dates follow the user's regional settings as they are now.
    void SetRegionalSettings(RegionalSettings settings) { settings_ = std::move(settings); }

    /// Next on page 1. A failed connection leaves page 1 as it is (the session
    /// showed why). Otherwise page 1 is hidden while pages 2 and 3 run; Back on
    /// page 2 brings page 1 back disconnected, Back on page 3 a fresh page 2,
    /// Cancel ends the program, and so does the one import. An error escaping a
    /// step is shown and page 1 comes back, disconnected.
    void Next(const ConnectionSettings& settings);

private:
    void WalkSteps();
    void RunImport(const ImportRequest& request);

    ImportSession& session_;
    Dialogs& dialogs_;
    WizardWindows& windows_;
    RegionalSettings settings_;
    FailureListener* listener_;
};

}  // namespace tabload
