// ktrcon-run as a program: against ktrsim over pseudo-terminals and the simulated GPIB library.

#include "RunFixture.h"

#include "headless/JUnitReport.h"
#include "headless/RunOptions.h"
#include "link/IoSettings.h"
#include "link/KtrError.h"
#include "testrun/ReportFile.h"
#include "testrun/ReportTable.h"
#include "testrun/TextExport.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace ktr;

namespace {

// Returns "<missing>" for a file that cannot be read, so a missing output shows up plainly in a
// failed comparison instead of as an empty array.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The JUnit XML with what changes from run to run (times, the date) replaced, and without the
// communication log.
QString stable(const QByteArray& xml) {
    QString text = QString::fromUtf8(xml);
    // Each run's durations become T, so the expected text can be written with fixed values.
    text.replace(QRegularExpression(QStringLiteral(" time=\"[0-9.]+\"")), QStringLiteral(" time=\"T\""));
    // The suite's start time becomes TS.
    text.replace(QRegularExpression(QStringLiteral(" timestamp=\"[^\"]+\"")),
                 QStringLiteral(" timestamp=\"TS\""));
    // The date property becomes D; its value may hold any character but a quote.
    text.replace(QRegularExpression(QStringLiteral("name=\"date\" value=\"[^\"]*\"")),
                 QStringLiteral("name=\"date\" value=\"D\""));
    // Everything from <system-out> on, closing tags included, is dropped and the rest trimmed,
    // which is why the expected text in serialRuns_data ends at the last testcase.
    const qsizetype out = text.indexOf(QStringLiteral("<system-out>"));
    return out < 0 ? text : text.left(out).trimmed();
}

// The test cases of a JUnit file, one line each: name, then the failure or error message.
QStringList cases(const QByteArray& xml) {
    QStringList lines;
    QXmlStreamReader r(xml);
    // Walks the document as a stream: a testcase start element opens a new line, and a failure or
    // error met after it is appended to the most recent line as " | failure: message" or " |
    // error: message".
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        // A failure or error before any testcase has no line to join and is skipped.
        if (r.name() == QLatin1String("testcase"))
            lines.append(r.attributes().value(QStringLiteral("name")).toString());
        else if (!lines.isEmpty() &&
                 (r.name() == QLatin1String("failure") || r.name() == QLatin1String("error")))
            lines.back() += QStringLiteral(" | ") + r.name().toString() + QStringLiteral(": ") +
                            r.attributes().value(QStringLiteral("message")).toString();
    }
    // A parse error becomes a last line of its own, so a comparison shows it instead of quietly
    // returning fewer cases.
    if (r.hasError())
        lines.append(QStringLiteral("<XML error: ") + r.errorString() + QLatin1Char('>'));
    return lines;
}

// Checks the file against the schema of the JUnit XML that CI servers read.
bool validJUnit(const QString& path, QString* why) {
    // Runs xmllint against the XSD whose path is built in as KTR_JUNIT_XSD; --noout keeps the
    // document itself off the output.
    QProcess lint;
    lint.start(QStringLiteral("xmllint"),
               {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(KTR_JUNIT_XSD),
                path});
    // waitForFinished also returns false when xmllint could not be started at all, which is why
    // the message points at installing it.
    if (!lint.waitForFinished(30000)) {
        *why = QStringLiteral("xmllint did not run (scripts/install-deps.sh installs it)");
        return false;
    }
    *why = QString::fromLocal8Bit(lint.readAllStandardError());
    // Valid only when xmllint ended normally with exit code 0.
    return lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

// Query steps have half a second for their reply, as on a line: one tick (100 ms) is too short
// for a machine whose cores are busy with other tests.
const QByteArray kSetAndRead = "1;00.00.00.000;SOUR:VOLTAC,230;;;;;;Set 230 V;\r\n"
                               "2;00.00.00.500;SOUR:VOLTAC?;;;;%LO%;%HI%;AC voltage;\r\n"
                               "3;00.00.00.000;END;;;;;;;\r\n";

// Fills the limits of row 2 into a copy of kSetAndRead, because replace works in place;
// setAndRead("229", "231") gives row 2 the limits 229 and 231 around the 230 that row 1 sets.
QByteArray setAndRead(const QByteArray& lower, const QByteArray& upper) {
    QByteArray rows = kSetAndRead;
    return rows.replace("%LO%", lower).replace("%HI%", upper);
}

} // namespace

class TestKtrconRun : public QObject {
    Q_OBJECT
private slots:
    void serialRuns_data();
    void serialRuns();
    void reportFilesAreTheProgramsFormats();
    void answersPauseAndVariables_data();
    void answersPauseAndVariables();
    void gpibRuns_data();
    void gpibRuns();
    void stopsWithStatus2_data();
    void stopsWithStatus2();
    void tableFaultStopsTheRun_data();
    void tableFaultStopsTheRun();
    void optionsAreChecked_data();
    void optionsAreChecked();
    void replyWithoutNumber_data();
    void replyWithoutNumber();
    void junitCarriesAnyReply();
    void networkEntries_data();
    void networkEntries();
};

