// The readings log: its lines byte for byte, and what a full disk does to it.
#include "link/FileReplace.h"
#include "link/KtrError.h"
#include "support/TestHome.h"
#include "support/WriterCases.h"
#include "trend/CsvFormat.h"
#include "trend/ReadingRecorder.h"

#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ktr;

// Lets ReadingSet serve as a QTest data column in line_data.
Q_DECLARE_METATYPE(ktr::ReadingSet)

namespace {

// Texts fill columns from 0 in order and the rest stay default; texts are stored even beyond the
// columns of the given phase count, which the row "one phase writes only its own" relies on.
ReadingSet set(int phases, const QDateTime& local, const QStringList& texts) {
    ReadingSet s;
    s.phases = phases;
    s.timeMs = local.toMSecsSinceEpoch();
    for (int i = 0; i < texts.size(); ++i)
        s.texts[i] = texts[i];
    return s;
}

// An unreadable file yields a marker instead of empty bytes, so a missing file never matches an
// expected empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot read>");
}

// A filesystem of a few kilobytes to fill. As root, a tmpfs mounted in a mount namespace of its
// own (a child process holds it; this process reaches it through the child's /proc root), so
// nothing shows outside the test. Elsewhere the same end is reached with a file size limit on
// this process, with SIGXFSZ ignored so the write fails with an error instead of killing it.
class SmallFilesystem {
public:
    static constexpr int kBytes = 16 * 1024;

    // ready carries the child's one-byte result; hold_ keeps the child alive until its write end
    // is closed. If either pipe cannot be made, the size limit is used instead.
    SmallFilesystem() {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(hold_) != 0) {
            useSizeLimit();
            return;
        }
        const QByteArray mountPoint = dir_.path().toLocal8Bit();
        const QByteArray options = "size=" + QByteArray::number(kBytes);
        child_ = ::fork();
        // In the child: a new mount namespace, the whole tree made private recursively so the new
        // mount stays within the namespace, then a tmpfs of kBytes on the temporary directory. The
        // read on hold_ returns only when the parent closes its end, and _exit leaves without
        // running the destructors of the copied objects, so the child never removes the temporary
        // directory.
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(hold_[1]);
            char ok = '1';
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, options.constData()) != 0)
                ok = '0';
            [[maybe_unused]] auto w = ::write(ready[1], &ok, 1);
            char byte;
            [[maybe_unused]] auto r = ::read(hold_[0], &byte, 1); // until the test is done
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold_[0]);
        char ok = '0';
        // A failed fork, a lost result byte or a reported '0' all fall back to the size limit,
        // after reaping any child.
        if (child_ < 0 || ::read(ready[0], &ok, 1) != 1 || ok != '1') {
            release();
            ::close(ready[0]);
            useSizeLimit();
            return;
        }
        ::close(ready[0]);
        // The child's root as seen through /proc shows the directory inside its namespace, where
        // the tmpfs is mounted; a child 4242 and directory /tmp/x give /proc/4242/root/tmp/x.
        root_ = QStringLiteral("/proc/%1/root%2").arg(child_).arg(dir_.path());
        kind_ = QStringLiteral("tmpfs of %1 bytes").arg(kBytes);
    }
    // Closing hold_ ends the child and with it its namespace and tmpfs; the old file size limit
    // and SIGXFSZ handler are put back only when the limit had been set.
    ~SmallFilesystem() {
        release();
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &oldLimit_);
            std::signal(SIGXFSZ, oldHandler_);
        }
    }
    QString file(const QString& name) const { return root_ + u'/' + name; }
    const QString& kind() const { return kind_; }

