// The install steps in a temporary home: copy with its questions, attributes, the desktop and
// menu entries, and the final message.
#include "ScriptedQuestions.h"
#include "SetupHome.h"
#include "support/WriterCases.h"

#include "setup/EntryFile.h"
#include "setup/FolderCopy.h"
#include "setup/Installer.h"
#include "setup/MenuEntries.h"
#include "setup/ReplacingFile.h"

#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QXmlStreamReader>

#include <unistd.h>

using ktrsetup::CopyQuestions;
using ktrsetup::Installer;

namespace {

// No write bit for anyone. The install must add owner write to the settings file itself, and the
// first-install and case tests check that it did.
constexpr QFileDevice::Permissions kReadOnly =
    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
// Read-only plus execute bits. The installed program must gain owner write and stay executable,
// while "setup" is expected to keep no write bit.
constexpr QFileDevice::Permissions kProgram =
    kReadOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// The medium as the distribution folder lays it out; the settings file write-protected.
void fillMedium(SetupHome& home) {
    home.addToMedium(QStringLiteral("ktrcon"), "program", kProgram);
    home.addToMedium(QStringLiteral("setup"), "setup program", kProgram);
    // The explicit length of 10 keeps the embedded zero byte and the bytes after it, so the copy
    // is compared on binary content.
    home.addToMedium(QStringLiteral("KTRCON.cfg"), QByteArray("\x01\x00settings", 10), kReadOnly);
    home.addToMedium(QStringLiteral("ktrcon.svg"), "<svg/>");
    home.addToMedium(QStringLiteral("doc/KTRGUI.PDF"), "%PDF guide");
    home.addToMedium(QStringLiteral("doc/KTRMAN.PDF"), "%PDF commands");
    // A file in a second subfolder, so the tree comparison covers more than one folder level.
    home.addToMedium(QStringLiteral("simgpib/libgpib.so.0"), "library", kProgram);
}

// Every file below a folder with its contents, by relative path.
QMap<QString, QByteArray> tree(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Hidden makes dot-files count too. Subdirectories walks the whole tree, so both trees come
    // out keyed by paths such as doc/KTRGUI.PDF.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Keys are relative to the given folder, so the medium and the installation folder can be
        // compared directly as maps.
        files.insert(QDir(folder).relativeFilePath(path), f.readAll());
    }
    return files;
}

QString desktopEntryPath(const ktrsetup::SetupLocations& l) {
    // The location folders end in a slash, as the tests check for installFolder and desktopFolder,
    // so names are appended without one.
    return l.desktopFolder + QStringLiteral("KTR-Control.desktop");
}
QString menuEntryPath(const ktrsetup::SetupLocations& l) {
    // The menu entry lies in a vendor subfolder. The merged menu refers to it as
    // zelbor-electronic-KTR-Control.desktop, with the subfolder joined by a dash.
    return l.applicationsFolder + QStringLiteral("zelbor-electronic/KTR-Control.desktop");
}
QString directoryPath(const ktrsetup::SetupLocations& l) {
    return l.directoriesFolder + QStringLiteral("zelbor-electronic.directory");
}
QString menuPath(const ktrsetup::SetupLocations& l) {
    return l.mergedMenusFolder + QStringLiteral("zelbor-electronic.menu");
}

// desktop-file-validate's verdict: empty when the file is valid, its complaints otherwise.
QString validate(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), {file});
    // If the tool cannot start or does not finish within 30 seconds, the returned text is
    // non-empty, so the check fails instead of passing unnoticed.
    if (!p.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not run (scripts/install-deps.sh "
                              "installs it)");
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // Standard output and error are joined. A zero exit code with "error:" in the text still
    // counts as invalid, and a failing exit with no text becomes "exit code N".
    if (p.exitCode() != 0 || out.contains(QLatin1String("error:")))
        return out.isEmpty() ? QStringLiteral("exit code %1").arg(p.exitCode()) : out;
    return {};
}

// Returns the text after "key=" on the first line that starts with it. It returns an empty string
// when the key is absent or the file cannot be read, which the icon check relies on.
QString entryValue(const QString& file, const QString& key) {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Matching the key together with "=" keeps "Name" from matching a line such as
        // "Name[de]=".
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return {};
}

} // namespace