void TestKtrconRun::serialRuns_data() {
    // Columns: table rows, options added after the fixed ones, expected exit status, and the
    // expected JUnit XML as stable() leaves it.
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("testcases");

    // %1 is the number of test cases and %2 the number of failures; link COM2 comes from --port 2,
    // and serial 0001 from the default of RunFixture::testFile.
    const QString head = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites name=\"table\" tests=\"%1\" failures=\"%2\" errors=\"0\" time=\"T\">\n"
        "  <testsuite name=\"table\" tests=\"%1\" failures=\"%2\" errors=\"0\" skipped=\"0\" "
        "time=\"T\" timestamp=\"TS\">\n"
        "    <properties>\n"
        "      <property name=\"test file\" value=\"table.tst\"/>\n"
        "      <property name=\"link\" value=\"COM2\"/>\n"
        "      <property name=\"reporter\" value=\"Tester\"/>\n"
        "      <property name=\"unit\" value=\"KTR 3000\"/>\n"
        "      <property name=\"serial number\" value=\"0001\"/>\n"
        "      <property name=\"date\" value=\"D\"/>\n"
        "    </properties>\n"
        "    <testcase name=\"row 1, step 1: Set 230 V\" classname=\"table\" time=\"T\"/>\n");
    // Limits 229 to 231 take the reply 230.0000, so both rows pass and the exit status is 0.
    QTest::newRow("passing") << setAndRead("229", "231") << QStringList() << 0
                             << head.arg(2).arg(0) +
                                    QStringLiteral("    <testcase name=\"row 2, step 2: AC voltage\" "
                                                   "classname=\"table\" time=\"T\"/>");
    // With limits 240 to 250 the same reply fails row 2: the failure message quotes result and
    // limits with three decimals plus the raw reply, and the body lists the step's fields one per
    // line.
    const QString failed =
        head.arg(2).arg(1) +
        QStringLiteral(
            "    <testcase name=\"row 2, step 2: AC voltage\" classname=\"table\" time=\"T\">\n"
            "      <failure message=\"step 2 'SOUR:VOLTAC?': result 230.000 outside 240.000 ... "
            "250.000, reply '230.0000'\" type=\"Error!\">Step: 2\n"
            "Command: SOUR:VOLTAC?\n"
            "Comment: AC voltage\n"
            "Reply: 230.0000\n"
            "Lower limit: 240.000\n"
            "Result: 230.000\n"
            "Upper limit: 250.000\n"
            "</failure>\n"
            "    </testcase>");
    // A failed reading gives exit status 1.
    QTest::newRow("failing") << setAndRead("240", "250") << QStringList() << 1 << failed;
    // A failing reading ends the run there: the END row after it makes no difference here, but
    // a row after the failure would be missing.
    QTest::newRow("failing, stop at error")
        << setAndRead("240", "250").replace("3;00.00.00.000;END", "3;00.00.00.000;SOUR:VOLTAC,100;;;;;;Never;\r\n4;00.00.00.000;END")
        << QStringList{QStringLiteral("--stop-at-error")} << 1 << failed;
}

void TestKtrconRun::serialRuns() {
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, extra);
    QFETCH(int, status);
    QFETCH(QString, testcases);
    // Each data row gets a fresh fixture, with its own home and its own ktrsim.
    RunFixture f;
    QVERIFY(f.startSim());
    // testFile returns an empty path if the file could not be written.
    QVERIFY(!f.testFile(QStringLiteral("table.tst"), rows).isEmpty());
    // out.xml is a relative name and the run's working directory is the home, so the file lands
    // there.
    const RunFixture::Result r =
        f.run(QStringList{QStringLiteral("table.tst"), QStringLiteral("--port"), QStringLiteral("2"),
                          QStringLiteral("--junit"), QStringLiteral("out.xml")} +
              extra);
    QVERIFY2(r.status == status, qPrintable(r.err));
    // A clean run writes no warning to standard error.
    QVERIFY2(!r.err.contains(QStringLiteral("warning")), qPrintable(r.err));
    // One progress line per step.
    QVERIFY2(r.err.contains(QStringLiteral("step 1: SOUR:VOLTAC,230\n")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("step 2: SOUR:VOLTAC? -> 230.000")), qPrintable(r.err));

    const QByteArray xml = fileBytes(f.home.file(QStringLiteral("out.xml")));
    QCOMPARE(stable(xml), testcases);
    QString why;
    // The file also has to pass the JUnit schema.
    QVERIFY2(validJUnit(f.home.file(QStringLiteral("out.xml")), &why), qPrintable(why));
    // The communication log is the system output.
    QVERIFY(xml.contains("<system-out>"));
    // Log lines that start with '>' appear escaped as &gt; inside the XML.
    QVERIFY(xml.contains("&gt; COM2: port found"));
    // ... with each reply, as the program's log shows it.
    QVERIFY2(xml.contains("&gt; 230.0000\n"), xml.constData());
}

