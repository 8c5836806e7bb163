// Where the program keeps the files it writes by itself: its own folder when it may write there
// and no package owns it, else the user's data folder.

#include "link/KtrError.h"
#include "link/ProgramFolder.h"
#include "support/TestHome.h"

#include <QTest>

#include <unistd.h>

using ktr::ProgramFolder;

// Each slot builds its own TestHome, so no files carry over from one case to the next.
class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void locate_data();
    void locate();
    void readOnlyProgramFolder();
    void ensureExists();
};

void TestProgramFolder::locate_data() {
    // A "-" row keeps the program folder empty, and "gone" names a folder that is never made.
    QTest::addColumn<QString>("programDir"); // relative to the test's home or absolute; "-" for none
    QTest::addColumn<QString>("dataHome");   // XDG_DATA_HOME; "-" for unset
    QTest::addColumn<QString>("expected");   // relative to the test's home, "~" for $HOME
    QTest::newRow("writable program folder") << "bin" << "data" << "bin/";
    // A packaged install, writable or not (root may write anywhere): never its own folder.
    QTest::newRow("package marker beside the program") << "marked" << "data" << "data/ktrcon/";
    QTest::newRow("system folder") << "/usr/bin" << "data" << "data/ktrcon/";
    // locate creates usrlink as a symlink to /usr/bin, so the link must be followed before the
    // folder is judged.
    QTest::newRow("link to a system folder") << "usrlink" << "data" << "data/ktrcon/";
    // The path cleans to /usr/bin, so the "..", the doubled name and the trailing slash must not
    // hide the system folder.
    QTest::newRow("system folder, path not clean") << "/usr/lib/../bin/" << "data" << "data/ktrcon/";
    QTest::newRow("no program folder") << "-" << "data" << "data/ktrcon/";
    QTest::newRow("program folder missing") << "gone" << "data" << "data/ktrcon/";
    QTest::newRow("data home unset") << "-" << "-" << "~/.local/share/ktrcon/";
    // Only "rel" is passed as written rather than through home.file, so XDG_DATA_HOME stays
    // relative and locate falls back to HOME.
    QTest::newRow("relative data home is ignored") << "-" << "rel" << "~/.local/share/ktrcon/";
}

void TestProgramFolder::locate() {
    QFETCH(QString, programDir);
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    TestHome home;
    QVERIFY(QDir(home.path()).mkpath("bin"));
    QVERIFY(QDir(home.path()).mkpath("marked"));
    // Opening the file for writing creates it empty, which is enough to mark the folder as
    // packaged.
    QFile marker(home.file("marked/") + ProgramFolder::kPackageMarker);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link("/usr/bin", home.file("usrlink")));
    // isNull tells an unset variable from one set to an empty value, so the restore below can
    // unset it again.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.file("user").toLocal8Bit());
    if (dataHome == "-")
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", (dataHome == "rel" ? dataHome : home.file(dataHome)).toLocal8Bit());
    const QString dir = programDir == "-"              ? QString()
                        : QDir::isAbsolutePath(programDir) ? programDir
                                                           : home.file(programDir);
    const QString got = ProgramFolder::locate(dir);
    // The environment is restored before QCOMPARE, because a failed comparison returns from the
    // slot at once.
    qputenv("HOME", oldHome);
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    // HOME pointed at home/user, so "~/.local/share/ktrcon/" becomes home.file("user") plus
    // "/.local/share/ktrcon/".
    const QString want = expected.startsWith('~') ? home.file("user") + expected.mid(1)
                                                  : home.file(expected);
    QCOMPARE(got, want);
}

void TestProgramFolder::readOnlyProgramFolder() {
    // Permission bits do not stop root from writing, so for root the folder would count as
    // writable.
    if (::geteuid() == 0)
        QSKIP("root may write into any folder");
    TestHome home;
    QVERIFY(QDir(home.path()).mkpath("bin"));
    // Read and search only, with no write bit, so locate must turn to the data folder.
    QVERIFY(QFile::setPermissions(home.file("bin"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    qputenv("XDG_DATA_HOME", home.file("data").toLocal8Bit());
    QCOMPARE(ProgramFolder::locate(home.file("bin")), home.file("data/ktrcon/"));
    qunsetenv("XDG_DATA_HOME");
}

void TestProgramFolder::ensureExists() {
    TestHome home;
    const QString folder = home.file("a/b/ktrcon/");
    ProgramFolder::ensureExists(folder);
    QVERIFY(QFileInfo(folder).isDir());
    // A second call on an existing folder must not throw.
    ProgramFolder::ensureExists(folder); // already there
    QFile blocker(home.file("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    // "file" is a regular file, so no folder can be made beneath it and ensureExists must throw
    // KtrError.
    QVERIFY_THROWS_EXCEPTION(ktr::KtrError, ProgramFolder::ensureExists(home.file("file/ktrcon/")));
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
