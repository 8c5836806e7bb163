#include "PtyPeer.h"
#include "support/TestHome.h"

#include "link/CommLog.h"
#include "link/KtrError.h"
#include "link/PortMap.h"
#include "link/SerialPort.h"
#include "tool/FactoryConfig.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using ktr::CommLog;
using ktr::FactoryConfig;
using ktr::KtrError;

namespace {

constexpr int kPort = 4;

// A source's serial line: the program's port on one side, the test's end on the other.
struct Line {
    explicit Line(bool open = true) {
        port.setPort(kPort);
        if (open)
            port.open();
    }
    TestHome home;
    ktr::PortMap map{home.portMapDir(), home.devDir()};
    PtyPeer peer{home.portMapDir(), kPort};
    ktr::SerialPort port{map};
    CommLog log;
    FactoryConfig config{log, port};
};

// The eleven commands of a transfer with these values, in their order.
QList<QByteArray> series(const char* power, const char* dc, const char* ac, const char* current,
                         const char* frequency) {
    return {QByteArray("setpower,") + power + "\n",
            QByteArray("setvolt,") + dc + "\n",
            QByteArray("setvoltac,") + ac + "\n",
            QByteArray("setcurr,") + current + "\n",
            QByteArray("setfreq,") + frequency + "\n",
            "eepreset\n",
            "sour:voltac,0\n",
            QByteArray("sour:curr,") + current + "\n",
            QByteArray("sour:currmax,") + current + "\n",
            "dflt,0,\n",
            "outp:pon,0\n"};
}

// The log lines a transfer leaves: each command as one line, then "Transfer done!".
QStringList logged(const QList<QByteArray>& commands, bool done) {
    QStringList lines;
    for (const QByteArray& c : commands)
        lines << QString::fromLatin1(c.chopped(1));
    if (done)
        lines << QStringLiteral("Transfer done!");
    return lines;
}

QStringList logLines(const CommLog& log) { return {log.lines().begin(), log.lines().end()}; }

void runToEnd(FactoryConfig& config) {
    for (int i = 0; i < FactoryConfig::kCommandCount; ++i)
        config.tick();
}

} // namespace

class TestFactoryConfig : public QObject {
    Q_OBJECT
private slots:
    void transfer_data();
    void transfer();
    void secondPressRestartsTheSeries();
    void closedPortLogsEverythingAndSendsNothing();
};

void TestFactoryConfig::transfer_data() {
    QTest::addColumn<QString>("earlierModel"); // a transfer before this one; empty for none
    QTest::addColumn<int>("earlierVoltage");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("voltage");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("default selection")
        << QString() << 0 << "KTR-0400-PS" << 0 << 0 << series("500", "425", "300", "3", "500");
    QTest::newRow("1600, HV, F1")
        << QString() << 0 << "KTR-1600-PS" << 1 << 1
        << series("2000", "700", "500", "7.2", "1000");
    QTest::newRow("4600, XHV, F2")
        << QString() << 0 << "KTR-4600-PS" << 2 << 2
        << series("5750", "1000", "700", "15", "2000");
    QTest::newRow("typed model right after start")
        << QString() << 0 << "KTR-9999" << 0 << 0 << series("400", "425", "300", "3", "500");
    // Power and current stay those of the earlier transfer, even for another voltage variant;
    // the voltages and the frequency follow the new selection.
    QTest::newRow("typed model after a transfer")
        << "KTR-2200-PS" << 1 << "special unit" << 0 << 2
        << series("2750", "425", "300", "9.6", "2000");
}