void TestKtrconRun::reportFilesAreTheProgramsFormats() {
    RunFixture f;
    QVERIFY(f.startSim());
    // Limits 240 to 250 make row 2 fail, hence the status 1 checked below.
    f.testFile(QStringLiteral("table.tst"), setAndRead("240", "250"));
    // --serial-plus-one makes the report carry 0505000121, one more than the serial given.
    const RunFixture::Result r = f.run(
        {QStringLiteral("table.tst"), QStringLiteral("--port"), QStringLiteral("2"),
         QStringLiteral("--report"), QStringLiteral("out.rpt"), QStringLiteral("--text"),
         QStringLiteral("out.txt"), QStringLiteral("--serial"), QStringLiteral("0505000120"),
         QStringLiteral("--serial-plus-one")});
    QVERIFY2(r.status == 1, qPrintable(r.err));

    // The report the runner builds for this table, written by the program's own writers.
    ReportTable report;
    // The expected report is built by hand with ReportTable and formatted by ReportFile::format
    // and TextExport::format, so both files have to match those writers byte for byte.
    report.writeTitles();
    report.setRow(1, {"1", "Set 230 V", "", "", "", ""});
    // Row 2 holds step, comment, lower limit, result, upper limit and the Error! mark.
    report.setRow(2, {"2", "AC voltage", "240.000", "230.000", "250.000", "Error!"});
    report.setRowCount(3);
    const ktr::ReportHeader header{"Tester", "KTR 3000", "0505000121"};
    // The date is today's, in the default locale's short format.
    const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    QCOMPARE(fileBytes(f.home.file(QStringLiteral("out.rpt"))),
             ReportFile::format(report, header, date));
    QCOMPARE(fileBytes(f.home.file(QStringLiteral("out.txt"))),
             TextExport::format(report, header, date));
}

void TestKtrconRun::answersPauseAndVariables_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    // --answer 01=120 answers the @MSGVAR01 prompt with 120, which the limits 119 to 121 of step 4
    // accept, so the status is 0.
    QTest::newRow("answered") << QStringList{QStringLiteral("--answer"), QStringLiteral("01=120")}
                              << 0 << QStringLiteral("@MSGVAR01 \"Voltage?\": answered \"120\"");
    // Without --answer the default 230 from row 1 is used, which lies outside 119 to 121, so the
    // status is 1.
    QTest::newRow("default") << QStringList() << 1
                             << QStringLiteral("@MSGVAR01 \"Voltage?\": default answer \"230\"");
}

void TestKtrconRun::answersPauseAndVariables() {
    QFETCH(QStringList, extra);
    QFETCH(int, status);
    QFETCH(QString, said);
    RunFixture f;
    QVERIFY(f.startSim());
    // Row 1 asks for variable 01 with default 230, row 3 uses it as @VAR01, and row 5 uses @VAR02,
    // which only --var 2=60 supplies.
    f.testFile(QStringLiteral("ask.tst"), "1;00.00.00.000;@MSGVAR01;230;;;;;Voltage?;0\r\n"
                                          "2;00.00.00.000;PAUSE;;;;;;Connect the load;0\r\n"
                                          "3;00.00.00.000;SOUR:VOLTAC,@VAR01;;;;;;;0\r\n"
                                          "4;00.00.00.500;SOUR:VOLTAC?;;;;119;121;Answered voltage;\r\n"
                                          "5;00.00.00.000;SOUR:FREQ,@VAR02;;;;;;;0\r\n"
                                          "6;00.00.00.500;SOUR:FREQ?;;;;59.9;60.1;Frequency from --var;\r\n"
                                          "7;00.00.00.000;END;;;;;;;\r\n");
    // --log writes the communication log to comm.log in the home.
    const RunFixture::Result r =
        f.run(QStringList{QStringLiteral("ask.tst"), QStringLiteral("--port"), QStringLiteral("2"),
                          QStringLiteral("--var"), QStringLiteral("2=60"), QStringLiteral("--log"),
                          QStringLiteral("comm.log")} +
              extra);
    QVERIFY2(r.status == status, qPrintable(r.err));
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    // A PAUSE waits for nobody here; the run goes on and says so.
    QVERIFY2(r.err.contains(QStringLiteral("PAUSE at step 2: continued at once")), qPrintable(r.err));
    // Variable 2 set to 60 comes back as 60.000, inside 59.9 to 60.1.
    QVERIFY2(r.err.contains(QStringLiteral("step 6: SOUR:FREQ? -> 60.000\n")), qPrintable(r.err));
    const QByteArray log = fileBytes(f.home.file(QStringLiteral("comm.log")));
    QVERIFY2(log.contains("> PAUSE at step 2: continued at once\n"), log.constData());
    // The replies are in the log, in the order they came, each line with its time.
    const qsizetype paused = log.indexOf("> PAUSE at step 2");
    QVERIFY2(log.indexOf(" > 60.0", paused) > paused, log.constData());
    // Anchored at both ends around a repeated group, so every line, the last too, starts with a
    // millisecond timestamp and ends with a newline.
    QVERIFY2(QRegularExpression("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} [^\\n]*\\n)+$")
                 .match(QString::fromLatin1(log))
                 .hasMatch(),
             log.constData());
}

