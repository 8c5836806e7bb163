// The log view over a long log while lines keep coming: it follows the newest line at the end,
// stays where the operator scrolled to otherwise, and repaints at a capped rate.
#include "link/CommLog.h"
#include "support/PaintCounter.h"
#include "tool/LogView.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

using ktr::CommLog;
using ktr::LogView;

namespace {

// A log of `lines` lines and a view of it on screen.
struct Shown {
    explicit Shown(int lines) {
        for (int i = 0; i < lines; ++i)
            log.appendRaw(QStringLiteral("> line %1").arg(next++));
        view.resize(420, 300);
        view.show();
    }
    // New lines at the pace of a busy poll, with the event loop running between them.
    void arrive(int count, int everyMs = 20) {
        for (int i = 0; i < count; ++i) {
            log.appendRaw(QStringLiteral("> line %1").arg(next++));
            QTest::qWait(everyMs);
        }
    }
    QScrollBar* bar() { return view.verticalScrollBar(); }
    QString top() { return view.line(view.firstVisibleRow()); }

    int next = 0;
    CommLog log;
    LogView view{log};
};

} // namespace

class TestLogView : public QObject {
    Q_OBJECT
private slots:
    void followsTheNewestLineAtTheEnd();
    void staysWhereTheOperatorScrolled();
    void repaintsAtACappedRate();
    void scrollBarStaysPutInALongLog();
    void eachLineShowsItsTimeAndDirection();
    void accessibilityToolsReadTheLog();
};

void TestLogView::followsTheNewestLineAtTheEnd() {
    Shown s(99'990);
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    QCOMPARE(s.view.lastVisibleRow(), s.view.lineCount() - 1);
    // Past the bound of 100 000 lines too, where the oldest go a thousand at a time.
    s.arrive(40);
    QTRY_COMPARE(s.view.lastVisibleRow(), s.view.lineCount() - 1);
    QCOMPARE(s.view.line(s.view.lastVisibleRow()), QStringLiteral("> line 100029"));
    QVERIFY(s.view.following());
}

void TestLogView::staysWhereTheOperatorScrolled() {
    Shown s(99'990);
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    s.arrive(5);

    // Back by three pages with the keyboard, then by the wheel's worth of lines.
    s.view.setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&s.view, Qt::Key_PageUp);
    QWheelEvent wheel(QPointF(50, 50), s.view.mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.view.viewport(), &wheel);
    QVERIFY(!s.view.following());
    const QString top = s.top();

    s.arrive(30); // the bound is passed meanwhile: lines before the view's are dropped
    QTest::qWait(LogView::kMaxDelay.count() * 2);
    QCOMPARE(s.top(), top);
    QVERIFY(!s.view.following());

    // Dragging the scroll bar holds as well.
    s.bar()->setValue(s.bar()->maximum() / 2);
    const QString middle = s.top();
    s.arrive(10);
    QTest::qWait(LogView::kMaxDelay.count() * 2);
    QCOMPARE(s.top(), middle);

    // Ctrl+End goes back to the end, and the view follows again.
    QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(s.view.following());
    s.arrive(10);
    QTRY_COMPARE(s.view.lastVisibleRow(), s.view.lineCount() - 1);
}

// A line every 5 ms for a second: the view repaints a few times, not two hundred.
void TestLogView::repaintsAtACappedRate() {
    Shown s(1000);
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    QTest::qWait(LogView::kMaxDelay.count() * 2);
    PaintCounter counter;
    s.view.viewport()->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    s.arrive(200, 5);
    QTest::qWait(LogView::kMaxDelay.count() * 2);
    const qint64 elapsed = clock.elapsed();
    const qint64 most = elapsed / LogView::kMinGap.count() + 2;
    QVERIFY2(counter.paints <= most, qPrintable(QStringLiteral("%1 paints in %2 ms")
                                                    .arg(counter.paints)
                                                    .arg(elapsed)));
    QVERIFY(counter.paints >= 1);
    QCOMPARE(s.view.lastVisibleRow(), s.view.lineCount() - 1);
}

// In a long log the slider sits at the end at its smallest: new lines (and the oldest dropped at
// the bound) leave it where it is, so the bar is not painted again for them.
void TestLogView::scrollBarStaysPutInALongLog() {
    Shown s(99'990);
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    QTest::qWait(LogView::kMaxDelay.count() * 2);
    PaintCounter bar;
    s.bar()->installEventFilter(&bar);
    PaintCounter rows;
    s.view.viewport()->installEventFilter(&rows);
    s.arrive(30);
    QTest::qWait(LogView::kMaxDelay.count() * 2);
    QVERIFY(rows.paints >= 1); // the new lines were shown
    QCOMPARE(s.view.lastVisibleRow(), s.view.lineCount() - 1);
    QCOMPARE(bar.paints, 0);
}

void TestLogView::eachLineShowsItsTimeAndDirection() {
    CommLog log(4);
    qint64 now = QDateTime(QDate(2026, 3, 2), QTime(14, 3, 7, 250)).toMSecsSinceEpoch();
    log.setClock([&now] { return now; });
    log.logLine(QStringLiteral("COM2: port opened"));           // a note
    now += 5;
    log.appendRaw(QStringLiteral("*IDN?"), CommLog::Direction::Sent); // a console command
    now += 30;
    log.logLine(QByteArray("Zelbor Electronic KTR\r\n"));    // its reply
    LogView view(log);
    // The log's own texts stay as they are; the view puts time and direction in front.
    QCOMPARE(view.toPlainText(),
             QStringLiteral("> COM2: port opened\n*IDN?\n> Zelbor Electronic KTR"));
    QCOMPARE(view.stamp(0), QStringLiteral("14:03:07.250       "));
    QCOMPARE(view.stamp(1), QStringLiteral("14:03:07.255 sent  "));
    QCOMPARE(view.stamp(2), QStringLiteral("14:03:07.285 recv  "));
    // The stamps go with their lines when the oldest are dropped.
    for (int i = 0; i < 3; ++i)
        log.appendRaw(QStringLiteral("x"), CommLog::Direction::Sent);
    QCOMPARE(log.stamps().size(), log.lines().size());
    QCOMPARE(log.lines().front(), QStringLiteral("> Zelbor Electronic KTR"));
    QCOMPARE(view.stamp(0), QStringLiteral("14:03:07.285 recv  "));
    QCOMPARE(view.stamp(1), QStringLiteral("14:03:07.285 sent  "));
}

void TestLogView::accessibilityToolsReadTheLog() {
    CommLog log;
    log.appendRaw(QStringLiteral("*IDN?"), CommLog::Direction::Sent);
    log.logLine(QByteArray("230.0000\r\n"));
    LogView view(log);
    view.setObjectName(QStringLiteral("Memo1"));
    view.setToolTip(QStringLiteral("Communication log\nmore"));
    QCOMPARE(view.property("text").toString(), QStringLiteral("*IDN?\n> 230.0000"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Communication log"));
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("*IDN?\n> 230.0000"));
    QVERIFY(a->state().readOnly);
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