void TestFactoryConfig::transfer() {
    QFETCH(QString, earlierModel);
    QFETCH(int, earlierVoltage);
    QFETCH(QString, model);
    QFETCH(int, voltage);
    QFETCH(int, frequency);
    QFETCH(QList<QByteArray>, expected);

    Line line;
    if (!earlierModel.isEmpty()) {
        line.config.start(earlierModel, earlierVoltage, 0);
        runToEnd(line.config);
        QTRY_VERIFY(line.peer.received().endsWith("outp:pon,0\n"));
        line.peer.clearReceived();
    }
    const qsizetype logBefore = static_cast<qsizetype>(line.log.lines().size());
    QSignalSpy running(&line.config, &FactoryConfig::runningChanged);

    line.config.start(model, voltage, frequency);
    QCOMPARE(line.config.commands(), expected);
    QCOMPARE(running.count(), 1);
    QCOMPARE(running.at(0).at(0).toBool(), true);
    // Nothing goes out before the first tick.
    QCoreApplication::processEvents();
    QCOMPARE(line.peer.received(), QByteArray());
    QCOMPARE(static_cast<qsizetype>(line.log.lines().size()), logBefore);

    // One command per tick, in order, each logged as it goes out.
    QByteArray sent;
    for (int n = 1; n <= FactoryConfig::kCommandCount; ++n) {
        line.config.tick();
        sent += expected.at(n - 1);
        QTRY_COMPARE(line.peer.received(), sent);
        QCOMPARE(logLines(line.log).mid(logBefore),
                 logged(expected.mid(0, n), n == FactoryConfig::kCommandCount));
        QCOMPARE(line.config.running(), n < FactoryConfig::kCommandCount);
    }
    QCOMPARE(running.count(), 2);
    QCOMPARE(running.at(1).at(0).toBool(), false);
}

void TestFactoryConfig::secondPressRestartsTheSeries() {
    Line line;
    QSignalSpy running(&line.config, &FactoryConfig::runningChanged);
    line.config.start(QStringLiteral("KTR-0400-PS"), 0, 0);
    line.config.tick();
    line.config.tick();
    line.config.start(QStringLiteral("KTR-3000-PS"), 1, 0);
    // The transfer goes on: the timer is neither stopped nor started anew.
    QCOMPARE(running.count(), 1);
    QVERIFY(line.config.running());
    runToEnd(line.config);
    QVERIFY(!line.config.running());
    QCOMPARE(running.count(), 2);

    const auto first = series("500", "425", "300", "3", "500");
    const auto second = series("3750", "700", "500", "12", "500");
    QCOMPARE(logLines(line.log), logged(first.mid(0, 2), false) + logged(second, true));
    QTRY_COMPARE(line.peer.received(), first.at(0) + first.at(1) + second.join());

    // A tick after the end (a late timer event) does nothing.
    line.config.tick();
    QCOMPARE(static_cast<int>(line.log.lines().size()), 2 + 11 + 1);
}

void TestFactoryConfig::closedPortLogsEverythingAndSendsNothing() {
    Line line(false);
    line.config.tick(); // idle: nothing happens
    QVERIFY(line.log.lines().empty());

    // Every command is logged, but the transfer does not claim success: its last tick says that
    // it failed and why, in the log and as an error for the operator.
    line.config.start(QStringLiteral("KTR-0800-PS"), 2, 1);
    for (int i = 0; i < FactoryConfig::kCommandCount - 1; ++i)
        line.config.tick();
    const QString failure = QStringLiteral(
        "Transfer failed: 11 of 11 commands not sent, the serial port to the source is not open");
    try {
        line.config.tick();
        QFAIL("the last tick did not report the failed transfer");
    } catch (const KtrError& e) {
        QCOMPARE(e.message(), failure);
    }
    QVERIFY(!line.config.running());
    QCOMPARE(logLines(line.log),
             logged(series("1000", "1000", "700", "3", "1000"), false) << failure);
    QVERIFY(!logLines(line.log).contains(QStringLiteral("Transfer done!")));
    QCoreApplication::processEvents();
    QCOMPARE(line.peer.received(), QByteArray());
}

QTEST_GUILESS_MAIN(TestFactoryConfig)
#include "tst_factoryconfig.moc"