void TestKtrconRun::gpibRuns_data() {
    QTest::addColumn<QStringList>("link");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    // Both ways of naming the GPIB device reach it, and both rows pass.
    QTest::newRow("address") << QStringList{QStringLiteral("--gpib-address"), QStringLiteral("1")}
                             << 0 << QStringLiteral("passed: 2 report row(s), 0 marked Error!");
    QTest::newRow("name") << QStringList{QStringLiteral("--gpib-name"), QStringLiteral("Device 1")}
                          << 0 << QStringLiteral("passed: 2 report row(s), 0 marked Error!");
    // A handle for an empty address opens, as on a real bus; the first command finds no
    // listener.
    QTest::newRow("no device at the address")
        << QStringList{QStringLiteral("--gpib-address"), QStringLiteral("7")} << 2
        << QStringLiteral("stopped: GPIB error: ");
    // An unknown name is refused at open, so the message is a No device error rather than a GPIB
    // error.
    QTest::newRow("no such name")
        << QStringList{QStringLiteral("--gpib-name"), QStringLiteral("Nobody")} << 2
        << QStringLiteral("No device: GPIB device 'Nobody' cannot be opened");
}

// No ktrsim is started here; only the GPIB link is used.
void TestKtrconRun::gpibRuns() {
    QFETCH(QStringList, link);
    QFETCH(int, status);
    QFETCH(QString, said);
    RunFixture f;
    f.testFile(QStringLiteral("table.tst"), setAndRead("229", "231"));
    const RunFixture::Result r =
        f.run(QStringList{QStringLiteral("table.tst"), QStringLiteral("--junit"),
                          QStringLiteral("out.xml")} +
              link);
    QVERIFY2(r.status == status, qPrintable(r.err));
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QString why;
    // The JUnit file is written and valid even when the run stops.
    QVERIFY2(validJUnit(f.home.file(QStringLiteral("out.xml")), &why), qPrintable(why));
    // A stopped run ends with a test case named run that carries the error.
    if (status == 2)
        QVERIFY2(cases(fileBytes(f.home.file(QStringLiteral("out.xml")))).last().startsWith(
                     QStringLiteral("run | error: ")),
                 qPrintable(cases(fileBytes(f.home.file(QStringLiteral("out.xml")))).join('\n')));
}

void TestKtrconRun::stopsWithStatus2_data() {
    QTest::addColumn<bool>("sim");
    QTest::addColumn<int>("cfgPort"); // a "KTRCON.cfg" naming this port; 0 = no file
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("held"); // another program holds the source's port (COM2)

    // A table that would pass, for the rows whose reason to stop lies elsewhere.
    const QByteArray good = setAndRead("229", "231");
    // Option errors stop before any device is needed, so no ktrsim runs; the message points to
    // --help.
    QTest::newRow("unknown option") << false << 0 << good
                                    << QStringList{"table.tst", "--colour"}
                                    << "ktrcon-run: unknown option '--colour'\nTry 'ktrcon-run --help'.\n" << false;
    QTest::newRow("missing test file")
        << true << 0 << good << QStringList{"gone.tst", "--port", "2"}
        << "stopped: Cannot read file 'gone.tst': no such file\n" << false;
    // Without ktrsim the port map has no COM2 entry, so the port is reported missing.
    QTest::newRow("no device on the serial port")
        << false << 0 << good << QStringList{"table.tst", "--port", "2"}
        << "stopped: No device: the source's port COM2 is not there\n" << false;
    // No --port: KTRCON.cfg in the working directory names COM5, which ktrsim does not provide.
    QTest::newRow("settings file names a missing port")
        << true << 5 << good << QStringList{"table.tst"}
        << "stopped: No device: the source's port COM5 is not there\n" << false;
    // No meter answers @COM07; a row time of zero waits 100 ms, as the message states.
    QTest::newRow("no reply from a meter port")
        << true << 0 << QByteArray("1;00.00.00.000;@COM07 READ?;;;;0;1;Meter;\r\n2;00.00.00.000;END;;;;;;;\r\n")
        << QStringList{"table.tst", "--port", "2"}
        << "stopped: step 1: no reply to '@COM07 READ?' within the step's time (100 ms)\n" << false;
    // A row reached by GOTO has the GOTO row's time, and the message says which time that was.
    QTest::newRow("no reply within the time a GOTO gave")
        << true << 0
        << QByteArray("1;00.00.00.300;GOTO;2;;1;;;;\r\n2;00.00.01.000;@COM07 READ?;;;;0;1;Meter;\r\n"
                      "3;00.00.00.000;END;;;;;;;\r\n")
        << QStringList{"table.tst", "--port", "2"}
        << "stopped: step 2: no reply to '@COM07 READ?' within the step's time (300 ms)\n" << false;
    // The report folder does not exist, so writing the report fails and the run still ends with
    // status 2.
    QTest::newRow("report cannot be written")
        << true << 0 << good << QStringList{"table.tst", "--port", "2", "--report", "no/such/folder/r.rpt"}
        << "error: Cannot write file" << false;
    // The device is there: the reason it cannot be opened is named, not its absence.
    QTest::newRow("port held by another program")
        << true << 0 << good << QStringList{"table.tst", "--port", "2"}
        << "stopped: The source's port COM2 cannot be opened: Cannot open port '%PATH%': held by "
           "another program\n"
        << true;
}

