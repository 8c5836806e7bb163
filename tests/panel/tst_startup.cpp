// Start-up, Connect and Disconnect, and the I/O configuration, against the simulated source on a
// pseudo-terminal registered in a private port map folder.

#include "PanelFixture.h"
#include "support/LogLines.h"

#include "link/FileReplace.h"
#include "panel/IoConfigController.h"
#include "panel/IoConfigDialog.h"
#include "sim/TcpBridge.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace ktr;
using C = Control;

using Bench = PanelFixture;

// Each private slot is one test case, run in declaration order by the main that QTEST_MAIN
// generates; every case builds its own Bench, so no case depends on another's state.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartFindsTheSourceOnCom2();
    void gpibSettingsOpenNoPortAndStartSinglePhase();
    void connectAndDisconnectSwapTheButtons();
    void connectWithoutPortSaysWhyAndStaysDisconnected();
    void portSwitchInTheDialogLogsAndReopens();
    void dialogRadioGroupChangesModeAtOnce();
    void networkEntriesShowTheirAddress();
    void dialogOkSavesAndBadAddressKeepsItOpen();
    // Supplies the rows (address text and expected message) that QFETCH reads in the slot of the
    // same name without the suffix; that slot runs once per row.
    void gpibAddressOutsideTheBusIsRefused_data();
    void gpibAddressOutsideTheBusIsRefused();
    void dialogOkWithUnwritableSettingsStaysOpen();
    void fullDiskKeepsTheOldSettingsAndSaysWhy();
    void unknownIoTypeEnablesAllInputs();
    void closeDownSavesSettings();
};

void TestStartup::firstStartFindsTheSourceOnCom2() {
    // With COM1 and COM2 registered, the start probes them in that order and opens COM2, where the
    // source answers; the expected log pins both the probe order and the port count in each line.
    Bench bench{1, 2};
    bench.start();
    QCOMPARE(bench.state.io.serialPort, QStringLiteral("2"));
    QCOMPARE(bench.state.io.gpibDeviceName, QStringLiteral("Device 1"));
    QVERIFY(bench.link.serialMode());
    QCOMPARE(logLines(bench.log), (QStringList{
                                      "> COM1: port found - Ports: 2",
                                      "> COM2: port found - Ports: 2",
                                      "> COM2: port opend",
                                  }));
    QVERIFY(bench.link.linkReady());
    QVERIFY(bench.link.sourcePort().isOpen());
    QVERIFY(bench.errors.messages.isEmpty());
    // Start values of the window.
    const PanelModel& m = bench.panel.model();
    QCOMPARE(m.text(C::Edit1), QStringLiteral("0.000"));
    QCOMPARE(m.text(C::Label15), QStringLiteral("---"));
    QVERIFY(m.visible(C::BitBtn7) && !m.visible(C::BitBtn8));
    QVERIFY(m.visible(C::BitBtn10) && !m.visible(C::BitBtn9));
    for (Control c : {C::Button5, C::Button6, C::Button7, C::Button8, C::BitBtn11, C::BitBtn16})
        QVERIFY(!m.visible(c));
    // Slot 31 of the poll table holds the identity query, which the start has to leave in place.
    QCOMPARE(bench.state.poll.pollTable[31], QByteArray("*idn?\n"));
}

void TestStartup::gpibSettingsOpenNoPortAndStartSinglePhase() {
    Bench bench{2};
    IoSettings s;
    s.ioType = IoSettings::GpibAddress;
    s.gpibAddress = 1;
    // The settings are written before start() because the start reads them to choose serial or
    // GPIB mode.
    bench.writeSettings(s);
    bench.start();
    // In GPIB mode the start still lists the registered port but opens none.
    QVERIFY(!bench.link.serialMode());
    QVERIFY(!bench.link.sourcePort().isOpen());
    QCOMPARE(logLines(bench.log), QStringList{"> COM2: port found - Ports: 1"});
    const PanelModel& m = bench.panel.model();
    // Pins the poll table bounds the start sets up for the single-phase source; the numbers are
    // checked as given, not derived here.
    QCOMPARE(bench.state.poll.measEnd, 9);
    QCOMPARE(bench.state.poll.readbackEnd, 43);
    QVERIFY(m.visible(C::Label1) && !m.visible(C::Label28));
    QVERIFY(!m.enabled(C::Edit24) && !m.enabled(C::Edit52));
    for (Control c : {C::Edit14, C::Edit23, C::Edit37, C::Edit47})
        QCOMPARE(m.text(c), QStringLiteral("0.000"));
}

