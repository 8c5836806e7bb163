// The communication log: what LogLine keeps of a line, the bound, and the list model that views
// show it through staying in step with it.

#include "link/CommLog.h"
#include "tool/CommLogModel.h"

#include <QSignalSpy>
#include <QtTest>

using ktr::CommLog;

class TestCommLog : public QObject {
    Q_OBJECT
private slots:
    void logLineTrims_data();
    void logLineTrims();
    void boundDropsTheOldest_data();
    void boundDropsTheOldest();
    void errorListAppendsAndClears();
};

void TestCommLog::logLineTrims_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("reply") << QByteArray("230.0000\r\n") << QStringList{"> 230.0000"};
    QTest::newRow("blanks and controls both ends")
        << QByteArray("\x01 \t M,X1 , 2 \x1f\r\n") << QStringList{"> M,X1 , 2"};
    QTest::newRow("blank line") << QByteArray("  \r\n") << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("single-byte text") << QByteArray("120.0\xB0\r\n")
                                      << QStringList{QStringLiteral("> 120.0\u00B0")};
}

void TestCommLog::logLineTrims() {
    QFETCH(QByteArray, line);
    QFETCH(QStringList, logged);
    CommLog log;
    log.logLine(line);
    QCOMPARE(QStringList(log.lines().begin(), log.lines().end()), logged);
}

void TestCommLog::boundDropsTheOldest_data() {
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("kept");
    // Up to the bound nothing goes; beyond it the oldest go, a hundredth of the bound at a time.
    QTest::newRow("small bound, one at a time") << 5 << 8 << 5;
    QTest::newRow("at the bound") << 300 << 300 << 300;
    QTest::newRow("one over a large bound") << 300 << 301 << 298;
    QTest::newRow("three over a large bound") << 300 << 303 << 300;
}

void TestCommLog::boundDropsTheOldest() {
    QFETCH(int, bound);
    QFETCH(int, appended);
    QFETCH(int, kept);
    CommLog log(bound);
    ktr::CommLogModel model(log);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    for (int i = 1; i <= appended; ++i)
        log.appendRaw(QString::number(i));
    QCOMPARE(static_cast<int>(log.lines().size()), kept);
    QVERIFY(static_cast<int>(log.lines().size()) <= bound);
    QCOMPARE(log.lines().back(), QString::number(appended));
    QCOMPARE(log.lines().front(), QString::number(appended - kept + 1));
    // The model shows exactly the lines the log keeps.
    QCOMPARE(model.rowCount(), kept);
    QCOMPARE(model.index(0).data().toString(), log.lines().front());
    QCOMPARE(model.index(kept - 1).data().toString(), log.lines().back());
    QCOMPARE(removed.isEmpty(), appended <= bound);
}

void TestCommLog::errorListAppendsAndClears() {
    CommLog log;
    QSignalSpy cleared(&log, &CommLog::errorsCleared);
    log.appendError(QStringLiteral("IBRD failed"));
    log.appendError(QStringLiteral("   IBCNT=5"));
    QCOMPARE(log.errors(), (QStringList{"IBRD failed", "   IBCNT=5"}));
    log.clearErrors();
    QVERIFY(log.errors().isEmpty());
    QCOMPARE(cleared.size(), 1);
    QVERIFY(log.lines().empty()); // the error list is apart from the log
}

QTEST_MAIN(TestCommLog)
#include "tst_commlog.moc"