void TestKtrconRun::stopsWithStatus2() {
    QFETCH(bool, sim);
    QFETCH(int, cfgPort);
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    QFETCH(bool, held);
    RunFixture f;
    if (sim)
        QVERIFY(f.startSim());
    // Descriptor of the holding open; -1 means the port is not held.
    int holder = -1;
    // The guard closes the descriptor on every way out of the test, including the early return of
    // a failed QVERIFY.
    const auto release = qScopeGuard([&holder] {
        if (holder >= 0)
            ::close(holder);
    });
    if (held) {
        // Held as serial programs hold a port: open and marked for exclusive use.
        const QString path =
            QFileInfo(f.home.portMapDir() + QStringLiteral("/com2")).symLinkTarget();
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and
        // O_NONBLOCK keeps open from waiting.
        holder = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY2(holder >= 0, qPrintable(path));
        // TIOCEXCL puts the terminal in exclusive mode, so further opens fail with EBUSY for
        // anyone but root.
        QVERIFY(::ioctl(holder, TIOCEXCL) == 0);
        // The expected message names the device path, which is known only now.
        said.replace(QStringLiteral("%PATH%"), path);
    }
    f.testFile(QStringLiteral("table.tst"), rows);
    // The settings file goes into the home, the run's working directory, with the port given as a
    // bare number.
    if (cfgPort > 0) {
        ktr::IoSettings settings;
        settings.serialPort = QString::number(cfgPort);
        ktr::IoSettingsFile::save(f.home.file(QStringLiteral("KTRCON.cfg")), settings);
    }
    const RunFixture::Result r = f.run(args);
    // Every row stops the run with status 2.
    QVERIFY2(r.status == 2, qPrintable(r.err));
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
}

void TestKtrconRun::tableFaultStopsTheRun_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("why");

    const QByteArray first = "1;00.00.00.000;SOUR:VOLTAC,230;;;;;;Set 230 V;\r\n";
    // 500 lies beyond the 200 steps a table may have.
    QTest::newRow("jump beyond the table")
        << first + "2;00.00.00.000;GOTO;500;;2;;;;\r\n3;00.00.00.000;END;;;;;;;\r\n"
        << QStringLiteral("Test ended: there is no step 500 (steps are 1 to 200)");
    // Step numbers start at 1, so GOTO 0 is refused as well.
    QTest::newRow("jump to step 0")
        << first + "2;00.00.00.000;GOTO;0;;2;;;;\r\n3;00.00.00.000;END;;;;;;;\r\n"
        << QStringLiteral("Test ended: there is no step 0 (steps are 1 to 200)");
    // Rows 2 and 3 jump to each other and no other row is reached, so the run is ended instead of
    // looping.
    QTest::newRow("GOTO rows that lead only to one another")
        << first + "2;00.00.00.000;GOTO;3;;9999;;;;\r\n3;00.00.00.000;GOTO;2;;9999;;;;\r\n"
                   "4;00.00.00.000;END;;;;;;;\r\n"
        << QStringLiteral("Test ended: GOTO rows lead only to one another");
}

// A table that ends anywhere but at END or SEND is broken: the run must not pass in CI.
void TestKtrconRun::tableFaultStopsTheRun() {
    QFETCH(QByteArray, rows);
    QFETCH(QString, why);
    RunFixture f;
    QVERIFY(f.startSim());
    f.testFile(QStringLiteral("table.tst"), rows);
    const RunFixture::Result r =
        f.run({QStringLiteral("table.tst"), QStringLiteral("--port"), QStringLiteral("2"),
               QStringLiteral("--junit"), QStringLiteral("out.xml")});
    QVERIFY2(r.status == 2, qPrintable(r.err));
    // The stop message is the last thing written to standard error.
    QVERIFY2(r.err.endsWith(QStringLiteral("stopped: ") + why + QLatin1Char('\n')),
             qPrintable(r.err));
    // No summary line may claim the run passed.
    QVERIFY2(!r.err.contains(QStringLiteral("passed:")), qPrintable(r.err));
    const QString junit = f.home.file(QStringLiteral("out.xml"));
    QString invalid;
    QVERIFY2(validJUnit(junit, &invalid), qPrintable(invalid));
    // The step before the fault still has its row; the fault is the run's error.
    QCOMPARE(cases(fileBytes(junit)),
             (QStringList{QStringLiteral("row 1, step 1: Set 230 V"),
                          QStringLiteral("run | error: ") + why}));
}

