// TProgressBar on a real, shown widget: what reaches the bar for each call.
#include "progress_bar.h"

#include <QPoint>
#include <QtTest>

using tabload::TProgressBar;
using Move = TProgressBar::ForwardMove;

Q_DECLARE_METATYPE(TProgressBar::ForwardMove)

namespace {

// Each value the bar takes, paired with its maximum at that moment.
class ValueRecorder : public QObject {
public:
    explicit ValueRecorder(TProgressBar* bar) : bar_(bar) {
        connect(bar, &QProgressBar::valueChanged, this, &ValueRecorder::Record);
    }
    QList<QPoint> seen;

private:
    void Record(int value) { seen.append(QPoint(value, bar_->maximum())); }
    TProgressBar* bar_;
};

}  // namespace

class TestProgressBar : public QObject {
    Q_OBJECT

private slots:
    void positions_data();
    void positions();
    void callsBeforeCreationAreOnlyRemembered();
};

void TestProgressBar::positions_data() {
    QTest::addColumn<Move>("policy");
    QTest::addColumn<QList<int>>("calls");
    QTest::addColumn<QList<QPoint>>("seen");  // (value, maximum) as the bar changes

    // The import's calls for 3 data lines: 0, 33, 66, then 100 after the last line.
    QTest::newRow("three_data_lines_direct")
        << Move::Direct << QList<int>{0, 33, 66, 100}
        << QList<QPoint>{{33, 100}, {66, 100}, {100, 100}};
    QTest::newRow("three_data_lines_past_and_back")
        << Move::PastAndBack << QList<int>{0, 33, 66, 100}
        << QList<QPoint>{{34, 100}, {33, 100}, {67, 100}, {66, 100}, {101, 101}, {100, 101}};
    QTest::newRow("repeats_send_nothing")
        << Move::PastAndBack << QList<int>{0, 0, 10, 10, 10, 20, 20}
        << QList<QPoint>{{11, 100}, {10, 100}, {21, 100}, {20, 100}};
    QTest::newRow("backward_move_is_direct")
        << Move::PastAndBack << QList<int>{80, 50}
        << QList<QPoint>{{81, 100}, {80, 100}, {50, 100}};
    QTest::newRow("back_to_zero_direct")
        << Move::Direct << QList<int>{40, 0, 0}
        << QList<QPoint>{{40, 100}, {0, 100}};
    QTest::newRow("above_range_clamped_direct")
        << Move::Direct << QList<int>{150, 100}
        << QList<QPoint>{{100, 100}};
    QTest::newRow("below_range_clamped_past_and_back")
        << Move::PastAndBack << QList<int>{30, -5}
        << QList<QPoint>{{31, 100}, {30, 100}, {0, 100}};
}

void TestProgressBar::positions() {
    QFETCH(Move, policy);
    QFETCH(QList<int>, calls);
    QFETCH(QList<QPoint>, seen);

    QWidget window;
    auto* bar = new TProgressBar(&window);
    bar->setObjectName(QStringLiteral("PB1"));
    bar->setGeometry(4, 28, 461, 17);
    bar->SetForwardMovePolicy(policy);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    ValueRecorder recorder(bar);
    for (const int value : calls) {
        bar->SetPositionImmediate(value);
        // Each call ends with the bar at the target, inside the range it started with.
        QCOMPARE(bar->value(), qBound(0, value, 100));
        QCOMPARE(bar->maximum(), 100);
    }
    QCOMPARE(recorder.seen, seen);
}

void TestProgressBar::callsBeforeCreationAreOnlyRemembered() {
    QWidget window;
    auto* bar = new TProgressBar(&window);
    ValueRecorder recorder(bar);

    bar->SetPositionImmediate(40);
    QVERIFY(recorder.seen.isEmpty());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(bar->value(), 0);

    // 40 is remembered, so it is a repeat now; 50 is new.
    bar->SetPositionImmediate(40);
    QCOMPARE(bar->value(), 0);
    bar->SetPositionImmediate(50);
    QCOMPARE(bar->value(), 50);
    QCOMPARE(recorder.seen, (QList<QPoint>{{50, 100}}));
}

QTEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