void TestStartup::connectAndDisconnectSwapTheButtons() {
    Bench bench{2};
    bench.start();
    // Connect starts the poll, swaps Connect (BitBtn7) for Disconnect (BitBtn8), and locks the
    // inputs that must not change while polling.
    bench.panel.connectLink();
    const PanelModel& m = bench.panel.model();
    QVERIFY(bench.panel.pollRunning());
    QVERIFY(!m.visible(C::BitBtn7) && m.visible(C::BitBtn8));
    for (Control c : {C::Button1, C::Button4, C::Button18, C::Edit3})
        QVERIFY(!m.enabled(c));
    QCOMPARE(bench.state.poll.pollIndex, 30);

    // Disconnect reverses each of these steps and resets the identity texts to "---", but leaves
    // the port open, so a later Connect does not have to reopen it.
    bench.panel.disconnectLink();
    QVERIFY(!bench.panel.pollRunning());
    QVERIFY(m.visible(C::BitBtn7) && !m.visible(C::BitBtn8));
    for (Control c : {C::Button1, C::Button4, C::Button18, C::Edit3})
        QVERIFY(m.enabled(c));
    QCOMPARE(m.text(C::Label15), QStringLiteral("---"));
    QCOMPARE(bench.state.identity.options, QStringLiteral("---"));
    QCOMPARE(bench.state.connectionStatus, QStringLiteral("Disconnected"));
    // Disconnect keeps the source's port open.
    QVERIFY(bench.link.sourcePort().isOpen());
}

void TestStartup::connectWithoutPortSaysWhyAndStaysDisconnected() {
    Bench bench{1};
    IoSettings s;
    // The settings name COM3 while only COM1 is registered, so the start leaves the link unready.
    s.serialPort = QStringLiteral("3");
    bench.writeSettings(s);
    bench.start();
    QVERIFY(!bench.link.linkReady());
    // Connect tries the port: the open error comes out and nothing pretends to be connected.
    QVERIFY_THROWS_EXCEPTION(KtrError, bench.panel.connectLink());
    QVERIFY(!bench.panel.pollRunning());
    QVERIFY(bench.panel.model().visible(C::BitBtn7));
    QVERIFY(!bench.panel.model().visible(C::BitBtn8));
}

void TestStartup::portSwitchInTheDialogLogsAndReopens() {
    Bench bench{2, 12};
    bench.start();
    bench.panel.connectLink();
    IoConfigController io(bench.panel);
    // The entry text "COM12" is stored as the bare number "12"; the switch stops the poll and
    // shows Connect again before it closes COM2 and opens COM12, matching the last two log lines.
    io.selectPort(QStringLiteral("COM12"));
    QCOMPARE(bench.state.io.serialPort, QStringLiteral("12"));
    QVERIFY(!bench.panel.pollRunning());
    QVERIFY(bench.panel.model().visible(C::BitBtn7));
    QCOMPARE(bench.link.sourcePort().port(), 12);
    QVERIFY(bench.link.sourcePort().isOpen());
    const QStringList lines = logLines(bench.log);
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{"> COM2: port closed", "> COM12: port opened"}));

    // A port that cannot be opened: the error comes out, "port opened" is not written, and
    // SerialPort already holds the new number.
    QVERIFY_THROWS_EXCEPTION(KtrError, io.selectPort(QStringLiteral("COM7")));
    // The number is stored and the old port closed before the open is tried, so a failed open
    // leaves settings pointing at COM7 with no port open.
    QCOMPARE(bench.state.io.serialPort, QStringLiteral("7"));
    QCOMPARE(logLines(bench.log).last(), QStringLiteral("> COM12: port closed"));
}

