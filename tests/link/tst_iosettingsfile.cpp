/*
 * Checks the settings file reader and writer against a 40-byte record layout built by hand in
 * record(): four little-endian 32-bit integers, a name length byte, a 20-byte name field and three
 * zero bytes. Load cases write raw bytes into a TestHome folder and compare what load() and
 * decode() make of them. Round-trip cases save over an older, longer file, check the exact bytes
 * on disk and load them back. Save failures come back through saveError() as the KtrError message,
 * and the later tests check that a failed or refused save leaves the old file as it was and that a
 * save puts a new file at the path.
 */
#include "support/TestHome.h"
#include "support/WriterCases.h"

#include "link/IoSettings.h"
#include "link/FileReplace.h"
#include "link/KtrError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using ktr::IoSettings;
using ktr::KtrError;
namespace IoSettingsFile = ktr::IoSettingsFile;

// Needed so IoSettings can be a column type in the data-driven tests and pass through QFETCH.
Q_DECLARE_METATYPE(IoSettings)

namespace {

// One record as the file holds it.
QByteArray record(qint32 port, qint32 reserved, qint32 ioType, qint32 address, quint8 nameLength,
                  const QByteArray& nameField) {
    // The fields are written independently, so a case can give a length byte that disagrees with
    // the name field, as the rows with 255 and with bytes beyond the length do.
    QByteArray r;
    // Each integer goes out low byte first; the cast to quint32 makes the shift well defined for
    // negatives, so -5 becomes the bytes FB FF FF FF.
    for (qint32 v : {port, reserved, ioType, address})
        for (int i = 0; i < 4; ++i)
            r.append(static_cast<char>((static_cast<quint32>(v) >> (8 * i)) & 0xff));
    r.append(static_cast<char>(nameLength));
    // The name is cut to 20 bytes and padded with NUL to exactly 20, so "DMM" takes 3 bytes plus
    // 17 zeros and a 26-letter name loses its last 6.
    r.append(nameField.left(20).leftJustified(20, '\0'));
    // Three zero bytes bring the record to 16 + 1 + 20 + 3 = 40 bytes, the size compared against
    // kRecordSize.
    r.append(3, '\0');
    return r;
}

// Builds the expected in-memory value; the port is text here while the file holds it as an
// integer.
IoSettings settings(const QString& port, qint32 reserved, qint32 ioType, qint32 address,
                    const QString& name) {
    IoSettings s;
    s.serialPort = port;
    s.reserved = reserved;
    s.ioType = ioType;
    s.gpibAddress = address;
    s.gpibDeviceName = name;
    return s;
}

// A failing QCOMPARE returns from this helper only, so the failure is recorded but the calling
// test goes on to its next step.
void compareSettings(const IoSettings& actual, const IoSettings& expected) {
    QCOMPARE(actual.serialPort, expected.serialPort);
    QCOMPARE(actual.reserved, expected.reserved);
    QCOMPARE(actual.ioType, expected.ioType);
    QCOMPARE(actual.gpibAddress, expected.gpibAddress);
    QCOMPARE(actual.gpibDeviceName, expected.gpibDeviceName);
}

// Fails the test unless every byte was written in the one call.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A path that cannot be opened reads as an empty array, which differs from every non-empty
// expected content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An empty result means the save went through; only KtrError is caught, so any other exception
// ends the test.
QString saveError(const QString& path, const IoSettings& s) {
    try {
        IoSettingsFile::save(path, s);
    } catch (const KtrError& e) {
        return e.message();
    }
    return {};
}

// The starting values of a run; the example record of the file format holds exactly these.
const IoSettings kDefaults{};
// Exactly kRecordSize bytes; the length byte agrees with the 8 name bytes, and 12 zero bytes fill
// the rest of the 20-byte field.
const QByteArray kDefaultRecord = QByteArray::fromHex("02000000"
                                                      "00000000"
                                                      "00000000"
                                                      "00000000"
                                                      "08"
                                                      "4465766963652031"
                                                      "000000000000000000000000"
                                                      "000000");

} // namespace

// Each slot builds its files inside its own TestHome.
class TestIoSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void defaultsGiveTheExampleRecord();
    void load_data();
    void load();
    void roundTrip_data();
    void roundTrip();
    void portThatIsNoNumberIsNotSaved_data();
    void portThatIsNoNumberIsNotSaved();
    void unwritableTargetKeepsTheOldFile_data();
    void unwritableTargetKeepsTheOldFile();
    void saveReplacesTheFileAsAWhole();
    void saveInItsFolder_data();
    void saveInItsFolder();
    void writeProtectedFileStillLoads();
    void unreadablePathFails();
    void defaultPathIsInTheWorkingDirectory();
};

