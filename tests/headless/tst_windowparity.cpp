// ktrcon-run and the test window run the same test file against the same simulated source: the
// report file and the text export must be the same bytes.

#include "RunFixture.h"
#include "testrun/FakeTestWindow.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/PortMap.h"
#include "testrun/window/TestWindow.h"
#include "testrun/window/TestWindowFiles.h"

#include <QDate>
#include <QLocale>
#include <QPushButton>
#include <QTest>

using namespace ktr;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A set command, a reading inside and one outside its limits, a row kept out of the report, a
// raw reply, and a loop that passes through them twice more.
const QByteArray kTable = "1;00.00.00.000;SOUR:VOLTAC,115;;;;;;Set 115 V;\r\n"
                          "2;00.00.00.500;SOUR:VOLTAC?;;;;114;116;Inside;\r\n"
                          "3;00.00.00.500;SOUR:FREQ?;;;;55;56;Outside;\r\n"
                          "4;00.00.00.500;SOUR:VOLTAC?;;;;0;1000;Not reported;0\r\n"
                          "5;00.00.00.500;*idn?;;;;0;0;Raw reply;2\r\n"
                          "6;00.00.00.000;GOTO;2;;2;;;;\r\n"
                          "7;00.00.00.000;END;;;;;;;\r\n";

} // namespace

class TestWindowParity : public QObject {
    Q_OBJECT
private slots:
    void sameReportFilesAsTheWindow();
};

void TestWindowParity::sameReportFilesAsTheWindow() {
    RunFixture f;
    QVERIFY(f.startSim());
    const QString table = f.testFile(QStringLiteral("table.tst"), kTable);
    const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);

    {
        IoSettings io; // the source on COM2, serial, as ktrsim serves it
        CommLog log;
        GpibLibrary gpib;
        PortMap map{f.home.portMapDir(), f.home.devDir()};
        InstrumentLink link{io, log, gpib, map};
        link.setupPorts();
        link.probeSerialPorts();
        QVERIFY(link.sourcePort().isOpen());
        ReportHeader header;
        TestVariables variables;
        QStringList errors;
        TestWindow window{{link, header, variables, date, f.home.file(QStringLiteral("program/")),
                           [&errors](const QString& m) { errors.append(m); }}};
        auto owned = std::make_unique<FakeDialogs>();
        FakeDialogs* dialogs = owned.get();
        TestWindowFiles::attach(window, std::move(owned));
        connect(&link, &InstrumentLink::lineReceived, &window,
                [&window](int, const QByteArray& line) { window.evaluateReply(line); });
        window.openLink();

        dialogs->answer = table;
        window.findChild<QPushButton*>("Button1")->click(); // Open Test
        window.findChild<QPushButton*>("Button3")->click(); // Start
        QTRY_VERIFY_WITH_TIMEOUT(!window.runner().timerOn(), 60000);
        QTest::qWait(300); // the last reply, had it come late
        dialogs->answer = f.home.file(QStringLiteral("window.rpt"));
        window.findChild<QPushButton*>("Button8")->click(); // Save Report
        dialogs->answer = f.home.file(QStringLiteral("window.txt"));
        window.findChild<QPushButton*>("Button10")->click(); // Export Text
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(window.runner().reportTable().rowCount(), 1 + 1 + 3 * 3);
    }

    const RunFixture::Result r =
        f.run({QStringLiteral("table.tst"), QStringLiteral("--port"), QStringLiteral("2"),
               QStringLiteral("--report"), QStringLiteral("run.rpt"), QStringLiteral("--text"),
               QStringLiteral("run.txt")});
    QVERIFY2(r.status == 1, qPrintable(r.err));
    const QByteArray windowReport = fileBytes(f.home.file(QStringLiteral("window.rpt")));
    QVERIFY(windowReport.contains(";Error!\r\n"));
    QCOMPARE(fileBytes(f.home.file(QStringLiteral("run.rpt"))), windowReport);
    QCOMPARE(fileBytes(f.home.file(QStringLiteral("run.txt"))),
             fileBytes(f.home.file(QStringLiteral("window.txt"))));
}

QTEST_MAIN(TestWindowParity)
#include "tst_windowparity.moc"
