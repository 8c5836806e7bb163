// The communication log in files: "Save log…" and the continuous "Log to file" with a time per
// line, in the Tool window and in the recorder behind it.
#include "support/TestHome.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "tool/CommLogRecorder.h"
#include "tool/ToolWindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

using namespace ktr;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot read>");
}

qint64 at(int h, int m, int s, int ms) {
    return QDateTime(QDate(2026, 12, 14), QTime(h, m, s, ms)).toMSecsSinceEpoch();
}

// The Tool window without a source; the file dialog answers with `answer`.
struct Bench {
    Bench() {
        window.setErrorReport([this](const QString& message) { errors << message; });
        window.setSaveFileChooser(
            [this](QWidget*, const QString& caption, const QString&, const QString&) {
                asked << caption;
                return answer;
            });
    }
    template <typename T> T* control(const char* name) {
        T* widget = window.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    TestHome home;
    IoSettings settings;
    CommLog log;
    GpibLibrary gpib{QStringList{QStringLiteral("libmissing.so")}};
    PortMap map{home.portMapDir(), home.devDir()};
    InstrumentLink link{settings, log, gpib, map};
    ToolWindow window{log, link};
    QString answer;
    QStringList asked;
    QStringList errors;
};

} // namespace

class TestCommLogFile : public QObject {
    Q_OBJECT
private slots:
    void recorderWritesEachLineWithItsTime();
    void recorderOnAFullDiskStopsAndSays();
    void saveLogWritesTheLogAsItStands();
    void logToFileSwitch();
    void logToFileSwitchCancelledOrRefused_data();
    void logToFileSwitchCancelledOrRefused();
};

void TestCommLogFile::recorderWritesEachLineWithItsTime() {
    TestHome home;
    CommLog log;
    CommLogRecorder recorder(log);
    qint64 now = at(9, 41, 2, 5);
    recorder.setClock([&now] { return now; });
    log.logLine(QByteArray("before\r\n"));
    const QString path = home.file(QStringLiteral("comm.log"));
    recorder.start(path);
    log.logLine(QByteArray("  230.0000\r\n"));
    QCOMPARE(readAll(path), QByteArray("2026-12-14T09:41:02.005 > 230.0000\n"));
    now = at(23, 59, 59, 999);
    log.appendRaw(QStringLiteral("*idn?"));
    log.logLine(QByteArray(" \r\n")); // nothing logged, nothing written
    log.logLine(QString::fromLatin1("\xB0\xFF"));
    recorder.stop();
    log.appendRaw(QStringLiteral("after"));
    QCOMPARE(readAll(path), QByteArray("2026-12-14T09:41:02.005 > 230.0000\n"
                                       "2026-12-14T23:59:59.999 *idn?\n"
                                       "2026-12-14T23:59:59.999 > \xB0\xFF\n"));
}

void TestCommLogFile::recorderOnAFullDiskStopsAndSays() {
    // /dev/full refuses every write with "No space left on device".
    CommLog log;
    CommLogRecorder recorder(log);
    QSignalSpy failed(&recorder, &CommLogRecorder::failed);
    recorder.start(QStringLiteral("/dev/full"));
    log.appendRaw(QStringLiteral("one"));
    log.appendRaw(QStringLiteral("two"));
    QCOMPARE(failed.size(), 1);
    QVERIFY(!recorder.recording());
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.contains(QStringLiteral("'/dev/full'")) &&
                 message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(message));
}

void TestCommLogFile::saveLogWritesTheLogAsItStands() {
    Bench bench;
    bench.log.logLine(QByteArray("KTR,X1,123,V2.00\r\n"));
    bench.log.appendRaw(QStringLiteral("*idn?"));
    bench.answer = bench.home.file(QStringLiteral("saved.log"));
    QTest::mouseClick(bench.control<QPushButton>("SaveLogButton"), Qt::LeftButton);
    QCOMPARE(bench.asked, QStringList{QStringLiteral("Save log")});
    QCOMPARE(readAll(bench.answer), QByteArray("> KTR,X1,123,V2.00\n*idn?\n"));
    QCOMPARE(bench.errors, QStringList());

    // A folder that does not exist: the general error report says so, nothing else happens.
    bench.answer = bench.home.file(QStringLiteral("missing/saved.log"));
    bench.window.SaveLogClick();
    QCOMPARE(bench.errors.size(), 1);
    QVERIFY2(bench.errors[0].startsWith(QStringLiteral("Cannot write file")),
             qPrintable(bench.errors[0]));
}

void TestCommLogFile::logToFileSwitch() {
    Bench bench;
    auto* box = bench.control<QCheckBox>("LogToFileBox");
    bench.answer = bench.home.file(QStringLiteral("live.log"));
    bench.log.appendRaw(QStringLiteral("before"));
    box->click();
    QVERIFY(box->isChecked());
    QVERIFY(bench.window.logRecorder().recording());
    bench.log.appendRaw(QStringLiteral("during"));
    box->click();
    QVERIFY(!bench.window.logRecorder().recording());
    bench.log.appendRaw(QStringLiteral("after"));
    const QByteArray written = readAll(bench.answer);
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} during\n$"))
                 .match(QString::fromLatin1(written))
                 .hasMatch(),
             written.constData());

    // The disk fills while recording: the switch goes off and the operator is told.
    bench.answer = QStringLiteral("/dev/full");
    box->click();
    QVERIFY(box->isChecked());
    bench.log.appendRaw(QStringLiteral("lost"));
    QVERIFY(!box->isChecked());
    QVERIFY(!bench.window.logRecorder().recording());
    QCOMPARE(bench.errors.size(), 1);
    QVERIFY2(bench.errors[0].startsWith(QStringLiteral("Writing the log to a file stopped")),
             qPrintable(bench.errors[0]));
}

void TestCommLogFile::logToFileSwitchCancelledOrRefused_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("errors");
    QTest::newRow("dialog cancelled") << QString() << 0;
    QTest::newRow("file cannot be made") << QStringLiteral("/nonexistent-folder/x.log") << 1;
}

void TestCommLogFile::logToFileSwitchCancelledOrRefused() {
    QFETCH(QString, answer);
    QFETCH(int, errors);
    Bench bench;
    bench.answer = answer;
    auto* box = bench.control<QCheckBox>("LogToFileBox");
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(!bench.window.logRecorder().recording());
    QCOMPARE(bench.errors.size(), errors);
}

QTEST_MAIN(TestCommLogFile)
#include "tst_commlogfile.moc"