// Ties the hand-written example record both to the declared record size and to encode() of a
// default-constructed IoSettings.
void TestIoSettingsFile::defaultsGiveTheExampleRecord() {
    QCOMPARE(kDefaultRecord.size(), IoSettingsFile::kRecordSize);
    QCOMPARE(IoSettingsFile::encode(kDefaults), kDefaultRecord);
}

// Each row gives the raw file bytes and the settings expected after load; decode() of the same
// bytes is held to the same expectation.
void TestIoSettingsFile::load_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<IoSettings>("expected");

    const IoSettings other = settings(QStringLiteral("7"), 11, 2, 14, QStringLiteral("DMM"));
    const QByteArray otherRecord = record(7, 11, 2, 14, 3, "DMM");

    QTest::newRow("missing file keeps the starting values") << false << QByteArray() << kDefaults;
    QTest::newRow("example record") << true << kDefaultRecord << kDefaults;
    QTest::newRow("one record") << true << otherRecord << other;
    // With three whole records the result is the last one, so earlier records never win.
    QTest::newRow("last of several records wins")
        << true << kDefaultRecord + record(3, 0, 1, 0, 4, "Mark") + otherRecord << other;
    // 40 + 1 bytes: one whole record and a stray byte, which is ignored.
    QTest::newRow("41 bytes read the first record")
        << true << otherRecord + QByteArray(1, '\x55') << other;
    // 40 + 39 bytes: the second record is one byte short and is not read.
    QTest::newRow("79 bytes read the first record")
        << true << otherRecord + kDefaultRecord.left(39) << other;
    QTest::newRow("trailing part record after two records")
        << true << kDefaultRecord + otherRecord + kDefaultRecord.left(20) << other;
    // 39 bytes hold no whole record, so the loaded value stays the default it started with.
    QTest::newRow("fewer than 40 bytes keep the starting values")
        << true << otherRecord.left(39) << kDefaults;
    QTest::newRow("empty file keeps the starting values") << true << QByteArray() << kDefaults;
    QTest::newRow("negative port")
        << true << record(-5, 0, 0, 0, 0, "") << settings(QStringLiteral("-5"), 0, 0, 0, QString());
    QTest::newRow("unknown IoType")
        << true << record(2, 0, 7, 0, 0, "") << settings(QStringLiteral("2"), 0, 7, 0, QString());
    // INT32_MIN comes back as the decimal text "-2147483648", and -1 as ioType shows the integers
    // are read as signed.
    QTest::newRow("extreme integers")
        << true << record(INT32_MIN, INT32_MAX, -1, INT32_MIN, 0, "")
        << settings(QStringLiteral("-2147483648"), INT32_MAX, -1, INT32_MIN, QString());
    QTest::newRow("bytes beyond the name length do not count")
        << true << record(2, 0, 1, 0, 3, "DMMxyz") << settings(QStringLiteral("2"), 0, 1, 0, "DMM");
    // A length byte of 255 is held to the 20-byte field, so only the first 20 letters are read.
    QTest::newRow("length byte above 20 reads the whole field")
        << true << record(2, 0, 1, 0, 255, "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
        << settings(QStringLiteral("2"), 0, 1, 0, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    // Name bytes map one-to-one to characters, so the single byte E4 reads as U+00E4.
    QTest::newRow("single-byte name characters")
        << true << record(2, 0, 1, 0, 5, "Ger\xe4t")
        << settings(QStringLiteral("2"), 0, 1, 0, QStringLiteral("Ger\u00e4t"));
}

void TestIoSettingsFile::load() {
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(IoSettings, expected);

    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.cfg"));
    if (fileExists)
        writeFile(path, content);
    // loaded starts default-constructed, so rows that expect kDefaults show load() leaves it
    // untouched when there is no whole record.
    IoSettings loaded;
    IoSettingsFile::load(path, loaded);
    compareSettings(loaded, expected);

    // decode() on exactly these bytes: an overrun past the record shows under the sanitizer.
    IoSettings decoded;
    // decode() reports success exactly when at least 40 bytes are present; on failure decoded
    // keeps its defaults, which is what those rows expect.
    QCOMPARE(IoSettingsFile::decode(content, decoded), content.size() >= 40);
    compareSettings(decoded, expected);
}

void TestIoSettingsFile::roundTrip_data() {
    QTest::addColumn<IoSettings>("saved");
    QTest::addColumn<QByteArray>("fileContent");
    QTest::addColumn<IoSettings>("loaded");

    // Each row gives what is saved, the exact bytes on disk and what loading them gives back,
    // which differs from what was saved where save cuts or normalises a value.
    QTest::newRow("starting values") << kDefaults << kDefaultRecord << kDefaults;
    const IoSettings gpib = settings(QStringLiteral("12"), -9, 2, 30, QStringLiteral("Source"));
    QTest::newRow("GPIB by address") << gpib << record(12, -9, 2, 30, 6, "Source") << gpib;
    const IoSettings negative = settings(QStringLiteral("-5"), 0, 0, 0, QString());
    QTest::newRow("negative port") << negative << record(-5, 0, 0, 0, 0, "") << negative;
    const IoSettings unknownType = settings(QStringLiteral("2"), 0, 42, 0, QStringLiteral("x"));
    QTest::newRow("unknown IoType") << unknownType << record(2, 0, 42, 0, 1, "x") << unknownType;
    // Only the first 20 characters are stored and the length byte says 20, so the last 5 letters
    // are lost.
    QTest::newRow("name of 25 characters is cut to 20")
        << settings(QStringLiteral("2"), 0, 1, 0, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"))
        << record(2, 0, 1, 0, 20, "ABCDEFGHIJKLMNOPQRST")
        << settings(QStringLiteral("2"), 0, 1, 0, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    const IoSettings latin1 =
        settings(QStringLiteral("2"), 0, 1, 0, QStringLiteral("\u00b5V-Me\u00df"));
    QTest::newRow("single-byte name characters")
        << latin1 << record(2, 0, 1, 0, 6, "\xb5V-Me\xdf") << latin1;
    // A plus sign is accepted on save, but the integer in the file has no sign to keep, so "+3"
    // comes back as "3".
    QTest::newRow("port with plus sign")
        << settings(QStringLiteral("+3"), 0, 0, 0, QString()) << record(3, 0, 0, 0, 0, "")
        << settings(QStringLiteral("3"), 0, 0, 0, QString());
}

void TestIoSettingsFile::roundTrip() {
    QFETCH(IoSettings, saved);
    QFETCH(QByteArray, fileContent);
    QFETCH(IoSettings, loaded);

    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.cfg"));
    // The old file holds 80 bytes; expecting exactly 40 afterwards shows save leaves no tail of a
    // longer file behind.
    writeFile(path, kDefaultRecord + kDefaultRecord); // an older, longer file is replaced
    IoSettingsFile::save(path, saved);
    QCOMPARE(readFile(path), fileContent);

    IoSettings back;
    IoSettingsFile::load(path, back);
    compareSettings(back, loaded);
}

// Each row is a port text that save must refuse before the file is touched.
void TestIoSettingsFile::portThatIsNoNumberIsNotSaved_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("empty") << QString();
    QTest::newRow("letters") << QStringLiteral("COM2");
    QTest::newRow("trailing letters") << QStringLiteral("2a");
    QTest::newRow("blank inside") << QStringLiteral("1 2");
    QTest::newRow("decimal point") << QStringLiteral("2.0");
    // One past INT32_MAX, so it does not fit the 32-bit field.
    QTest::newRow("beyond 32 bits") << QStringLiteral("2147483648");
    QTest::newRow("two signs") << QStringLiteral("+-2");
    QTest::newRow("sign alone") << QStringLiteral("-");
}

void TestIoSettingsFile::portThatIsNoNumberIsNotSaved() {
    QFETCH(QString, port);
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.cfg"));
    writeFile(path, kDefaultRecord);
    IoSettings s;
    s.serialPort = port;
    // The message quotes the text as given; the empty row expects two quotes with nothing between
    // them.
    QCOMPARE(saveError(path, s), QStringLiteral("'") + port + "' is not a valid integer value");
    // The record written before the failed save is still there.
    QCOMPARE(readFile(path), kDefaultRecord);
}

void TestIoSettingsFile::unwritableTargetKeepsTheOldFile_data() {
    QTest::addColumn<bool>("targetIsFolder");
    QTest::newRow("folder without write permission") << false;
    QTest::newRow("target is a folder") << true;
}

void TestIoSettingsFile::unwritableTargetKeepsTheOldFile() {
    QFETCH(bool, targetIsFolder);
    TestHome home;
    const QString folder = home.file(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    QString path = folder + QStringLiteral("/KTRCON.cfg");
    if (targetIsFolder) {
        QVERIFY(QDir().mkpath(path));
    } else {
        // Folder permissions do not stop the superuser, so the refusal this case needs cannot
        // happen.
        if (::geteuid() == 0)
            QSKIP("the superuser writes into any folder");
        writeFile(path, kDefaultRecord);
        // 0555 leaves the folder readable and searchable but not writable, so no new file can be
        // created beside the target.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    }

    IoSettings s;
    s.serialPort = QStringLiteral("9");
    // The folder is unlocked on the next line, before any check, because a failing QVERIFY returns
    // at once and would leave the folder unwritable.
    const QString message = saveError(path, s);
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    QVERIFY2(message.startsWith(QStringLiteral("Cannot write file '")), qPrintable(message));
    // The message names the target with native separators, so that is the form looked for.
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    if (targetIsFolder) {
        // The folder standing at the target name is left in place.
        QVERIFY(QFileInfo(path).isDir());
    } else {
        QCOMPARE(readFile(path), kDefaultRecord);
        // Only the target remains, hidden files included, so the failed save left no temporary
        // file in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("KTRCON.cfg")});
    }
}

// The new content is written beside the file and renamed over it: the old file is never
// opened for writing, so a failure midway cannot leave it half written.
void TestIoSettingsFile::saveReplacesTheFileAsAWhole() {
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.cfg"));
    writeFile(path, kDefaultRecord);
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    IoSettingsFile::save(path, settings(QStringLiteral("4"), 0, 0, 0, QString()));

    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // A different inode shows the path now names a new file, not the old one rewritten in place.
    QVERIFY(before.st_ino != after.st_ino);
    QCOMPARE(readFile(path), record(4, 0, 0, 0, 0, ""));
    // Nothing else is in the folder after the save, so no temporary file is left behind.
    QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("KTRCON.cfg")});
}

// "KTRCON.cfg" is named by the program: a link at its name is refused.
void TestIoSettingsFile::saveInItsFolder_data() {
    writercases::addRows(false);
}

void TestIoSettingsFile::saveInItsFolder() {
    QFETCH(int, kind);
    TestHome home;
    const writercases::Situation s(home.path(), QStringLiteral("KTRCON.cfg"), kind,
                                   ktr::replaceFileTempPath);
    const QString error = saveError(s.target(), settings(QStringLiteral("4"), 0, 0, 0, QString()));
    // The predicate accepts only the exact record for port 4 with every other field zero.
    s.verify(error, writercases::LinkRule::Refuse,
             [](const QByteArray& bytes) { return bytes == record(4, 0, 0, 0, 0, ""); });
}

void TestIoSettingsFile::writeProtectedFileStillLoads() {
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.cfg"));
    writeFile(path, record(6, 0, 1, 0, 3, "DMM"));
    // Read-only for everyone, so load() must open the file for reading only, or the open would
    // fail for a normal user.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    IoSettings s;
    IoSettingsFile::load(path, s);
    compareSettings(s, settings(QStringLiteral("6"), 0, 1, 0, QStringLiteral("DMM")));
}

void TestIoSettingsFile::unreadablePathFails() {
    TestHome home;
    const QString path = home.file(QStringLiteral("KTRCON.cfg"));
    // A folder at the file's path cannot be read as a file.
    QVERIFY(QDir().mkpath(path));
    IoSettings s;
    s.serialPort = QStringLiteral("4");
    try {
        IoSettingsFile::load(path, s);
        QFAIL("a folder loaded as settings");
    } catch (const KtrError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Cannot read file '")),
                 qPrintable(e.message()));
    }
    // The failed load leaves the settings it was given untouched.
    QCOMPARE(s.serialPort, QStringLiteral("4"));
}

void TestIoSettingsFile::defaultPathIsInTheWorkingDirectory() {
    TestHome home;
    const QFileInfo path(IoSettingsFile::defaultPath());
    QVERIFY(path.isAbsolute());
    // Canonical paths resolve links, so the parent folder of the default path and the home folder
    // compare equal even when one of them is reached through a symbolic link.
    QCOMPARE(QFileInfo(path.absolutePath()).canonicalFilePath(),
             QFileInfo(home.path()).canonicalFilePath());
    QCOMPARE(QFileInfo(IoSettingsFile::defaultPath()).fileName(), QStringLiteral("KTRCON.cfg"));
}

QTEST_GUILESS_MAIN(TestIoSettingsFile)
#include "tst_iosettingsfile.moc"