private:
    // Only the soft limit changes; with SIGXFSZ ignored, a write past kBytes fails with EFBIG
    // instead of ending the process.
    void useSizeLimit() {
        root_ = dir_.path();
        ::getrlimit(RLIMIT_FSIZE, &oldLimit_);
        rlimit limit = oldLimit_;
        limit.rlim_cur = kBytes;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        kind_ = QStringLiteral("file size limit of %1 bytes").arg(kBytes);
    }
    // Resetting child_ makes a second call do nothing, so the failure path and the destructor may
    // both call it.
    void release() {
        if (child_ > 0) {
            ::close(hold_[1]);
            ::waitpid(child_, nullptr, 0);
            child_ = -1;
        }
    }

    // Declared first so the directory exists before the constructor body uses its path.
    QTemporaryDir dir_;
    QString root_;
    QString kind_;
    pid_t child_ = -1;
    int hold_[2] = {-1, -1};
    bool limited_ = false;
    rlimit oldLimit_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// Completes one single-phase set; every quantity gets the text "<230 + cycle % 10>.<cycle>", so
// cycle 1 gives "231.1" and cycle 12 gives "232.12".
void feedCycle(ReadingRecorder& recorder, int cycle) {
    for (const QuantityInfo& q : kQuantities)
        recorder.addReading(0, q.quantity, QStringLiteral("%1.%2").arg(230 + cycle % 10).arg(cycle),
                            1);
}

} // namespace

class TestReadingsLog : public QObject {
    Q_OBJECT
private slots:
    void header_data();
    void header();
    void line_data();
    void line();
    void numbers_data();
    void numbers();
    void fileHasHeaderAndLines();
    void fullDiskStopsLoggingAndKeepsTheLines();
    void fileThatCannotBeMade();
    void fileInItsFolder_data();
    void fileInItsFolder();
};

void TestReadingsLog::header_data() {
    QTest::addColumn<int>("phases");
    QTest::addColumn<QByteArray>("header");
    // A time column, then seven columns per phase with units, each line ending in CR LF.
    QTest::newRow("one phase") << 1
                               << QByteArray(
                                      "Time,U1 [V],I1 [A],P1 [W],S1 [VA],Ipk1 [A],PF1,CF1\r\n");
    QTest::newRow("three phases") << 3
                                  << QByteArray(
                                         "Time,U1 [V],I1 [A],P1 [W],S1 [VA],Ipk1 [A],PF1,CF1,"
                                         "U2 [V],I2 [A],P2 [W],S2 [VA],Ipk2 [A],PF2,CF2,"
                                         "U3 [V],I3 [A],P3 [W],S3 [VA],Ipk3 [A],PF3,CF3\r\n");
}

void TestReadingsLog::header() {
    QFETCH(int, phases);
    QFETCH(QByteArray, header);
    QCOMPARE(CsvFormat::header(phases), header);
}

void TestReadingsLog::line_data() {
    const QDateTime morning(QDate(2026, 12, 14), QTime(9, 41, 2, 5));
    QTest::addColumn<ReadingSet>("set");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("one phase, as sent")
        << set(1, morning, {"230.0000", "1.2500", "287.5", "287.5", "1.7700", "1.0000", "1.4142"})
        << QByteArray(
               "2026-12-14T09:41:02.005,230.0000,1.2500,287.5,287.5,1.7700,1.0000,1.4142\r\n");
    // Texts that CsvFormat::number rejects become empty fields, while accepted ones are written as
    // sent, not reformatted; milliseconds always take three digits, so 5 ms is written as .005.
    QTest::newRow("not numbers left empty")
        << set(1, QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59, 999)),
               {"ERR", "1,5", "", "+1.5E+01", "-0.5", "nan", "12abc"})
        << QByteArray("2026-01-02T23:59:59.999,,,,+1.5E+01,-0.5,,\r\n");
    QStringList three;
    for (int i = 0; i < kReadingColumns; ++i)
        three << QString::number(i);
    QTest::newRow("three phases")
        << set(3, QDateTime(QDate(2026, 7, 1), QTime(0, 0)), three)
        << QByteArray("2026-07-01T00:00:00.000,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,"
                      "20\r\n");
    QStringList extra = three;
    QTest::newRow("one phase writes only its own") << set(1, morning, extra)
                                                   << QByteArray("2026-12-14T09:41:02.005,0,1,2,3,"
                                                                 "4,5,6\r\n");
}

