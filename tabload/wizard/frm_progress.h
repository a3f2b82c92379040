#pragma once
// Unit frm_progress: the progress window shown while the import runs. It has no
// title bar and nothing on it takes the focus or reacts to the user.
#include <QElapsedTimer>
#include <QWidget>

#include "first_showing.h"
#include "import_run.h"
#include "progress_bar.h"

class QFrame;
class QLabel;

namespace tabload {

/// The import run moves PB1 through ImportProgress.
class TPB_Form : public QWidget, public ImportProgress {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 472;
    static constexpr int kClientHeight = 54;

    explicit TPB_Form(QWidget* parent = nullptr);

    /// First showing: client size, centred.
    void FormShow();

    void SetPositionImmediate(int percent) override;
    void ProcessPendingEvents() override;

    QFrame* Panel1;  ///< fills the window; its raised bevel is the window's only frame
    QLabel* Label1;
    TProgressBar* PB1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    static constexpr int kEventPassIntervalMs = 16;

    FirstShowing firstShowing_;
    int processedPosition_ = -1;
    QElapsedTimer sinceProcessed_;
};

}  // namespace tabload
