#pragma once
// Answers modal windows as they come up, one step per window, in order. A 0 ms
// timer (run by the modal loops themselves) looks for the active modal window,
// so no test sleeps. A step that fails the test leaves its window open; the
// script then closes every modal window it meets, so the code under test
// returns instead of waiting for ever.
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace tabload::test {

class ModalScript {
public:
    ModalScript() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    /// The next modal window must be a `Window`; `step` gets it.
    template <typename Window>
    ModalScript& Then(std::function<void(Window&)> step) {
        steps_.push_back([step = std::move(step)](QWidget& modal) {
            auto* window = qobject_cast<Window*>(&modal);
            if (!window) {
                QTest::qFail(qPrintable(QStringLiteral("unexpected modal window %1, wanted %2")
                                            .arg(QString::fromLatin1(modal.metaObject()->className()),
                                                 QString::fromLatin1(Window::staticMetaObject.className()))),
                             __FILE__, __LINE__);
                return;
            }
            step(*window);
        });
        return *this;
    }

    /// True when every step has run.
    bool Finished() const { return steps_.empty(); }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (steps_.empty() && modal != handled_.data()) {
            QTest::qFail(qPrintable(QStringLiteral("modal window %1 not expected by the script")
                                        .arg(QString::fromLatin1(modal->metaObject()->className()))),
                         __FILE__, __LINE__);
        }
        if (QTest::currentTestFailed()) {
            modal->close();
            return;
        }
        if (modal == handled_.data()) return;
        handled_ = modal;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step(*modal);
    }

    QTimer timer_;
    std::deque<std::function<void(QWidget&)>> steps_;
    QPointer<QWidget> handled_;
};

}  // namespace tabload::test