void TestReadingsLog::line() {
    QFETCH(ReadingSet, set);
    QFETCH(QByteArray, line);
    // A German default locale would format with a decimal comma; the C locale is restored so later
    // rows start from it.
    QLocale::setDefault(QLocale(QLocale::German)); // a decimal comma must not leak in
    QCOMPARE(CsvFormat::line(set), line);
    QLocale::setDefault(QLocale::c());
}

void TestReadingsLog::numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");
    // Accepted: decimal digits with an optional sign, point and exponent. Rejected texts return
    // NaN, so the test checks only the value of accepted ones.
    QTest::newRow("plain") << "230.0000" << true << 230.0;
    QTest::newRow("plus sign") << "+1.5" << true << 1.5;
    QTest::newRow("exponent") << "2.5E-3" << true << 0.0025;
    QTest::newRow("negative") << "-0.75" << true << -0.75;
    QTest::newRow("integer") << "12" << true << 12.0;
    QTest::newRow("decimal comma") << "1,5" << false << 0.0;
    QTest::newRow("trailing text") << "12abc" << false << 0.0;
    QTest::newRow("two signs") << "+-1" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("infinite") << "inf" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void TestReadingsLog::numbers() {
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    const double n = CsvFormat::number(text);
    QCOMPARE(!std::isnan(n), isNumber);
    if (isNumber)
        QCOMPARE(n, value);
}

void TestReadingsLog::fileHasHeaderAndLines() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    ReadingRecorder recorder;
    qint64 now = QDateTime(QDate(2026, 12, 14), QTime(10, 0)).toMSecsSinceEpoch();
    // The clock lambda reads now by reference, so advancing now sets the time stamp of the next
    // completed set.
    recorder.setClock([&now] { return now; });
    QSignalSpy changed(&recorder, &ReadingRecorder::loggingChanged);

    feedCycle(recorder, 0); // before logging: not in the file
    recorder.startLogging(path);
    QCOMPARE(readAll(path), QByteArray()); // the header waits for the first set's phase count
    // The first logged set completes 660 ms after the hour, hence 10:00:00.660; another 1500 ms
    // later the three-phase set is stamped 10:00:02.160.
    now += 660;
    feedCycle(recorder, 1);
    // Each line is in the file as soon as its set is complete.
    const QByteArray first =
        CsvFormat::header(1) +
        "2026-12-14T10:00:00.660,231.1,231.1,231.1,231.1,231.1,231.1,231.1\r\n";
    QCOMPARE(readAll(path), first);
    // Another source with three phases: a new header before its lines.
    now += 1500;
    // Twenty-one readings of "1" complete one three-phase set, written after its own header.
    for (int p = 0; p < 3; ++p)
        for (const QuantityInfo& q : kQuantities)
            recorder.addReading(p, q.quantity, QStringLiteral("1"), 3);
    recorder.stopLogging();
    feedCycle(recorder, 2); // after stopping: not in the file
    QCOMPARE(readAll(path), first + CsvFormat::header(3) + "2026-12-14T10:00:02.160" +
                                QByteArray(",1").repeated(21) + "\r\n");
    // loggingChanged fires once on start and once on stop; linesWritten counts the two data lines,
    // not the headers.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(recorder.logger().linesWritten(), 2);
}

