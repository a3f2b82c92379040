#include "frm_progress.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>

#include "progress_bar.h"
#include "wizard_page.h"

namespace tabload {

TPB_Form::TPB_Form(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PB_Form"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("進捗状況"));
    setFont(PageFont());
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kClientWidth, kClientHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    QPalette face = Panel1->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    Panel1->setPalette(face);
    Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);

    Label1 = new QLabel(QStringLiteral("CSVデータをインポート中..."), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(4, 8, 135, 12);
    FitLabelToText(*Label1);

    PB1 = new TProgressBar(Panel1);
    PB1->setObjectName(QStringLiteral("PB1"));
    PB1->setGeometry(4, 28, 461, 17);
    PB1->setFocusPolicy(Qt::NoFocus);
}

void TPB_Form::showEvent(QShowEvent* event) {
    firstShowing_.Run([this] { FormShow(); });
    QWidget::showEvent(event);
}

void TPB_Form::FormShow() {
    setFixedSize(kClientWidth, kClientHeight);
    CentreOnScreen(*this);
}

void TPB_Form::SetPositionImmediate(int percent) { PB1->SetPositionImmediate(percent); }

void TPB_Form::ProcessPendingEvents() {
    // A pass of the event loop costs about as much as a row takes in the embedded
    // engine, so lines that leave the bar where it was share one pass per frame.
    const int position = PB1->LastPosition();
    if (position == processedPosition_ && sinceProcessed_.isValid() &&
        sinceProcessed_.elapsed() < kEventPassIntervalMs)
        return;
    QCoreApplication::processEvents();
    processedPosition_ = position;
    sinceProcessed_.start();
}

}  // namespace tabload