void TestKtrconRun::optionsAreChecked_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    // --port=3 shows the joined form; the test function checks that this row parses to port 3,
    // answer 10 as "7.5" and variable 1 as -1.5.
    QTest::newRow("fine") << QStringList{"t.tst", "--port=3", "--answer", "10=7.5", "--var", "1=-1.5"}
                          << QString();
    QTest::newRow("no test file") << QStringList{"--port", "2"} << "no test file given";
    QTest::newRow("two test files") << QStringList{"a.tst", "b.tst"}
                                    << "one test file only, but 'b.tst' follows 'a.tst'";
    // COM2 is refused: --port takes the number alone.
    QTest::newRow("port not a number") << QStringList{"t.tst", "--port", "COM2"}
                                       << "--port wants a COM number from 1 to 256, not 'COM2'";
    QTest::newRow("port without value") << QStringList{"t.tst", "--port"} << "--port needs a value";
    // GPIB addresses run from 0 to 30.
    QTest::newRow("address out of range") << QStringList{"t.tst", "--gpib-address", "31"}
                                          << "--gpib-address wants an address from 0 to 30, not '31'";
    // Only one link may be named.
    QTest::newRow("two links") << QStringList{"t.tst", "--port", "2", "--gpib-name", "D"}
                               << "--port, --gpib-address and --gpib-name exclude one another";
    // Answer numbers run from 1 to 10.
    QTest::newRow("answer number") << QStringList{"t.tst", "--answer", "11=5"}
                                   << "--answer wants NN=VALUE with NN from 1 to 10, not '11=5'";
    QTest::newRow("answer without =") << QStringList{"t.tst", "--answer", "5"}
                                      << "--answer wants NN=VALUE with NN from 1 to 10, not '5'";
    // A comma is not taken as a decimal point.
    QTest::newRow("variable not a number") << QStringList{"t.tst", "--var", "2=12,5"}
                                           << "--var 2 wants a number such as 230 or -1.5, not '12,5'";
    // An answer is checked as the dialog checks what the operator types.
    QTest::newRow("answer with comma") << QStringList{"t.tst", "--answer", "1=1,5"}
                                       << "--answer 1 wants a number such as 230 or -1.5, not '1,5'";
    // The message gives the answer number as 3, though it was typed as 03.
    QTest::newRow("answer not a number") << QStringList{"t.tst", "--answer", "03=abc"}
                                         << "--answer 3 wants a number such as 230 or -1.5, not 'abc'";
    QTest::newRow("answer empty") << QStringList{"t.tst", "--answer", "2="}
                                  << "--answer 2 wants a number such as 230 or -1.5, not ''";
    QTest::newRow("variable with letters") << QStringList{"t.tst", "--var", "4=2a3b0"}
                                           << "--var 4 wants a number such as 230 or -1.5, not '2a3b0'";
    // Flags take no value, not even in the joined form.
    QTest::newRow("flag with value") << QStringList{"t.tst", "--stop-at-error=yes"}
                                     << "--stop-at-error takes no value";
}

// Parses in this process; no program is started.
void TestKtrconRun::optionsAreChecked() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QString said;
    try {
        const ktr::RunOptions o = ktr::RunOptions::parse(args);
        // Only the fine row gets its parsed values checked; answers and variables are looked up by
        // their number.
        if (error.isEmpty()) {
            QCOMPARE(o.serialPort, 3);
            QCOMPARE(o.answers.at(10), QStringLiteral("7.5"));
            QCOMPARE(o.variables.at(1), -1.5);
        }
    } catch (const ktr::KtrError& e) {
        said = e.message();
    }
    // An empty said matches the fine row's empty expected error.
    QCOMPARE(said, error);
}

