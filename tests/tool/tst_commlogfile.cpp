// The communication log in files: "Save log…" and the continuous "Log to file" with a time per
// line, in the Tool window and in the recorder behind it.
#include "support/TestHome.h"
#include "support/WriterCases.h"

#include "link/CommLog.h"
#include "link/FileReplace.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "tool/CommLogRecorder.h"
#include "tool/ToolWindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace ktr;

namespace {

// On failure this returns a marker instead of an empty array, so a failing QCOMPARE shows that the
// file could not be read.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot read>");
}

// This gives local-time milliseconds on a fixed day; the files print that same local time in their
// stamps.
qint64 at(int h, int m, int s, int ms) {
    return QDateTime(QDate(2026, 12, 14), QTime(h, m, s, ms)).toMSecsSinceEpoch();
}

// The Tool window without a source; the file dialog answers with `answer`.
struct Bench {
    // The fixed clock gives every entry the same stamp, so whole files can be compared byte for
    // byte; an empty `answer` stands for a cancelled dialog.
    Bench() {
        log.setClock([] { return at(9, 41, 2, 5); });
        window.setErrorReport([this](const QString& message) { errors << message; });
        window.setSaveFileChooser(
            [this](QWidget*, const QString& caption, const QString&, const QString&) {
                asked << caption;
                return answer;
            });
    }
    // qFatal stops the run at once when a control is missing, rather than letting a test
    // dereference null.
    template <typename T> T* control(const char* name) {
        T* widget = window.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    // Members are built in declaration order, so `settings`, `log`, `gpib` and `map` must come
    // before `link`, and `link` before `window`; destruction runs the other way.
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

// The slots cover three paths: the recorder alone, the Tool window's "Save log…" button, and its
// "Log to file" box, which drives the window's recorder.
class TestCommLogFile : public QObject {
    Q_OBJECT
private slots:
    void recorderWritesEachLineWithItsTime();
    void recorderOnAFullDiskStopsAndSays();
    void saveLogWritesTheLogAsItStands();
    void logToFileSwitch();
    void logToFileSwitchCancelledOrRefused_data();
    void logToFileSwitchCancelledOrRefused();
    void entryStaysOnItsLine_data();
    void entryStaysOnItsLine();
    void writersInTheirFolder_data();
    void writersInTheirFolder();
};

void TestCommLogFile::recorderWritesEachLineWithItsTime() {
    TestHome home;
    CommLog log;
    CommLogRecorder recorder(log);
    // The clock captures `now` by reference, so changing it later changes the next stamp.
    qint64 now = at(9, 41, 2, 5);
    log.setClock([&now] { return now; });
    // Logged before start, so this line never reaches the file.
    log.logLine(QByteArray("before\r\n"));
    const QString path = home.file(QStringLiteral("comm.log"));
    recorder.start(path);
    log.logLine(QByteArray("  230.0000\r\n"));
    // Each entry is written as it is logged: a millisecond stamp, a blank, then the entry after
    // logLine's trimming.
    QCOMPARE(readAll(path), QByteArray("2026-12-14T09:41:02.005 > 230.0000\n"));
    now = at(23, 59, 59, 999);
    log.appendRaw(QStringLiteral("*idn?"));
    // A blank reply is not logged, so the recorder writes nothing for it.
    log.logLine(QByteArray(" \r\n")); // nothing logged, nothing written
    // Latin-1 characters come out as the single bytes 0xB0 0xFF.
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
    // Opening /dev/full succeeds; only the first write fails.
    recorder.start(QStringLiteral("/dev/full"));
    log.appendRaw(QStringLiteral("one"));
    log.appendRaw(QStringLiteral("two"));
    // The second entry raises no second failure, because the recorder stopped after the first.
    QCOMPARE(failed.size(), 1);
    QVERIFY(!recorder.recording());
    const QString message = failed.at(0).at(0).toString();
    // The message names the quoted path and the system's text for ENOSPC.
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
    // Saving writes the whole log as it stands, including entries from before any recording, each
    // with its stamp.
    QCOMPARE(readAll(bench.answer), QByteArray("2026-12-14T09:41:02.005 > KTR,X1,123,V2.00\n"
                                               "2026-12-14T09:41:02.005 *idn?\n"));
    QCOMPARE(bench.errors, QStringList());

    // A folder that does not exist: the general error report says so, nothing else happens.
    bench.answer = bench.home.file(QStringLiteral("missing/saved.log"));
    // SaveLogClick runs the same path as the button without a mouse click.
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
    // Only "during" is in the file: entries before the switch went on and after it went off are
    // left out.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} during\n$"))
                 .match(QString::fromLatin1(written))
                 .hasMatch(),
             written.constData());

    // The disk fills while recording: the switch goes off and the operator is told.
    bench.answer = QStringLiteral("/dev/full");
    box->click();
    // The box turns on because opening /dev/full succeeds; the failure only comes with the first
    // entry.
    QVERIFY(box->isChecked());
    bench.log.appendRaw(QStringLiteral("lost"));
    // The failed write turns the box off by itself, and exactly one error reaches the operator.
    QVERIFY(!box->isChecked());
    QVERIFY(!bench.window.logRecorder().recording());
    QCOMPARE(bench.errors.size(), 1);
    QVERIFY2(bench.errors[0].startsWith(QStringLiteral("Writing the log to a file stopped")),
             qPrintable(bench.errors[0]));
}

void TestCommLogFile::logToFileSwitchCancelledOrRefused_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("errors");
    // A cancelled dialog reports nothing; a file that cannot be made reports one error; in both
    // cases the box stays off.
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

// One line of the file for each entry of the log, in both files: what would break the line is
// written as an escape, so the time stamp stays in front of every entry.
void TestCommLogFile::entryStaysOnItsLine_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("line");
    // A line feed becomes the two characters backslash n, so the next stamp still begins its own
    // line.
    QTest::newRow("line feed") << "first\nsecond" << QByteArray("first\\nsecond");
    QTest::newRow("carriage return and line feed") << "a\r\nb" << QByteArray("a\\r\\nb");
    QTest::newRow("line feed at the end") << "a\n" << QByteArray("a\\n");
    // The entry holds C, colon, backslash, n; the backslash is doubled so it cannot be read as an
    // escaped line feed.
    QTest::newRow("backslash") << "C:\\n" << QByteArray("C:\\\\n");
    // Tab is written as is, while \x01 becomes the text "\x01".
    QTest::newRow("other control characters") << QString("a\x01\tb") << QByteArray("a\\x01\tb");
    QTest::newRow("single-byte text") << QString::fromLatin1("\xB0\xFF") << QByteArray("\xB0\xFF");
    QTest::newRow("beyond single-byte text") << QString(QChar(0x2126)) << QByteArray("\\u2126");
}

