// Replacing a file's content: the old file stays whole on every failure, permissions and links are
// kept, a temporary file left by a killed save does not survive the next one, and nothing is ever
// written through a link the program did not mean to follow.

#include "link/FileReplace.h"
#include "link/KtrError.h"
#include "link/NewFile.h"
#include "support/TestHome.h"
#include "support/WriterCases.h"

#include <QFile>
#include <QTest>

#include <QDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ktr::replaceFile;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

class TestFileReplace : public QObject {
    Q_OBJECT
private slots:
    void replacesContent_data();
    void replacesContent();
    void keepsPermissions();
    void removesALeftTemporaryFile();
    void followsASymbolicLink();
    void failureKeepsTheOldFileAndSaysWhy();
    void folderSituations_data();
    void folderSituations();
    void operatorsLinks_data();
    void operatorsLinks();
    void longNamesGetTemporaryNamesOfTheirOwn();
    void specialFiles_data();
    void specialFiles();
    void logFileStartsANewFileInItsPlace();
    void newFileKilledWhileWritingLeavesNothing();
};

void TestFileReplace::replacesContent_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("new file") << QByteArray() << QByteArray("abc\r\n");
    QTest::newRow("longer") << QByteArray("ab") << QByteArray("abcdef");
    QTest::newRow("shorter") << QByteArray("abcdef") << QByteArray("xy");
    QTest::newRow("emptied") << QByteArray("abcdef") << QByteArray();
    QTest::newRow("binary") << QByteArray("x") << QByteArray("\x00\xff\r\n", 4);
}

void TestFileReplace::replacesContent() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    TestHome home;
    const QString path = home.file("f.bin");
    if (!before.isEmpty())
        writeRaw(path, before);
    replaceFile(path, after);
    QCOMPARE(readAll(path), after);
    QVERIFY(!QFile::exists(ktr::replaceFileTempPath(path)));
}

void TestFileReplace::keepsPermissions() {
    TestHome home;
    const QString path = home.file("f.cfg");
    writeRaw(path, "old");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    replaceFile(path, "new");
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0640);
}

void TestFileReplace::removesALeftTemporaryFile() {
    TestHome home;
    const QString path = home.file("f.cfg");
    writeRaw(path, "old");
    writeRaw(ktr::replaceFileTempPath(path), "half of a killed sa");
    replaceFile(path, "new");
    QCOMPARE(readAll(path), QByteArray("new"));
    QVERIFY(!QFile::exists(ktr::replaceFileTempPath(path)));
}

void TestFileReplace::followsASymbolicLink() {
    TestHome home;
    const QString target = home.file("real.cfg");
    const QString link = home.file("link.cfg");
    writeRaw(target, "old");
    QVERIFY(QFile::link(target, link));
    replaceFile(link, "new", ktr::LinkAtTarget::Follow);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("new"));
}

void TestFileReplace::failureKeepsTheOldFileAndSaysWhy() {
    TestHome home;
    // A folder where the file should be: the rename cannot replace it.
    const QString path = home.file("taken");
    QVERIFY(QDir(home.path()).mkpath("taken/inner"));
    try {
        replaceFile(path, "new");
        QFAIL("no error");
    } catch (const ktr::KtrError& e) {
        QVERIFY2(e.message().startsWith("Cannot write file '" + path + "': "),
                 qPrintable(e.message()));
    }
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(!QFile::exists(ktr::replaceFileTempPath(path)));
    // A folder that does not exist.
    QVERIFY_THROWS_EXCEPTION(ktr::KtrError, replaceFile(home.file("no/such/f.cfg"), "x"));
}

namespace {
QString errorOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const ktr::KtrError& e) {
        return e.message().isEmpty() ? QStringLiteral("<empty message>") : e.message();
    }
    return {};
}
} // namespace