// A source that answers the query with no number at all fails the run, whatever the limits; a
// reply that starts with a number is judged as always.
void TestKtrconRun::replyWithoutNumber_data() {
    QTest::addColumn<QString>("simOption"); // how ktrsim answers "SOUR:VOLTAC?"
    QTest::addColumn<QByteArray>("lower");
    QTest::addColumn<QByteArray>("upper");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("testcase"); // row 2's test case and its failure, as cases() gives

    // The text after the second = is the reply; its line end is passed as the characters
    // backslash-r backslash-n.
    const QString reply = QStringLiteral("--reply=SOUR:VOLTAC?=");
    const QString row2 = QStringLiteral("row 2, step 2: AC voltage");
    const QString noNumber = row2 + QStringLiteral(" | failure: step 2 'SOUR:VOLTAC?': no number "
                                                   "in the reply: ");
    const QString outside = row2 + QStringLiteral(" | failure: step 2 'SOUR:VOLTAC?': result ");
    // 1048576 bytes (1 MiB) of noise; the expected message is compared exactly, so the noise and
    // the part the message quotes have to be the same on every run.
    QTest::newRow("1 MB of noise") << QStringLiteral("--noise-reply=SOUR:VOLTAC?=1048576") << QByteArray("-1")
                                   << QByteArray("1") << 1
                                   << noNumber + QStringLiteral("#?b&??a*\u00e4~?>!\u00ff <$\u00b0?c%\u00b0?c%#?b&??a*"
                                                             "\u00e4~?>!\u00ff ");
    // ERR -113 counts as no number, even though -113 follows the text.
    QTest::newRow("ERR -113, limits around 0") << reply + QStringLiteral("ERR -113\\r\\n") << QByteArray("-1")
                                               << QByteArray("1") << 1
                                               << noNumber + QStringLiteral("ERR -113");
    QTest::newRow("ERR -113, mains limits") << reply + QStringLiteral("ERR -113\\r\\n") << QByteArray("220")
                                            << QByteArray("240") << 1
                                            << noNumber + QStringLiteral("ERR -113");
    QTest::newRow("empty reply") << reply + QStringLiteral("\\r\\n") << QByteArray("-1")
                                 << QByteArray("1") << 1 << noNumber;
    QTest::newRow("abc") << reply + QStringLiteral("abc\\r\\n") << QByteArray("-1")
                         << QByteArray("1") << 1 << noNumber + QStringLiteral("abc");
    QTest::newRow("V230, limits around 0") << reply + QStringLiteral("V230\\r\\n") << QByteArray("-1")
                                           << QByteArray("1") << 1
                                           << noNumber + QStringLiteral("V230");
    // V230 still fails under limits 230 would meet: a reply that begins with a letter has no
    // number.
    QTest::newRow("V230, mains limits") << reply + QStringLiteral("V230\\r\\n") << QByteArray("220")
                                        << QByteArray("240") << 1
                                        << noNumber + QStringLiteral("V230");
    // A reply that starts with a number is read up to its unit, so 230.1V is 230.1 and passes 220
    // to 240.
    QTest::newRow("230.1V passes") << reply + QStringLiteral("230.1V\\r\\n") << QByteArray("220")
                                   << QByteArray("240") << 0 << row2;
    // The same 230.1 fails the limits -1 to 1 as an ordinary out-of-range result, and the message
    // quotes the raw reply.
    QTest::newRow("230.1V above 1")
        << reply + QStringLiteral("230.1V\\r\\n") << QByteArray("-1") << QByteArray("1") << 1
        << outside + QStringLiteral("230.100 outside -1.000 ... 1.000, reply '230.1V'");
    // -0.0 lies inside -1 to 1.
    QTest::newRow("-0.0 passes") << reply + QStringLiteral("-0.0\\r\\n") << QByteArray("-1")
                                 << QByteArray("1") << 0 << row2;
    // -0.0 is shown as 0.000, without a sign.
    QTest::newRow("-0.0 below 220")
        << reply + QStringLiteral("-0.0\\r\\n") << QByteArray("220") << QByteArray("240") << 1
        << outside + QStringLiteral("0.000 outside 220.000 ... 240.000, reply '-0.0'");
    // Exponent form is read: +1.234500E+00 is 1.2345, inside 0 to 2.
    QTest::newRow("+1.234500E+00 passes") << reply + QStringLiteral("+1.234500E+00\\r\\n")
                                          << QByteArray("0") << QByteArray("2") << 0 << row2;
    // The result is shown with three decimals, as 1.234.
    QTest::newRow("+1.234500E+00 below 220")
        << reply + QStringLiteral("+1.234500E+00\\r\\n") << QByteArray("220")
        << QByteArray("240") << 1
        << outside + QStringLiteral("1.234 outside 220.000 ... 240.000, reply '+1.234500E+00'");
}

void TestKtrconRun::replyWithoutNumber() {
    QFETCH(QString, simOption);
    QFETCH(QByteArray, lower);
    QFETCH(QByteArray, upper);
    QFETCH(int, status);
    QFETCH(QString, testcase);
    RunFixture f;
    // The reply option goes to ktrsim, so the table is the same in every row and only the sim's
    // answer changes.
    QVERIFY(f.startSim({simOption}));
    QVERIFY(!f.testFile(QStringLiteral("table.tst"), setAndRead(lower, upper)).isEmpty());
    const RunFixture::Result r =
        f.run({QStringLiteral("table.tst"), QStringLiteral("--port"), QStringLiteral("2"),
               QStringLiteral("--junit"), QStringLiteral("out.xml")});
    QVERIFY2(r.status == status, qPrintable(r.err));
    // The summary word follows the status: passed: for 0, failed: for 1.
    QVERIFY2(r.err.contains(status == 0 ? QStringLiteral("passed:") : QStringLiteral("failed:")),
             qPrintable(r.err));
    const QStringList lines = cases(fileBytes(f.home.file(QStringLiteral("out.xml"))));
    // Row 1 only sets a value, so the case compared is the second line, which belongs to row 2.
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines[1], testcase);
}

