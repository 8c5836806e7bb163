// A program killed while it saves a test file, a report or an automatic report never leaves a
// truncated file: the file always holds one whole version. The test runs itself as the child that
// saves two versions in turn, kills it at random moments and checks the file each time.

#include "link/FileReplace.h"
#include "support/TestHome.h"
#include "testrun/ReportFile.h"
#include "testrun/ReportFileName.h"
#include "testrun/TestFile.h"
#include "testrun/TestFilesController.h"
#include "FakeTestWindow.h"
#include "TestFiles.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

using namespace ktr;

namespace {

constexpr int kKills = 40;
const char* const kChildSwitch = "--save-forever";

// Version 0 or 1 of the data, big enough that a save takes a while.
TestTable testTable(int version) {
    TestTable table;
    for (int r = 1; r <= TestFile::kMaxSteps; ++r) {
        table.setCell(r, TestTable::Command, QStringLiteral("SOUR:VOLTAC,%1").arg(r + version));
        table.setCell(r, TestTable::Comment, QString(2000, QLatin1Char(version ? 'b' : 'a')));
    }
    return table;
}

ReportTable report(int version) {
    ReportTable table;
    for (int r = 1; r <= 40; ++r)
        table.setRow(r, {QString::number(r), QString(50000, QLatin1Char(version ? 'b' : 'a')),
                         "1.000", "2.000", "3.000", version ? "Error!" : ""});
    return table;
}

const ReportHeader kHeader{"Zelbor-Electronic", "KTR Power Source", "0505000120"};
const QString kDate = QStringLiteral("14.12.26");

QByteArray expected(const QString& kind, int version) {
    if (kind == "test")
        return TestFile::format(testTable(version), kHeader);
    return ReportFile::format(report(version), kHeader, kDate);
}

// The child: saves version 0 and 1 in turn until it is killed; says "saving" after the first.
[[noreturn]] void saveForever(const QString& kind, const QString& path) {
    const TestTable tables[2] = {testTable(0), testTable(1)};
    ReportTable reports[2] = {report(0), report(1)};
    ReportHeader header = kHeader;
    const QString folder = path;
    FakeTestWindow window;
    FakeDialogs dialogs;
    for (int i = 0;; ++i) {
        const int v = i % 2;
        if (kind == "test") {
            TestFile::write(path, tables[v], header);
        } else if (kind == "report") {
            ReportFile::write(path, reports[v], header, kDate);
        } else {
            TestTable tests;
            TestFilesController(tests, reports[v], header, kDate, folder, window, dialogs).autoSaveReport(header);
        }
        if (i == 0) {
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
        }
    }
}

} // namespace

class TestFileCrash : public QObject {
    Q_OBJECT
private slots:
    void killedWhileSaving_data();
    void killedWhileSaving();
};

void TestFileCrash::killedWhileSaving_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("test file") << "test";
    QTest::newRow("report") << "report";
    QTest::newRow("automatic report") << "auto";
}

void TestFileCrash::killedWhileSaving() {
    QFETCH(QString, kind);
    TestHome home;
    // The automatic save gets the program folder and picks the name itself.
    const QString target = kind == "auto" ? home.file("program/") : home.file("saved");
    const QString file = kind == "auto" ? ReportFileName::autoSavePath(target, kHeader) : target;
    if (kind == "auto")
        QDir().mkpath(target);
    const QByteArray versions[2] = {expected(kind, 0), expected(kind, 1)};
    QRandomGenerator random(42);
    int midSave = 0;
    for (int i = 0; i < kKills; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {kChildSwitch, kind, target});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForReadyRead(60000), qPrintable(child.readAllStandardError()));
        QTest::qSleep(int(random.bounded(40)));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());

        // The automatic save never replaces a report: it adds one file per save, each whole.
        const QStringList files =
            kind == "auto" ? QDir(target).entryList({"*.rpt"}, QDir::Files) : QStringList{file};
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            const QByteArray bytes = fileBytes(QDir(target).filePath(name));
            QVERIFY2(bytes == versions[0] || bytes == versions[1],
                     qPrintable(QStringLiteral("kill %1, %2: %3 bytes").arg(i).arg(name).arg(bytes.size())));
            // The automatic reports are checked once each; the next kill adds its own.
            if (kind == "auto")
                QVERIFY(QFile::remove(QDir(target).filePath(name)));
        }
        if (QFile::exists(replaceFileTempPath(file)))
            ++midSave;
    }
    qInfo("%d of %d kills came during a save", midSave, kKills);
    // The next save clears what a kill left.
    ReportTable table = report(0);
    ReportHeader header = kHeader;
    if (kind == "test")
        TestFile::write(file, testTable(0), kHeader);
    else
        ReportFile::write(file, table, header, kDate);
    QCOMPARE(fileBytes(file), versions[0]);
    QVERIFY(!QFile::exists(replaceFileTempPath(file)));
}

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], kChildSwitch) == 0) {
        QCoreApplication app(argc, argv);
        saveForever(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestFileCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filecrash.moc"