void TestFileReplace::folderSituations_data() {
    QTest::addColumn<bool>("chosen"); // the operator chose the file: links at it are followed
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("nameBytes");
    for (const bool chosen : {false, true}) {
        const char* who = chosen ? "chosen: " : "program's: ";
        const auto row = [&](const char* what, writercases::Kind kind, int bytes) {
            QTest::newRow(qPrintable(who + QString::fromLatin1(what))) << chosen << int(kind) << bytes;
        };
        row("link at the target", writercases::Kind::LinkAtTarget, 0);
        row("link at the temporary's name", writercases::Kind::LinkAtTemp, 0);
        row("stale temporary file", writercases::Kind::StaleTemp, 0);
        for (const int n : {200, 247, 248, 250, 255})
            row(qPrintable(QStringLiteral("name of %1 bytes").arg(n)), writercases::Kind::LongName, n);
        row("write-protected file", writercases::Kind::WriteProtected, 0);
    }
}

void TestFileReplace::folderSituations() {
    QFETCH(bool, chosen);
    QFETCH(int, kind);
    QFETCH(int, nameBytes);
    TestHome home;
    const QString name = nameBytes > 0 ? writercases::nameOfBytes(nameBytes, ".cfg") : "f.cfg";
    const writercases::Situation s(home.path(), name, kind, ktr::replaceFileTempPath);
    const QString error = errorOf([&] {
        replaceFile(s.target(), "new",
                    chosen ? ktr::LinkAtTarget::Follow : ktr::LinkAtTarget::Refuse);
    });
    if (!error.isEmpty())
        QVERIFY2(error.startsWith("Cannot write file '" + s.target() + "': "), qPrintable(error));
    s.verify(error, chosen ? writercases::LinkRule::Follow : writercases::LinkRule::Refuse,
             [](const QByteArray& bytes) { return bytes == "new"; });
}

// What the operator's links do: a chain is followed to its end, a link to a file not there yet
// makes that file, a loop of links is refused.
void TestFileReplace::operatorsLinks_data() {
    QTest::addColumn<QStringList>("links"); // name -> to, in pairs, made in this order
    QTest::addColumn<QString>("written");   // the file that gets the content; empty: refused
    QTest::newRow("chain of two links")
        << QStringList{"real.cfg", "", "b.cfg", "real.cfg", "a.cfg", "b.cfg"} << "real.cfg";
    QTest::newRow("relative link into a subfolder")
        << QStringList{"sub/real.cfg", "", "a.cfg", "sub/real.cfg"} << "sub/real.cfg";
    QTest::newRow("link to a file not made yet") << QStringList{"a.cfg", "new.cfg"} << "new.cfg";
    QTest::newRow("loop") << QStringList{"b.cfg", "a.cfg", "a.cfg", "b.cfg"} << QString();
}

void TestFileReplace::operatorsLinks() {
    QFETCH(QStringList, links);
    QFETCH(QString, written);
    TestHome home;
    QVERIFY(QDir(home.path()).mkpath("sub"));
    for (qsizetype i = 0; i < links.size(); i += 2) {
        const QString name = home.file(links[i]);
        if (links[i + 1].isEmpty())
            writeRaw(name, "old");
        else
            QVERIFY(::symlink(QFile::encodeName(links[i + 1]).constData(),
                              QFile::encodeName(name).constData()) == 0);
    }
    const QString error =
        errorOf([&] { replaceFile(home.file("a.cfg"), "new", ktr::LinkAtTarget::Follow); });
    if (written.isEmpty()) {
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ELOOP))), qPrintable(error));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFileInfo(home.file("a.cfg")).isSymLink());
    QCOMPARE(readAll(home.file(written)), QByteArray("new"));
}