// Each slot builds its own SetupHome, so no two tests share files or environment variables.
class TestInstaller : public QObject {
    Q_OBJECT

private slots:
    void firstInstallCopiesAllAndMakesEntries();
    void secondInstallAsksBeforeReplacing_data();
    void secondInstallAsksBeforeReplacing();
    void cancelledCopyLeavesNoEntries_data();
    void cancelledCopyLeavesNoEntries();
    void unwritableDesktopLeavesThatEntryOut_data();
    void unwritableDesktopLeavesThatEntryOut();
    void partlyFailedCopyStillFinishes();
    void namesMatchedWithoutRegardToCase();
    void setupStartedFromTheInstallationFolderKeepsItsFiles();
    void mediumHoldingTheInstallationFolderIsNotCopiedIntoItself();
    void writersInTheirFolder_data();
    void writersInTheirFolder();
};

void TestInstaller::firstInstallCopiesAllAndMakesEntries() {
    SetupHome home;
    fillMedium(home);
    const auto l = home.locations();
    // Both folders follow from the temporary HOME. The desktop comes from the user-dirs file
    // SetupHome wrote, with $HOME expanded and a slash added.
    QCOMPARE(l.installFolder, home.home() + QStringLiteral("/.local/opt/Zelbor Electronic/"));
    QCOMPARE(l.desktopFolder, home.home() + QStringLiteral("/Arbeitsfläche/"));

    ScriptedQuestions questions;
    RecordingMessages messages;
    Installer installer(l, questions, messages);
    QCOMPARE(installer.install(), Installer::Outcome::Finished);

    // The whole medium, subfolders included, arrived unchanged.
    QCOMPARE(tree(l.installFolder), tree(home.medium()));
    // Exactly one folder question, for the installation folder that did not exist, and no replace
    // questions because nothing lay there.
    QCOMPARE(questions.foldersAsked.size(), 1);
    QVERIFY(questions.replacesAsked.isEmpty());

    // The settings file arrived writable though write-protected on the medium; the program
    // is writable and still executable.
    const auto cfg = QFile::permissions(l.installFolder + QStringLiteral("KTRCON.cfg"));
    QVERIFY(cfg & QFileDevice::WriteOwner);
    const auto program = QFile::permissions(l.installFolder + QStringLiteral("ktrcon"));
    QVERIFY(program & QFileDevice::WriteOwner);
    QVERIFY(program & QFileDevice::ExeOwner);
    // Unlike the settings file and the program, the setup program keeps the medium's read-only
    // bits.
    QVERIFY(
        !(QFile::permissions(l.installFolder + QStringLiteral("setup")) & QFileDevice::WriteOwner));

    // The desktop entry (executable) and the three menu files, all valid.
    for (const QString& file : {desktopEntryPath(l), menuEntryPath(l), directoryPath(l)}) {
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        const QString complaints = validate(file);
        QVERIFY2(complaints.isEmpty(), qPrintable(file + QStringLiteral(": ") + complaints));
    }
    QVERIFY(QFile::permissions(desktopEntryPath(l)) & QFileDevice::ExeOwner);
    // Exec quotes the full path because the installation folder name contains a space.
    QCOMPARE(entryValue(desktopEntryPath(l), QStringLiteral("Exec")),
             QStringLiteral("\"%1ktrcon\"").arg(l.installFolder));
    // Path is the installation folder without its trailing slash, which cleanPath removes.
    QCOMPARE(entryValue(desktopEntryPath(l), QStringLiteral("Path")),
             QDir::cleanPath(l.installFolder));
    QCOMPARE(entryValue(desktopEntryPath(l), QStringLiteral("Icon")),
             l.installFolder + QStringLiteral("ktrcon.svg"));

    // The merged menu puts the entry into the "Zelbor Electronic" folder.
    QFile menu(menuPath(l));
    QVERIFY(menu.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&menu);
    QStringList names;
    QString directory, filename;
    // Only start elements are examined. readElementText consumes each element's text, so the Name
    // elements are collected in document order.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Name"))
            names.append(xml.readElementText());
        else if (xml.name() == QLatin1String("Directory"))
            directory = xml.readElementText();
        else if (xml.name() == QLatin1String("Filename"))
            filename = xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The outer Applications menu comes first, then the submenu that holds the entry.
    QCOMPARE(names,
             (QStringList{QStringLiteral("Applications"), QStringLiteral("Zelbor Electronic")}));
    QCOMPARE(directory, QStringLiteral("zelbor-electronic.directory"));
    QCOMPARE(filename, QStringLiteral("zelbor-electronic-KTR-Control.desktop"));

    QCOMPARE(messages.informations, QStringList{QStringLiteral("Setup Finished!")});
    QVERIFY(messages.warnings.isEmpty());
}

