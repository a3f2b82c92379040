// The error box, the only window of the updater.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <map>
#include <string>

#include "error_box.h"
#include "row_name.h"

namespace patchrunner {
namespace {

struct DisplayCase {
    const char* name;
    std::map<std::string, std::string> environment;
    bool available;
};

class DisplayAvailableTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayAvailableTest, Decides) {
    const EnvironmentLookup lookup = [](const char* name) -> std::optional<std::string> {
        const auto found = GetParam().environment.find(name);
        if (found == GetParam().environment.end()) return std::nullopt;
        return found->second;
    };
    EXPECT_EQ(DisplayAvailable(lookup), GetParam().available);
}

INSTANTIATE_TEST_SUITE_P(Rows, DisplayAvailableTest,
                         ::testing::Values(DisplayCase{"nothing_set", {}, false},
                                           DisplayCase{"x11", {{"DISPLAY", ":0"}}, true},
                                           DisplayCase{"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
                                           DisplayCase{"platform_named", {{"QT_QPA_PLATFORM", "xcb"}}, true},
                                           DisplayCase{"offscreen_shows_nobody",
                                                       {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":0"}},
                                                       false},
                                           DisplayCase{"minimal_shows_nobody", {{"QT_QPA_PLATFORM", "minimal"}},
                                                       false}),
                         test::RowName());

TEST(ErrorBox, ShowsTextWithCaptionErrorIconAndOneOkButton) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "patchrunner";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const QString text = QString::fromUtf8("EInOutError がモジュール patchrunner の 0000000000000001 で発生しました。\r\nx.\r\n");

    bool seen = false;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QMessageBox*>(widget); shown != nullptr && shown->isVisible()) box = shown;
        if (box == nullptr) return;
        seen = true;
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8("アプリケーションエラー"));
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
        box->buttons().front()->click();
    });
    ShowErrorBox(text);
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace patchrunner