void TestCommLogFile::entryStaysOnItsLine() {
    QFETCH(QString, entry);
    QFETCH(QByteArray, line);
    Bench bench;
    // "next" shows that the following entry still starts on a fresh line with its stamp.
    const QByteArray expected = "2026-12-14T09:41:02.005 " + line + "\n" +
                                "2026-12-14T09:41:02.005 next\n";
    // The file written as the log grows.
    bench.answer = bench.home.file(QStringLiteral("live.log"));
    bench.control<QCheckBox>("LogToFileBox")->click();
    bench.log.appendRaw(entry);
    bench.log.appendRaw(QStringLiteral("next"));
    // Switching off before reading makes sure the file is complete and closed.
    bench.control<QCheckBox>("LogToFileBox")->click();
    QCOMPARE(readAll(bench.answer), expected);
    // "Save log…" of the same entries.
    bench.answer = bench.home.file(QStringLiteral("saved.log"));
    // Saving the same log must give byte-for-byte the same file as live recording.
    bench.window.SaveLogClick();
    QCOMPARE(readAll(bench.answer), expected);
    QCOMPARE(bench.errors, QStringList());
}

// Both files are chosen by the operator: a link there is followed, never one at the temporary
// file's name, and a write-protected file is refused.
void TestCommLogFile::writersInTheirFolder_data() {
    QTest::addColumn<bool>("saveLog"); // else "Log to file"
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("nameBytes");
    // Every case from writercases runs once per writer, with the writer's name in front of the row
    // name.
    for (const bool saveLog : {true, false}) {
        const QString who = saveLog ? "Save log: " : "Log to file: ";
        const auto row = [&](const char* what, writercases::Kind kind, int bytes) {
            QTest::newRow(qPrintable(who + what)) << saveLog << int(kind) << bytes;
        };
        writercases::forEachCase(row);
    }
}

void TestCommLogFile::writersInTheirFolder() {
    QFETCH(bool, saveLog);
    QFETCH(int, kind);
    QFETCH(int, nameBytes);
    Bench bench;
    // A positive nameBytes asks nameOfBytes for a name of that byte length; otherwise "comm.log"
    // is used.
    const QString name = nameBytes > 0 ? writercases::nameOfBytes(nameBytes, ".log") : "comm.log";
    // replaceFileTempPath tells the case where the writer puts its temporary file, so the case can
    // set things up at that name.
    const writercases::Situation s(bench.home.path(), name, kind, replaceFileTempPath);
    bench.answer = s.target();
    if (saveLog) {
        bench.log.appendRaw(QStringLiteral("entry"));
        bench.window.SaveLogClick();
    } else {
        bench.control<QCheckBox>("LogToFileBox")->click();
        bench.log.appendRaw(QStringLiteral("entry"));
        // Stopping the recorder directly closes the file before it is checked, without the box
        // click.
        bench.window.logRecorder().stop();
    }
    // A case leads to at most one error; value(0) gives an empty string when there is none.
    QVERIFY(bench.errors.size() <= 1);
    // Links the operator chose are followed, and a written file must hold exactly the one stamped
    // entry.
    s.verify(bench.errors.value(0), writercases::LinkRule::Follow, [](const QByteArray& bytes) {
        return bytes == "2026-12-14T09:41:02.005 entry\n";
    });
}

QTEST_MAIN(TestCommLogFile)
#include "tst_commlogfile.moc"