void TestStartup::dialogRadioGroupChangesModeAtOnce() {
    Bench bench{2};
    bench.start();
    {
        IoConfigDialog dialog(bench.panel, bench.errors, bench.settingsPath());
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        auto* address = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"));
        QCOMPARE(combo->currentText(), QStringLiteral("COM2"));
        // Only COM2 is registered, so the port list has one entry and the port box is the only
        // enabled input in serial mode.
        QCOMPARE(combo->count(), 1);
        QVERIFY(combo->isEnabled() && !address->isEnabled() && !name->isEnabled());
        QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->currentText(),
                 QStringLiteral("19200"));
        auto buttons = dialog.findChildren<QRadioButton*>();
        QCOMPARE(buttons.size(), 3);
        buttons[2]->click(); // "GPIB Address"
        // A radio click applies the mode at once: the port box is disabled and the address field
        // enabled, before any Close or OK.
        QVERIFY(!combo->isEnabled() && address->isEnabled() && !name->isEnabled());
        QVERIFY(!buttons[0]->isChecked() && buttons[2]->isChecked());
        dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click(); // "Close"
    }
    QCOMPARE(bench.state.io.ioType, 2);
    QVERIFY(!bench.link.serialMode());
    // Close keeps the new mode in memory but writes no settings file; only OK saves.
    QVERIFY(!QFile::exists(bench.settingsPath()));
}

// The source on the network: the I/O dialog lists it and another network entry among the ports
// found, each with its address, the status bar names the address, and choosing an entry opens
// its number. The start connects to nothing but the source.
void TestStartup::networkEntriesShowTheirAddress() {
    Bench bench{2};
    sim::TcpBridge bridge(*bench.servers[0]);
    // The bridge registers the source in the private port map folder; the URL below is built from
    // the port the bridge reports after starting.
    QVERIFY(bridge.start(bench.home.portMapDir(), 0));
    const QString source = QStringLiteral("tcp://127.0.0.1:%1").arg(bridge.port());
    // A file named com5 in the map folder, holding an address line, adds a second network entry
    // that the start does not connect to, because the source is already found on COM2.
    QFile other(bench.home.portMapDir() + QStringLiteral("/com5"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("rfc2217://[::1]:2217\n");
    other.close();
    bench.start();
    QVERIFY(bench.link.sourcePort().isOpen());
    QVERIFY(bench.errors.messages.isEmpty());
    QVERIFY(bench.panel.linkText().contains(QStringLiteral("COM2 (") + source + QLatin1Char(')')));

    IoConfigDialog dialog(bench.panel, bench.errors, bench.settingsPath());
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("COM2 (") + source + QLatin1Char(')'));
    QCOMPARE(combo->itemText(1), QStringLiteral("COM5 (rfc2217://[::1]:2217)"));
    QCOMPARE(combo->currentText(), combo->itemText(0));
    QCOMPARE(IoConfigController::portNumberOf(combo->itemText(1)), QStringLiteral("5"));
    QCOMPARE(IoConfigController::portNumberOf(QStringLiteral("COM12")), QStringLiteral("12"));
}

void TestStartup::dialogOkSavesAndBadAddressKeepsItOpen() {
    Bench bench{2};
    bench.start();
    IoConfigDialog dialog(bench.panel, bench.errors, bench.settingsPath());
    dialog.show();
    dialog.findChildren<QRadioButton*>()[2]->click();
    auto* address = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    address->setText(QStringLiteral("abc"));
    // Enter checks the address at once: "abc" is reported and gpibAddress keeps its old value, 0.
    QTest::keyClick(address, Qt::Key_Return);
    QCOMPARE(bench.errors.messages, QStringList{"'abc' is not a valid integer value"});
    QCOMPARE(bench.state.io.gpibAddress, 0);

    // OK checks the same field again, so a second message appears, the dialog stays visible and no
    // file is written.
    dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->click(); // OK
    QCOMPARE(bench.errors.messages.size(), 2);
    QVERIFY(dialog.isVisible());
    QVERIFY(!QFile::exists(bench.settingsPath()));

    address->setText(QStringLiteral("7"));
    dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("Bench PSU"));
    // With a valid address OK accepts the dialog, applies GPIB mode (the serial port is closed),
    // hands the name to the link and saves all three values.
    dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!bench.link.sourcePort().isOpen());
    QCOMPARE(bench.link.deviceName(), QStringLiteral("Bench PSU"));
    IoSettings saved;
    IoSettingsFile::load(bench.settingsPath(), saved);
    QCOMPARE(saved.ioType, 2);
    QCOMPARE(saved.gpibAddress, 7);
    QCOMPARE(saved.gpibDeviceName, QStringLiteral("Bench PSU"));
}