void TestInstaller::secondInstallAsksBeforeReplacing_data() {
    QTest::addColumn<CopyQuestions::Answer>("answer");
    QTest::addColumn<int>("questionsAsked"); // -1: one per file on the medium
    QTest::addColumn<bool>("replaced");

    // Yes and No are asked once per file on the medium. YesToAll covers the rest after one
    // question, and Cancel ends the questions at the first.
    QTest::newRow("yes") << CopyQuestions::Answer::Yes << -1 << true;
    QTest::newRow("yes to all") << CopyQuestions::Answer::YesToAll << 1 << true;
    QTest::newRow("no") << CopyQuestions::Answer::No << -1 << false;
    // The program is still there from the first install: the entries are made all the same.
    QTest::newRow("cancel") << CopyQuestions::Answer::Cancel << 1 << false;
}

void TestInstaller::secondInstallAsksBeforeReplacing() {
    QFETCH(CopyQuestions::Answer, answer);
    QFETCH(int, questionsAsked);
    QFETCH(bool, replaced);

    SetupHome home;
    fillMedium(home);
    const auto l = home.locations();
    {
        ScriptedQuestions first;
        RecordingMessages messages;
        // A scope of its own keeps the first run's questions and messages apart from those of the
        // second run.
        QCOMPARE(Installer(l, first, messages).install(), Installer::Outcome::Finished);
    }
    // The operator changed the settings; one entry was changed and one removed meanwhile.
    QFile cfg(l.installFolder + QStringLiteral("KTRCON.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("operator's settings");
    cfg.close();
    QFile stale(desktopEntryPath(l));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("[Desktop Entry]\nType=Link\n");
    stale.close();
    // The removed menu entry must be written anew, while the changed desktop entry must be
    // replaced.
    QFile::remove(menuEntryPath(l));

    ScriptedQuestions questions;
    questions.replace = answer;
    RecordingMessages messages;
    QCOMPARE(Installer(l, questions, messages).install(), Installer::Outcome::Finished);

    // The installation folder already exists from the first install, so no folder question comes.
    QVERIFY(questions.foldersAsked.isEmpty());
    const int files = static_cast<int>(tree(home.medium()).size());
    // fillMedium puts 7 files on the medium, so a row with -1 expects 7 replace questions.
    QCOMPARE(questions.replacesAsked.size(), questionsAsked < 0 ? files : questionsAsked);
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    // The operator's text survives exactly when the answer did not lead to a replace.
    QCOMPARE(cfg.readAll() == "operator's settings", !replaced);
    // The file ends up writable either way, whether it was replaced or left as the test wrote it.
    QVERIFY(QFile::permissions(cfg.fileName()) & QFileDevice::WriteOwner);
    // An existing entry is replaced, a missing one written anew.
    QCOMPARE(entryValue(desktopEntryPath(l), QStringLiteral("Type")),
             QStringLiteral("Application"));
    QVERIFY(QFileInfo::exists(menuEntryPath(l)));
    QCOMPARE(messages.informations, QStringList{QStringLiteral("Setup Finished!")});
}

void TestInstaller::cancelledCopyLeavesNoEntries_data() {
    QTest::addColumn<bool>("createFolder");
    QTest::addColumn<int>("cancelAtFile");

    // The folder is refused, so nothing can be copied at all.
    QTest::newRow("folder not created") << false << -1;
    // progress reports the cancel when no file is done yet.
    QTest::newRow("cancelled before the first file") << true << 0;
    // "KTRCON.cfg" and "doc/..." come before the program: cancelled before it arrived.
    QTest::newRow("cancelled after some files") << true << 2;
}

void TestInstaller::cancelledCopyLeavesNoEntries() {
    QFETCH(bool, createFolder);
    QFETCH(int, cancelAtFile);

    SetupHome home;
    fillMedium(home);
    const auto l = home.locations();
    ScriptedQuestions questions;
    questions.createFolder = createFolder;
    questions.cancelAtFile = cancelAtFile;
    RecordingMessages messages;
    // With ktrcon absent from the installation folder, the installer reports ProgramMissing and
    // writes no entry, menu file or message.
    QCOMPARE(Installer(l, questions, messages).install(), Installer::Outcome::ProgramMissing);

    QVERIFY(!QFileInfo::exists(l.installFolder + QStringLiteral("ktrcon")));
    for (const QString& file :
         {desktopEntryPath(l), menuEntryPath(l), directoryPath(l), menuPath(l)})
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    QVERIFY(messages.informations.isEmpty());
    QVERIFY(messages.warnings.isEmpty());
}

void TestInstaller::unwritableDesktopLeavesThatEntryOut_data() {
    QTest::addColumn<QString>("kind");
    // A folder without write permission stops everyone but root; a desktop named below a
    // plain file cannot be made by anyone, root included.
    QTest::newRow("read-only folder") << QStringLiteral("read-only");
    QTest::newRow("below a plain file") << QStringLiteral("below file");
}

void TestInstaller::unwritableDesktopLeavesThatEntryOut() {
    QFETCH(QString, kind);
    if (kind == QLatin1String("read-only") && geteuid() == 0)
        QSKIP("root writes into read-only folders");

    SetupHome home;
    fillMedium(home);
    QString desktop;
    if (kind == QLatin1String("read-only")) {
        desktop = home.home() + QStringLiteral("/Desktop");
        QVERIFY(QDir().mkpath(desktop));
        // The owner may list and enter the folder but not create files in it.
        QVERIFY(QFile::setPermissions(desktop, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        QFile plain(home.home() + QStringLiteral("/plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        desktop = plain.fileName() + QStringLiteral("/Desktop");
    }
    home.setDesktop(desktop);
    const auto l = home.locations();
    // The desktop folder is taken from the user-dirs file just written, with a trailing slash
    // added.
    QCOMPARE(l.desktopFolder, desktop + QLatin1Char('/'));

    ScriptedQuestions questions;
    RecordingMessages messages;
    // Still Finished with no warning, although the desktop entry could not be written. The menu
    // files below are written regardless.
    QCOMPARE(Installer(l, questions, messages).install(), Installer::Outcome::Finished);

    QVERIFY(!QFileInfo::exists(desktopEntryPath(l)));
    QVERIFY(QFileInfo::exists(menuEntryPath(l)));
    QVERIFY(QFileInfo::exists(directoryPath(l)));
    QVERIFY(QFileInfo::exists(menuPath(l)));
    QCOMPARE(messages.informations, QStringList{QStringLiteral("Setup Finished!")});
    QVERIFY(messages.warnings.isEmpty());
    // Gives write permission back so the temporary folder can be removed with its contents. In the
    // plain-file row the path does not exist and the call has no effect.
    QFile::setPermissions(desktop,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestInstaller::partlyFailedCopyStillFinishes() {
    // A folder where the medium has the file "setup": that file cannot be copied, the rest is.
    SetupHome home;
    fillMedium(home);
    const auto l = home.locations();
    QVERIFY(QDir().mkpath(l.installFolder + QStringLiteral("setup")));
    ScriptedQuestions questions;
    RecordingMessages messages;
    Installer installer(l, questions, messages);
    QCOMPARE(installer.install(), Installer::Outcome::Finished);

    // The copy is Failed and names the blocked target, yet install reports Finished because ktrcon
    // itself arrived.
    QCOMPARE(installer.lastCopy().outcome, ktrsetup::FolderCopy::Outcome::Failed);
    QCOMPARE(installer.lastCopy().failedFiles,
             QStringList{l.installFolder + QStringLiteral("setup")});
    QVERIFY(QFileInfo(l.installFolder + QStringLiteral("ktrcon")).isFile());
    QVERIFY(QFileInfo::exists(desktopEntryPath(l)));
    QCOMPARE(messages.informations, QStringList{QStringLiteral("Setup Finished!")});
}

void TestInstaller::namesMatchedWithoutRegardToCase() {
    SetupHome home;
    // Upper-case program name and mixed-case settings name. The installer must still find both.
    home.addToMedium(QStringLiteral("KTRCON"), "program", kProgram);
    home.addToMedium(QStringLiteral("ktrcon.CFG"), "settings", kReadOnly);
    const auto l = home.locations();
    ScriptedQuestions questions;
    RecordingMessages messages;
    QCOMPARE(Installer(l, questions, messages).install(), Installer::Outcome::Finished);

    QVERIFY(QFile::permissions(l.installFolder + QStringLiteral("ktrcon.CFG")) &
            QFileDevice::WriteOwner);
    // Exec keeps the program name exactly as it is spelled on the medium.
    QCOMPARE(entryValue(menuEntryPath(l), QStringLiteral("Exec")),
             QStringLiteral("\"%1KTRCON\"").arg(l.installFolder));
    // No icon on the medium: the entry names none.
    QVERIFY(entryValue(menuEntryPath(l), QStringLiteral("Icon")).isEmpty());
    QVERIFY(validate(menuEntryPath(l)).isEmpty());
}

void TestInstaller::setupStartedFromTheInstallationFolderKeepsItsFiles() {
    SetupHome home;
    fillMedium(home);
    auto l = home.locations();
    {
        ScriptedQuestions first;
        RecordingMessages messages;
        // The result is not checked. Only the tree it leaves behind matters for this test.
        Installer(l, first, messages).install();
    }
    const auto installed = tree(l.installFolder);
    // Source and installation folder are now the same. No file may be asked about, and every file
    // stays byte for byte as it was.
    l.sourceFolder = l.installFolder;
    ScriptedQuestions questions;
    RecordingMessages messages;
    QCOMPARE(Installer(l, questions, messages).install(), Installer::Outcome::Finished);
    QVERIFY(questions.replacesAsked.isEmpty());
    QCOMPARE(tree(l.installFolder), installed);
}

void TestInstaller::mediumHoldingTheInstallationFolderIsNotCopiedIntoItself() {
    // The setup program lies in the home folder: the installation folder is inside the medium.
    SetupHome home;
    home.addToMedium(QStringLiteral("ktrcon"), "program", kProgram);
    auto l = home.locations();
    // The installation folder lies below the medium, as it does when the setup program sits in the
    // home folder.
    l.installFolder = home.medium() + QStringLiteral("/.local/opt/Zelbor Electronic/");
    ScriptedQuestions questions;
    RecordingMessages messages;
    QCOMPARE(Installer(l, questions, messages).install(), Installer::Outcome::Finished);
    // Only ktrcon is present, so the copy did not carry its own destination folder into itself.
    QCOMPARE(tree(l.installFolder).keys(), QStringList{QStringLiteral("ktrcon")});
}

// The copy of a file and the writing of a menu entry against what may lie in the folder: a link
// at the name gives way to the new file (once the replace is confirmed), one at the temporary
// file's name is never followed, and names up to 255 bytes work.
void TestInstaller::writersInTheirFolder_data() {
    QTest::addColumn<bool>("copy"); // else a menu entry
    // Holds a writercases::Kind as an int for the data table.
    QTest::addColumn<int>("kind");
    // 0 means the fixed entry name is used instead of one of a given byte length.
    QTest::addColumn<int>("nameBytes");
    for (const bool copy : {true, false}) {
        const QString who = copy ? "copy: " : "menu entry: ";
        // Captures copy and who by reference. It is called only within the same loop iteration.
        const auto row = [&](const char* what, writercases::Kind kind, int bytes) {
            QTest::newRow(qPrintable(who + what)) << copy << int(kind) << bytes;
        };
        row("link at the target", writercases::Kind::LinkAtTarget, 0);
        row("link at the temporary's name", writercases::Kind::LinkAtTemp, 0);
        row("stale temporary file", writercases::Kind::StaleTemp, 0);
        // Lengths up to 255 bytes, the per-name limit of common Linux file systems.
        for (const int n : {200, 248, 255})
            row(qPrintable(QStringLiteral("name of %1 bytes").arg(n)), writercases::Kind::LongName, n);
    }
}

void TestInstaller::writersInTheirFolder() {
    QFETCH(bool, copy);
    QFETCH(int, kind);
    QFETCH(int, nameBytes);
    SetupHome home;
    const QString name = nameBytes > 0 ? writercases::nameOfBytes(nameBytes, QStringLiteral(".desktop"))
                                       : QStringLiteral("KTR-Control.desktop");
    // Prepares the folder for the chosen case and is given ReplacingFile::tempPath, so the case
    // can involve the writer's temporary name.
    const writercases::Situation s(home.home(), name, kind, ktrsetup::ReplacingFile::tempPath);
    const QByteArray bytes = "[Desktop Entry]\nName=new\n";
    QString error;
    if (copy) {
        home.addToMedium(name, bytes);
        ScriptedQuestions questions;
        ktrsetup::FolderCopy folderCopy(questions);
        // Copies the single medium file into the prepared folder, with ScriptedQuestions answering
        // Yes to a replace.
        const auto result = folderCopy.copy(home.medium(), s.folder());
        error = result.failedFiles.join(QLatin1Char(' '));
        // One file copied on success, none when the copy reported it as failed.
        QCOMPARE(result.filesCopied, error.isEmpty() ? 1 : 0);
    } else if (!ktrsetup::writeEntryFile(s.target(), bytes)) {
        error = QStringLiteral("not written");
    }
    // Replace expects a link at the target to give way. The predicate accepts only the new bytes
    // as the result.
    s.verify(error, writercases::LinkRule::Replace, [&](const QByteArray& b) { return b == bytes; });
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