void TestReadingsLog::fullDiskStopsLoggingAndKeepsTheLines() {
    SmallFilesystem disk;
    qInfo("full disk: %s", qPrintable(disk.kind()));
    const QString path = disk.file(QStringLiteral("readings.csv"));
    ReadingRecorder recorder;
    qint64 now = QDateTime(QDate(2026, 12, 14), QTime(10, 0)).toMSecsSinceEpoch();
    recorder.setClock([&now] { return now; });
    QSignalSpy failed(&recorder, &ReadingRecorder::loggingFailed);
    QSignalSpy changed(&recorder, &ReadingRecorder::loggingChanged);
    recorder.startLogging(path);

    // What the file should hold: the header and the line of every set logged before the failure.
    QByteArray expected = CsvFormat::header(1);
    // A set is added only while no failure has been reported, so the file must hold exactly the
    // lines of sets completed before loggingFailed.
    connect(&recorder, &ReadingRecorder::setCompleted, this, [&](const ReadingSet& s) {
        if (failed.isEmpty())
            expected += CsvFormat::line(s);
    });
    int cycle = 0;
    // The cap on cycles ends the loop even if the filesystem never fills; a line of some tens of
    // bytes fills kBytes long before it.
    for (; cycle < 10 * SmallFilesystem::kBytes && failed.isEmpty(); ++cycle) {
        now += 660;
        feedCycle(recorder, cycle);
    }
    QCOMPARE(failed.size(), 1);
    QVERIFY(!recorder.logging());
    QCOMPARE(changed.size(), 2); // on, then off by itself
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.contains(QStringLiteral("Logging of readings stopped")), qPrintable(message));
    QVERIFY2(message.contains(path), qPrintable(message));
    // ENOSPC comes from the full tmpfs, EFBIG from the file size limit; either message may appear
    // depending on which method the machine allowed.
    QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) ||
                 message.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("%1 lines").arg(recorder.logger().linesWritten())),
             qPrintable(message));

    // Everything written before the failure is there, and ends with a whole line.
    const QByteArray kept = readAll(path);
    // More than ten lines show the disk filled with real lines before failing.
    QVERIFY(recorder.logger().linesWritten() > 10);
    QCOMPARE(kept, expected);
    QVERIFY(kept.endsWith("\r\n"));
    QVERIFY(kept.size() <= SmallFilesystem::kBytes);

    // Later sets go nowhere and report nothing more.
    feedCycle(recorder, cycle + 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(readAll(path), expected);
}

void TestReadingsLog::fileThatCannotBeMade() {
    QTemporaryDir dir;
    ReadingRecorder recorder;
    QSignalSpy changed(&recorder, &ReadingRecorder::loggingChanged);
    // The folder missing does not exist, so the file cannot be created.
    const QString path = dir.filePath(QStringLiteral("missing/readings.csv"));
    try {
        recorder.startLogging(path);
        QFAIL("no error");
    } catch (const KtrError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Cannot open file '%1': ").arg(path)),
                 qPrintable(e.message()));
    }
    QVERIFY(!recorder.logging());
    // A failed start leaves logging off without emitting loggingChanged.
    QCOMPARE(changed.size(), 0);
}

// "Log readings…" writes the file the operator chose: a link there is followed, never one at
// the temporary file's name, and a write-protected file is not emptied.
void TestReadingsLog::fileInItsFolder_data() {
    // The shared cases supply the kind and nameBytes columns.
    writercases::addRows();
}

void TestReadingsLog::fileInItsFolder() {
    QFETCH(int, kind);
    QFETCH(int, nameBytes);
    TestHome home;
    // A positive nameBytes asks for a name of that many bytes ending in .csv.
    const QString name = nameBytes > 0 ? writercases::nameOfBytes(nameBytes, QStringLiteral(".csv"))
                                       : QStringLiteral("readings.csv");
    // The Situation prepares the case under the test home and is told how the temporary file's
    // name is formed.
    const writercases::Situation s(home.path(), name, kind, replaceFileTempPath);
    ReadingRecorder recorder;
    // A fixed clock keeps the written line the same on every run.
    recorder.setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0)).toMSecsSinceEpoch(); });
    QString error;
    try {
        recorder.startLogging(s.target());
        feedCycle(recorder, 1);
        recorder.stopLogging();
    } catch (const KtrError& e) {
        error = e.message();
    }
    // The lambda accepts a written file only if it begins with the one-phase header.
    s.verify(error, writercases::LinkRule::Follow,
             [](const QByteArray& bytes) { return bytes.startsWith(CsvFormat::header(1)); });
}

QTEST_GUILESS_MAIN(TestReadingsLog)
#include "tst_readingslog.moc"
