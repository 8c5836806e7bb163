/*
 * Runs a TestRunner through a LinkRunnerAdapter over a real InstrumentLink. The link's ports are
 * pseudo-terminals registered as 1, 2 and 5 in the test home's port map. The link's lineReceived
 * signal is wired to runner.evaluateReply, so a reply written on a pseudo-terminal reaches the
 * report table. The test checks the auxiliary ports opened by assign, the bytes each step writes,
 * a throw for a source step while its port is closed, and what closeAll closes.
 */
#include "FakeRunnerLink.h"
#include "PtyEnd.h"
#include "support/LogLines.h"
#include "support/TestHome.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/KtrError.h"
#include "link/PortMap.h"
#include "testrun/LinkRunnerAdapter.h"
#include "testrun/TestRunner.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace ktr;
using C = TestTable::Column;

// The test runner on the real link: meters and the source on pseudo-terminals.
class TestRunnerLink : public QObject {
    Q_OBJECT
private slots:
    void meterStepsOverRealPorts();
};

void TestRunnerLink::meterStepsOverRealPorts() {
    TestHome home;
    PortMap map{home.portMapDir(), home.devDir()};
    std::vector<std::unique_ptr<PtyEnd>> ptys;
    for (int n : {1, 2, 5})
        ptys.push_back(std::make_unique<PtyEnd>(home.portMapDir(), n));
    PtyEnd& com1 = *ptys[0];
    PtyEnd& source = *ptys[1];
    PtyEnd& com5 = *ptys[2];

    IoSettings settings; // the source on COM2, serial
    CommLog log;
    GpibLibrary gpib{QStringList{QStringLiteral("libdoesnotexist.so")}};
    InstrumentLink link{settings, log, gpib, map};
    link.setupPorts();
    link.probeSerialPorts();
    LinkRunnerAdapter adapter(link);

    TestTable table;
    ReportHeader header;
    TestVariables variables;
    ManualClock clock;
    TestRunner runner(table, header, variables, adapter, clock);
    connect(&link, &InstrumentLink::lineReceived, &runner,
            [&](int, const QByteArray& line) { runner.evaluateReply(line); });

    // assign has to run before start, because the checks after start expect ports 2 and 4 open and
    // port 3 still closed.
    runner.auxPorts().assign();
    table.setCell(1, C::Command, QStringLiteral("@COM05 READ?"));
    table.setCell(1, C::Time, QStringLiteral("00.00.01.000"));
    table.setCell(1, C::LowerLimit, QStringLiteral("1"));
    table.setCell(1, C::UpperLimit, QStringLiteral("2"));
    table.setCell(2, C::Command, QStringLiteral("SOUR:VOLTAC,230"));
    table.setCell(3, C::Command, QStringLiteral("EXTVDC"));
    runner.start();
    QVERIFY(logLines(log).contains(QStringLiteral("> CIACOM2 1 open1")));
    QVERIFY(logLines(log).contains(QStringLiteral("> CIACOM4 5 open5")));
    QVERIFY(link.port(2).isOpen());
    QVERIFY(!link.port(3).isOpen());
    QVERIFY(link.port(4).isOpen());
    // The first tick sends row 1 without its "@COM05 " prefix to pseudo-terminal 5. The reply 1.5
    // lies between the limits 1 and 2, and it shows as "1.500" in column 3 of report row 1.
    runner.tick();
    QTRY_COMPARE(com5.received(), QByteArray("READ?\n"));
    com5.write("+1.500000E+00\r\n");
    QTRY_COMPARE(runner.reportTable().row(1)[3], QStringLiteral("1.500"));
    // Row 1 holds one second of dwell, so ticks go on until dwelling ends, and only the tick after
    // that runs row 2.
    while (runner.state().dwelling)
        runner.tick();
    runner.tick();
    QTRY_COMPARE(source.received(), QByteArray("SOUR:VOLTAC,230\n"));
    // EXTVDC is a meter word in serial mode. Its tick writes a function command to COM1 and also
    // passes EXTVDC on to the source.
    runner.tick();
    QTRY_COMPARE(com1.received(), QByteArray(":SENS:FUNC 'VOLT:DC'\n"));
    QTRY_COMPARE(source.received(), QByteArray("SOUR:VOLTAC,230\nEXTVDC\n"));

    // A step for the source while its port is closed.
    link.sourcePort().close();
    table.setCell(4, C::Command, QStringLiteral("OUTP ON"));
    QVERIFY_THROWS_EXCEPTION(KtrError, runner.tick());

    runner.auxPorts().closeAll();
    QVERIFY(!link.port(2).isOpen());
    QVERIFY(!link.port(4).isOpen());
    QVERIFY(logLines(log).contains(QStringLiteral("> CIACOM4 5 close")));
}

QTEST_GUILESS_MAIN(TestRunnerLink)
#include "tst_runnerlink.moc"