void TestFileReplace::longNamesGetTemporaryNamesOfTheirOwn() {
    TestHome home;
    // Two names of 255 bytes that differ only at their end.
    const QString a = home.file(writercases::nameOfBytes(255, "a.cfg"));
    const QString b = home.file(writercases::nameOfBytes(255, "b.cfg"));
    QVERIFY(ktr::replaceFileTempPath(a) != ktr::replaceFileTempPath(b));
    // A name that fits gets the plain temporary name; one that cannot fit fails as the system says.
    QCOMPARE(ktr::replaceFileTempPath(home.file("f.cfg")), home.file(".f.cfg.saving"));
    const QString tooLong = home.file(writercases::nameOfBytes(256, ".cfg"));
    const QString error = errorOf([&] { replaceFile(tooLong, "x"); });
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))), qPrintable(error));
    // Names of many-byte characters are never cut inside a character.
    const QString wide = home.file(QString(60, QChar(0x00e9)) + QString(44, QChar(0x20ac)) + ".c");
    QCOMPARE(QFile::encodeName(QFileInfo(wide).fileName()).size(), 254);
    replaceFile(wide, "new");
    QCOMPARE(readAll(wide), QByteArray("new"));
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A device or a pipe at the name: written where it is when the operator chose it (a pipe without
// a reader fails at once instead of hanging), refused when the program named it, and never
// replaced by a plain file.
void TestFileReplace::specialFiles_data() {
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("expected"); // part of the message; empty: written
    QTest::newRow("program's pipe") << false << "not a regular file";
    QTest::newRow("chosen pipe without a reader") << true << QString::fromLocal8Bit(std::strerror(ENXIO));
}

void TestFileReplace::specialFiles() {
    QFETCH(bool, chosen);
    QFETCH(QString, expected);
    TestHome home;
    const QString pipe = home.file("pipe");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0644) == 0);
    const QString error = errorOf([&] {
        replaceFile(pipe, "new", chosen ? ktr::LinkAtTarget::Follow : ktr::LinkAtTarget::Refuse);
    });
    QVERIFY2(error.contains(expected), qPrintable(error));
    struct stat st {};
    QVERIFY(::lstat(QFile::encodeName(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    // The null device takes what the operator sends it, and stays the device.
    replaceFile("/dev/null", "new", ktr::LinkAtTarget::Follow);
    QVERIFY(::lstat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode));
}

// The start of a log file: the new file takes the old one's place at once, by the same rules.
void TestFileReplace::logFileStartsANewFileInItsPlace() {
    TestHome home;
    const QString path = home.file("run.log");
    writeRaw(path, "old");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    const int fd = ktr::createReplacing(path, ktr::LinkAtTarget::Follow);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "new", 3), ssize_t(3));
    ::close(fd);
    QCOMPARE(readAll(path), QByteArray("new"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"run.log"});
    // A write-protected log is not emptied.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
    const QString error =
        errorOf([&] { ::close(ktr::createReplacing(path, ktr::LinkAtTarget::Follow, "Cannot open file")); });
    QVERIFY2(error == "Cannot open file '" + path + "': Permission denied", qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("new"));
}

QTEST_GUILESS_MAIN(TestFileReplace)
// A report written as a new file (Auto Save) by a program that is killed half way leaves no
// temporary file behind in the operator's folder: only the whole file, or nothing.
void TestFileReplace::newFileKilledWhileWritingLeavesNothing() {
    TestHome home;
    const QString folder = home.file(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Board-100.rpt");
    const QByteArray content(64 * 1024 * 1024, 'x');
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(ready[0]);
        const char go = 1;
        if (::write(ready[1], &go, 1) != 1)
            ::_exit(2);
        try {
            ktr::createNewFile(path, content);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char go = 0;
    QCOMPARE(::read(ready[0], &go, 1), ssize_t(1));
    ::close(ready[0]);
    // Killed once it has a file open in the folder, well inside the write of 64 MB.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(child);
    QElapsedTimer waited;
    waited.start();
    bool writing = false;
    while (!writing && waited.elapsed() < 10000) {
        for (const QString& fd :
             QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(),
                                         target, sizeof target);
            writing = writing || (n > 0 && QString::fromLocal8Bit(target, n).startsWith(folder));
        }
        if (!writing)
            ::usleep(200);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    const QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (left.isEmpty())
        return;
    QCOMPARE(left, QStringList{QStringLiteral("Board-100.rpt")});
    QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
}

#include "tst_filereplace.moc"