void TestStartup::gpibAddressOutsideTheBusIsRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // empty: taken
    // The accepted range is 0 to 30 inclusive: rows "0" and "30" pass, while 31 and -1 are each
    // just outside it.
    const QString range = QStringLiteral("GPIB address %1 is outside the range 0 ... 30");
    QTest::newRow("0") << "0" << "";
    QTest::newRow("30") << "30" << "";
    QTest::newRow("31") << "31" << range.arg(31);
    QTest::newRow("-1") << "-1" << range.arg(-1);
    // The spaces around " 100 " are dropped before parsing, since the message quotes the bare 100.
    QTest::newRow("100") << " 100 " << range.arg(100);
}

void TestStartup::gpibAddressOutsideTheBusIsRefused() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    Bench bench{2};
    bench.start();
    IoConfigDialog dialog(bench.panel, bench.errors, bench.settingsPath());
    dialog.show();
    dialog.findChildren<QRadioButton*>()[2]->click(); // "GPIB Address"
    auto* address = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    address->setText(text);
    QTest::keyClick(address, Qt::Key_Return);
    dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->click(); // OK
    if (error.isEmpty()) {
        QCOMPARE(bench.errors.messages, QStringList());
        QVERIFY(!dialog.isVisible());
        // For the accepted rows the stored address equals the parsed text, here 0 or 30.
        QCOMPARE(bench.state.io.gpibAddress, text.toInt());
    } else {
        // Refused at Enter and at OK; the dialog stays open and nothing is saved.
        QCOMPARE(bench.errors.messages, QStringList({error, error}));
        QVERIFY(dialog.isVisible());
        QVERIFY(!QFile::exists(bench.settingsPath()));
        QCOMPARE(bench.state.io.gpibAddress, 0);
    }
}

void TestStartup::dialogOkWithUnwritableSettingsStaysOpen() {
    Bench bench{2};
    bench.start();
    // A folder where the settings file should be: it cannot be replaced.
    const QString path = bench.home.file(QStringLiteral("blocked"));
    // A folder made at the settings file's path means the file cannot be replaced, so saving
    // fails.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/KTRCON.cfg")));
    IoConfigDialog dialog(bench.panel, bench.errors, path + QStringLiteral("/KTRCON.cfg"));
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    // The failed save gives exactly one message and keeps the dialog open, so the user can choose
    // again.
    QCOMPARE(bench.errors.messages.size(), 1);
    QVERIFY(dialog.isVisible());
}

void TestStartup::unknownIoTypeEnablesAllInputs() {
    Bench bench{2};
    IoSettings s;
    // Type 7 matches none of the three radio buttons.
    s.ioType = 7;
    bench.writeSettings(s);
    bench.start();
    QVERIFY(!bench.link.serialMode());
    IoConfigDialog dialog(bench.panel, bench.errors, bench.settingsPath());
    // For such a type no button is checked and all three inputs stay enabled, so any mode can be
    // chosen from there.
    for (auto* b : dialog.findChildren<QRadioButton*>())
        QVERIFY(!b->isChecked());
    QVERIFY(dialog.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->isEnabled());
    QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->isEnabled());
    QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"))->isEnabled());
}