void TestKtrconRun::junitCarriesAnyReply() {
    // Noise on a line can bring bytes that XML 1.0 cannot carry; the file must still parse.
    ktr::JUnitReport j;
    j.suiteName = QStringLiteral("noise");
    j.started = QDateTime::currentDateTime();
    ktr::JUnitReport::Case c;
    // \x01 is a control character that XML 1.0 cannot hold.
    c.name = QStringLiteral("row 1, step 1: \x01odd");
    c.failed = true;
    // The explicit length of 14 keeps the NUL and the quote after it, which a C string would cut
    // off.
    c.message = QString::fromLatin1("reply '\x1b[2J\xff\x00'", 14);
    c.details = c.message;
    j.cases.push_back(c);
    // The system output holds a BEL, a Latin-1 ä and the three XML special characters.
    j.systemOut = {QString::fromLatin1("> \x07\xe4 <&>")};
    const QByteArray xml = j.format();
    QStringList lines = cases(xml);
    // Characters XML cannot hold become U+FFFD, encoded EF BF BD, while Latin-1 0xFF stays as ÿ,
    // encoded C3 BF.
    QCOMPARE(lines, QStringList{QString::fromUtf8("row 1, step 1: \xef\xbf\xbdodd | failure: "
                                                  "reply '\xef\xbf\xbd[2J\xc3\xbf\xef\xbf\xbd'")});
    // In the system output BEL becomes U+FFFD, ä stays as C3 A4, and <, & and > are escaped.
    QVERIFY(xml.contains("&gt; \xef\xbf\xbd\xc3\xa4 &lt;&amp;&gt;"));
}

void TestKtrconRun::networkEntries_data() {
    QTest::addColumn<bool>("sim"); // the source and the meter on COM7 served over TCP
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    // Row 4's meter reading comes over TCP.
    QTest::newRow("source and meter over TCP")
        << true << 0 << "step 4: @COM07 READ? -> 230.000\n";
    // %PORT% is replaced by the port the test picks.
    QTest::newRow("connection refused")
        << false << 2 << "stopped: COM2 (tcp://127.0.0.1:%PORT%): Connection refused\n";
}

// --port names a port map entry that holds a network address; a "@COMnn" step reaches a meter
// on the network the same way.
void TestKtrconRun::networkEntries() {
    QFETCH(bool, sim);
    QFETCH(int, status);
    QFETCH(QString, said);
    RunFixture f;
    if (sim) {
        // --tcp 0 and --tcp 7=0 serve the source and the meter on COM7 over TCP ports chosen at
        // run time, and the port map entry then holds the address as text.
        QVERIFY(f.startSim({"--meter", "7", "--tcp", "0", "--tcp", "7=0"}));
        QFile entry(f.home.portMapDir() + QStringLiteral("/com2"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().startsWith("tcp://127.0.0.1:"));
    } else {
        // Gets a port number by listening on any free port and closing the server at the end of
        // the block, so nothing listens there when the run connects.
        quint16 port = 0;
        {
            QTcpServer gone; // a port that was free a moment ago
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            port = gone.serverPort();
        }
        QFile entry(f.home.portMapDir() + QStringLiteral("/com2"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // The port map entry is a plain file whose one line is the network address.
        entry.write("tcp://127.0.0.1:" + QByteArray::number(port) + "\n");
        said.replace(QStringLiteral("%PORT%"), QString::number(port));
    }
    // The table sets the source, switches it on, sets the meter on COM07 to AC volts, reads it
    // within 229 to 231, switches off and ends.
    f.testFile(QStringLiteral("table.tst"),
               "1;00.00.00.000;SOUR:VOLTAC,230;;;;;;Set 230 V;\r\n"
               "2;00.00.00.000;OUTP,1;;;;;;On;\r\n"
               "3;00.00.00.000;@COM07 :SENS:FUNC 'VOLT:AC';;;;;;AC;\r\n"
               "4;00.00.00.500;@COM07 READ?;;;;229;231;Meter;\r\n"
               "5;00.00.00.000;OUTP,0;;;;;;Off;\r\n"
               "6;00.00.00.000;END;;;;;;;\r\n");
    // Only --port 2 is given; where COM2 leads is up to the port map entry.
    const RunFixture::Result r =
        f.run({QStringLiteral("table.tst"), QStringLiteral("--port"), QStringLiteral("2")});
    QVERIFY2(r.status == status, qPrintable(r.err));
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestKtrconRun)
#include "tst_ktrconrun.moc"