void TestStartup::closeDownSavesSettings() {
    Bench bench{2};
    bench.start();
    // The temporary controller switches the mode to GPIB; closeDown then saves the settings to the
    // given path and closes the port.
    IoConfigController(bench.panel).selectIoType(2);
    bench.panel.closeDown(bench.settingsPath());
    QVERIFY(!bench.link.sourcePort().isOpen());
    IoSettings saved;
    IoSettingsFile::load(bench.settingsPath(), saved);
    QCOMPARE(saved.ioType, 2);
}

namespace {

// A small file system of its own, filled to the last byte: a real "No space left on device".
// Mounting needs the right to mount (root or a user namespace); without it the test is skipped.
class FullDisk {
public:
    // mounted_ records whether the mount of a 64 KiB tmpfs on the folder succeeded; the test skips
    // when it did not.
    explicit FullDisk(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder);
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                           "size=64k") == 0;
    }
    ~FullDisk() {
        // MNT_DETACH unmounts lazily, so the folder is released even if a file on it is still
        // open.
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Takes the rest of the space; true once a write fails for want of it.
    bool fill() const {
        const QByteArray name = QFile::encodeName(folder_ + QStringLiteral("/filler"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        int error = 0;
        // Writes 4096-byte blocks until ENOSPC, then halves the block on each further ENOSPC to
        // fill the last partial page: 4096, 2048, ... 1, and 1/2 gives 0, which ends the loop.
        for (qsizetype size = block.size(); size > 0;) {
            if (::write(fd, block.constData(), size_t(size)) < 0) {
                error = errno;
                // Any error other than ENOSPC ends the loop and makes fill() return false.
                if (error != ENOSPC)
                    break;
                size /= 2; // the last page may still take a few bytes
            }
        }
        ::close(fd);
        // Holds the last error seen, so a successful smaller write after an ENOSPC still returns
        // true.
        return error == ENOSPC;
    }

private:
    QString folder_;
    bool mounted_ = false;
};

} // namespace

void TestStartup::fullDiskKeepsTheOldSettingsAndSaysWhy() {
    Bench bench{2};
    bench.start();
    FullDisk disk(bench.home.file(QStringLiteral("full")));
    if (!disk.mounted())
        QSKIP("no right to mount a file system here");
    const QString path = bench.home.file(QStringLiteral("full/KTRCON.cfg"));
    IoSettings old;
    old.serialPort = QStringLiteral("7");
    old.gpibDeviceName = QStringLiteral("Old name");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The old record is written in full before the disk is filled, so there is a whole file
        // for the failed save to leave untouched.
        QCOMPARE(f.write(IoSettingsFile::encode(old)), qint64(IoSettingsFile::kRecordSize));
    }
    // The expected bytes are encoded again from the same settings, so the comparisons below do not
    // depend on reading the file first.
    const QByteArray before = IoSettingsFile::encode(old);
    QVERIFY(disk.fill());

    // OK in the dialog: the error is shown, the dialog stays open, the old file stays whole.
    IoConfigDialog dialog(bench.panel, bench.errors, path);
    dialog.show();
    dialog.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("New name"));
    dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    QCOMPARE(bench.errors.messages.size(), 1);
    QVERIFY2(bench.errors.messages.first().contains(QStringLiteral("No space left on device")),
             qPrintable(bench.errors.messages.first()));
    QVERIFY(dialog.isVisible());
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    kept.close();

    // The save at close: the same.
    QVERIFY_THROWS_EXCEPTION(KtrError, bench.panel.closeDown(path));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    // The failed replace leaves no temporary file beside the settings file.
    QVERIFY(!QFile::exists(replaceFileTempPath(path)));
}

// Generates main(), which creates the application object and runs every test slot of TestStartup.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
