// The main window as the operator sees it: controls, captions, the mirror of the panel model, the
// link buttons, the logo, and the info windows.

#include "PanelFixture.h"

#include "panel/InfoWindows.h"
#include "panel/IoConfigDialog.h"
#include "panel/MainWindow.h"
#include "results/ResultsSettings.h"
#include "results/window/ResultsSettingsDialog.h"
#include "results/window/ResultsWindow.h"
#include "tool/LogView.h"
#include "tool/ToolWindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>

using namespace ktr;
using C = Control;

namespace {

// The panel with its window, the simulated source on COM2.
struct Fixture : PanelFixture {
    // Members are initialised after the PanelFixture base and in declaration order, so `source`
    // and `server` bind to front elements that already exist, and `window` is built on the panel
    // before `start()` runs in this body. The window is shown only after the link has started.
    Fixture() : PanelFixture{2} {
        start();
        window.show();
    }
    // Uses qobject_cast, so this gives null for a control that is not a QPushButton. Every caller
    // dereferences the result directly, so use it only for push-button controls.
    QPushButton* button(Control c) { return qobject_cast<QPushButton*>(window.control(c)); }
    ktr::sim::SourceModel& source = *sources.front();
    ktr::sim::PtyServer& server = *servers.front();
    // The settings path given here is the file that QUIT and Ctrl+Q write. The tests check that it
    // is absent before that and present afterwards.
    MainWindow window{panel, errors, settingsPath()};
};

} // namespace

// Every slot except the splash/about one builds its own Fixture, so each gets a fresh simulated
// source, panel and window. Nothing carries over from one test to the next.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void controlsCarryTheirNamesAndCaptions_data();
    void controlsCarryTheirNamesAndCaptions();
    void connectButtonSwapsAndDisconnectResets();
    void logoShowsTheToolWindowWithTheLog();
    void toolConsoleTalksToTheSource();
    void quitStopsThePollAndSavesTheSettings();
    void menuHasEveryItem();
    void deviceInfoShowsTheIdentity();
    void splashAndAboutShowTheVersion();
    void modelChangesReachTheWidgets();
    void oneOfEachPairAtStartAndFullSizeFields();
    void dialogTextsFitTheFont_data();
    void dialogTextsFitTheFont();
    void toolTipsGiveUnitsAndMeanings_data();
    void toolTipsGiveUnitsAndMeanings();
    void keyboardReachesTheButtons();
    void statusBarAndGreyedReadings();
    void resultsWindowAndSettingFromTheMenu();
};

// Captions are compared exactly, trailing spaces included: "IP-Auto ON " and "AUX ON  " must keep
// their padding. The first column is the widget's objectName, looked up under the central widget.
void TestMainWindow::controlsCarryTheirNamesAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("connect") << "BitBtn7" << "Connect";
    QTest::newRow("disconnect") << "BitBtn8" << "Disconnect";
    QTest::newRow("ip clear") << "Button16" << "IP-Clear";
    QTest::newRow("ip auto off") << "BitBtn10" << "IP-Auto OFF";
    QTest::newRow("ip auto on") << "BitBtn9" << "IP-Auto ON ";
    QTest::newRow("irms x10") << "Button5" << "Irms x10";
    QTest::newRow("irms x1") << "Button6" << "Irms x1";
    QTest::newRow("aux on") << "BitBtn3" << "AUX ON  ";
    QTest::newRow("aux off") << "BitBtn4" << "AUX OFF   ";
    QTest::newRow("phase on") << "BitBtn5" << "Phase ON";
    QTest::newRow("phase off") << "BitBtn6" << "Phase OFF";
    QTest::newRow("output on") << "BitBtn2" << "Output  ON";
    QTest::newRow("output off") << "BitBtn1" << "Output OFF";
    QTest::newRow("ot1 off") << "Button7" << "OT1 Off";
    QTest::newRow("ot1 on") << "Button8" << "OT1 ON";
    QTest::newRow("rcl") << "Button1" << "RCL State";
    QTest::newRow("sav") << "Button4" << "SAV State";
    QTest::newRow("rcl 0") << "Button18" << "RCL State 0";
    QTest::newRow("quit") << "Button20" << "QUIT";
    QTest::newRow("cc 1") << "BitBtn11" << "C.C.";
    QTest::newRow("ol 3") << "BitBtn16" << "O.L.";
    QTest::newRow("maker") << "Label2" << "Zelbor Electronic GmbH";
    QTest::newRow("measure") << "Label10" << "Measure:";
    QTest::newRow("setting") << "Label11" << "Setting:";
    QTest::newRow("phase 1") << "Label1" << "Phase 1:";
    QTest::newRow("phase 1,2,3") << "Label28" << "Phase 1,2,3:";
    QTest::newRow("angle") << "Label44" << QString::fromUtf8("\xC3\xB8:");
    QTest::newRow("pmax") << "StaticText3" << "PMax:";
    QTest::newRow("uac 1") << "Label29" << "UAC 1:";
    QTest::newRow("f 3") << "Label40" << "F 3:";
    QTest::newRow("angle 3") << "Label43" << QString::fromUtf8("\xC3\xB8 3:");
    QTest::newRow("state nr") << "Label16" << "State Nr.:";
}

// Every row also checks the window title. Buttons are compared through QAbstractButton::text; any
// other widget is read as a QLabel.
void TestMainWindow::controlsCarryTheirNamesAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    Fixture f;
    QCOMPARE(f.window.windowTitle(), QStringLiteral("KTR-Control"));
    QWidget* w = f.window.centralWidget()->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        QCOMPARE(b->text(), caption);
    else
        QCOMPARE(qobject_cast<QLabel*>(w)->text(), caption);
}

// Connect and Disconnect share one place. At start only Connect is visible, and a click swaps
// them. While polling, Button1 and Edit3 are disabled. After Disconnect, Button18 is enabled again
// and Label15 falls back to "---" at once, with no wait.
void TestMainWindow::connectButtonSwapsAndDisconnectResets() {
    Fixture f;
    QVERIFY(f.button(C::BitBtn7)->isVisible());
    QVERIFY(!f.button(C::BitBtn8)->isVisible());
    f.button(C::BitBtn7)->click();
    QVERIFY(f.panel.pollRunning());
    QVERIFY(!f.button(C::BitBtn7)->isVisible());
    QVERIFY(f.button(C::BitBtn8)->isVisible());
    QVERIFY(!f.button(C::Button1)->isEnabled());
    QVERIFY(!f.window.control(C::Edit3)->isEnabled());
    // The poll reads the identity from the simulated source.
    QTRY_COMPARE_WITH_TIMEOUT(qobject_cast<QLabel*>(f.window.control(C::Label15))->text(),
                              QString::fromLatin1(f.source.config().model), 5000);
    // Clicking Disconnect must stop the poll synchronously: the next line checks pollRunning
    // without waiting.
    f.button(C::BitBtn8)->click();
    QVERIFY(!f.panel.pollRunning());
    QVERIFY(f.button(C::BitBtn7)->isVisible());
    QVERIFY(f.button(C::Button18)->isEnabled());
    QCOMPARE(qobject_cast<QLabel*>(f.window.control(C::Label15))->text(), QStringLiteral("---"));
    QVERIFY(f.errors.messages.isEmpty());
}

// Clicking the Image1 label opens the Tool window. Its Memo1 log already holds the lines written
// while the fixture found and opened COM2. The main window stays enabled, which is how the test
// shows the Tool window is not modal.
void TestMainWindow::logoShowsTheToolWindowWithTheLog() {
    Fixture f;
    ToolWindow* tool = f.window.toolWindow();
    QVERIFY(tool && !tool->isVisible());
    QTest::mouseClick(f.window.findChild<QLabel*>(QStringLiteral("Image1")), Qt::LeftButton);
    QVERIFY(tool->isVisible());
    QCOMPARE(tool->windowTitle(), QStringLiteral("Tool"));
    const QString text = tool->findChild<LogView*>(QStringLiteral("Memo1"))->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("> COM2: port found - Ports: 1")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("> COM2: port opend")));
    QVERIFY(f.window.isEnabled()); // not modal
}

// Clicking Send without typing anything sends "*idn?". The log must hold the command as its own
// line, with the reply line starting with "manufacturer,model" directly after it. The source
// records the command without its line end.
void TestMainWindow::toolConsoleTalksToTheSource() {
    Fixture f;
    f.window.showToolWindow();
    ToolWindow* tool = f.window.toolWindow();
    auto* memo = tool->findChild<LogView*>(QStringLiteral("Memo1"));
    auto* send = tool->findChild<QPushButton*>(QStringLiteral("Button2"));
    QCOMPARE(send->text(), QStringLiteral("Send Comand"));
    send->click();
    const QString identity = QStringLiteral("> ") + QString::fromLatin1(
                                 f.source.config().manufacturer + ',' + f.source.config().model);
    QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().contains(identity), 5000);
    QStringList lines = memo->toPlainText().split('\n');
    const int command = lines.indexOf(QStringLiteral("*idn?"));
    QVERIFY(command >= 0);
    QVERIFY(lines.value(command + 1).startsWith(identity));
    QCOMPARE(f.source.received().back().text, QByteArray("*idn?"));

    // A source that answers with blanks and line ends adds nothing to the log.
    const int count = memo->lineCount();
    // Blank and CR/LF-only input must not add a line. The 100 ms wait gives the reply path time to
    // act before the count is compared.
    f.server.writeRaw("  \r\n\r\n");
    QTest::qWait(100);
    QCOMPARE(memo->lineCount(), count);

    // Over GPIB the source's serial port is closed: the command is only logged.
    f.link.sourcePort().close();
    const auto sent = f.source.received().size();
    send->click();
    QCOMPARE(memo->toPlainText().split('\n').last(), QStringLiteral("*idn?"));
    QTest::qWait(100);
    QCOMPARE(f.source.received().size(), sent);
}

// The settings file must not exist before QUIT. QUIT stops the poll, hides the window, closes the
// source port and writes the file. The check expects exactly 40 bytes, so any change to the saved
// layout shows up here.
void TestMainWindow::quitStopsThePollAndSavesTheSettings() {
    Fixture f;
    f.button(C::BitBtn7)->click();
    QVERIFY(f.panel.pollRunning());
    QVERIFY(!QFile::exists(f.settingsPath()));
    f.button(C::Button20)->click();
    QVERIFY(!f.panel.pollRunning());
    QVERIFY(!f.window.isVisible());
    QVERIFY(!f.link.sourcePort().isOpen());
    QCOMPARE(QFileInfo(f.settingsPath()).size(), 40);
    QVERIFY(f.errors.messages.isEmpty());
}

// Each entry is built as "menu/item/objectName", skipping separators. The whole string must
// contain exactly two '&', one per caption. After the '&' are removed, the list is compared in
// menu order.
void TestMainWindow::menuHasEveryItem() {
    Fixture f;
    QStringList items;
    // Every action in the menu bar is treated as a menu. menu() is dereferenced without a check.
    for (QAction* menu : f.window.menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (!a->isSeparator())
                items << menu->text() + '/' + a->text() + '/' + a->objectName();
    // Every menu and item has a mnemonic; the captions are the same without it.
    for (const QString& item : std::as_const(items))
        QCOMPARE(item.count(QLatin1Char('&')), 2);
    items.replaceInStrings(QStringLiteral("&"), QString());
    QCOMPARE(items, (QStringList{"Test/Start/Start1", "Test/Results\u2026/Results1",
                                 "Sequenz/Table/able1", "Setup/I/O Config/IO1",
                                 "Setup/Results database\u2026/ResultsDb1", "Info/Device/Device1",
                                 "Info/About/About1", "Info/Trend/Trend1",
                                 "Info/Log readings\u2026/LogReadings1"}));
}

// The lambda builds a new DeviceInfoWindow on each call and reads Label6 to Label10. Before any
// Connect all five are empty. After Connect followed by Disconnect all five read "---".
void TestMainWindow::deviceInfoShowsTheIdentity() {
    Fixture f;
    const auto values = [&] {
        DeviceInfoWindow info(f.state.identity);
        QStringList texts;
        for (int i = 6; i <= 10; ++i)
            texts << info.findChild<QLabel*>(QStringLiteral("Label%1").arg(i))->text();
        return texts;
    };
    QCOMPARE(values(), QStringList(5, QString()));
    f.panel.connectLink();
    f.panel.disconnectLink();
    QCOMPARE(values(), QStringList(5, QStringLiteral("---")));

    // Values that change while the window is open appear at its next repaint.
    DeviceInfoWindow open(f.state.identity);
    // The model is changed in the shared identity after the window is shown. QTRY_COMPARE polls
    // because the label only takes the new value when the window repaints.
    open.show();
    f.state.identity.model = QStringLiteral("KTR-0400-PS");
    QTRY_COMPARE(open.findChild<QLabel*>(QStringLiteral("Label7"))->text(),
                 QStringLiteral("KTR-0400-PS"));
    QCOMPARE(open.windowTitle(), QStringLiteral("Device Info"));
}

// The splash is created with new and held in a QPointer, then deleted by hand at the end of its
// part of the test. Its Timer1 must run at 3000 ms, and it must have no buttons.
void TestMainWindow::splashAndAboutShowTheVersion() {
    QPointer<SplashWindow> splash = new SplashWindow;
    splash->show();
    QCOMPARE(splash->windowTitle(), QStringLiteral("Info"));
    QVERIFY(splash->findChild<QLabel*>(QStringLiteral("Label3"))->text() ==
            QStringLiteral("Version 2.056-2"));
    QCOMPARE(splash->findChild<QTimer*>(QStringLiteral("Timer1"))->interval(), 3000);
    QVERIFY(splash->findChildren<QPushButton*>().isEmpty());
    // tick() is called directly instead of waiting for Timer1. Since the main window has not been
    // shown, the splash must stay visible.
    splash->tick(); // the main window has not been shown: it stays
    QVERIFY(splash->isVisible());
    delete splash.data();

    AboutBox about;
    QCOMPARE(about.windowTitle(), QStringLiteral("Info"));
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("Label3"))->text(),
             QStringLiteral("Version 2.056-2"));
    QVERIFY(about.findChild<QPushButton*>(QStringLiteral("Button1")));
}

// Text flows both ways. Model setText reaches the widget, typing reaches the model, and a later
// model write overwrites what was typed. Enter on Edit14 queues the setpoint as
// "SOUR:VOLTAC,<text>\n" and marks it pending.
void TestMainWindow::modelChangesReachTheWidgets() {
    Fixture f;
    PanelModel& m = f.panel.model();
    auto* edit14 = qobject_cast<QLineEdit*>(f.window.control(C::Edit14));
    m.setText(C::Edit14, QStringLiteral("230.0000"));
    QCOMPARE(edit14->text(), QStringLiteral("230.0000"));
    // The operator's typing reaches the model; a later read-back of the old value replaces it.
    edit14->clear();
    QTest::keyClicks(edit14, QStringLiteral("999"));
    QCOMPARE(m.text(C::Edit14), QStringLiteral("999"));
    m.setText(C::Edit14, QStringLiteral("230.0000"));
    QCOMPARE(edit14->text(), QStringLiteral("230.0000"));
    // Enter queues the setpoint.
    edit14->setText(QStringLiteral("230.5"));
    QTest::keyClick(edit14, Qt::Key_Return);
    QCOMPARE(f.state.poll.userCommand, QByteArray("SOUR:VOLTAC,230.5\n"));
    QVERIFY(f.state.poll.userCommandPending);
    // A typo is refused where the operator sees it, and stays in the field for correction.
    f.state.poll.userCommandPending = false;
    const qsizetype shown = f.errors.messages.size();
    edit14->setText(QStringLiteral("230,5"));
    QTest::keyClick(edit14, Qt::Key_Return);
    QVERIFY(!f.state.poll.userCommandPending);
    QCOMPARE(f.errors.messages.size(), shown + 1);
    QVERIFY2(f.errors.messages.last().contains(QStringLiteral("\".\" as the decimal point")),
             qPrintable(f.errors.messages.last()));
    QCOMPARE(edit14->text(), QStringLiteral("230,5"));
    // Layout: single-phase greys out phases 2 and 3.
    QVERIFY(!f.window.control(C::Edit24)->isEnabled());
    m.setVisible(C::BitBtn14, true);
    QVERIFY(f.window.control(C::BitBtn14)->isVisible());
}

// Each pair, Connect/Disconnect and the on/off switches, must have exactly one member visible in
// both the widget and the model. The off halves BitBtn1, BitBtn4 and BitBtn6 are the ones shown
// before any read-back.
void TestMainWindow::oneOfEachPairAtStartAndFullSizeFields() {
    Fixture f;
    const std::pair<Control, Control> pairs[] = {
        {C::BitBtn7, C::BitBtn8}, {C::BitBtn10, C::BitBtn9}, {C::BitBtn3, C::BitBtn4},
        {C::BitBtn5, C::BitBtn6}, {C::BitBtn2, C::BitBtn1},
    };
    for (const auto& [a, b] : pairs) {
        QVERIFY2(f.button(a)->isVisible() != f.button(b)->isVisible(), controlName(a));
        QVERIFY(f.panel.model().visible(a) != f.panel.model().visible(b));
    }
    // Before the first read-back the switches show "off".
    for (Control off : {C::BitBtn1, C::BitBtn4, C::BitBtn6})
        QVERIFY2(f.button(off)->isVisible(), controlName(off));
    // Per-phase settings in the same font as every other setting field.
    const QFont common = f.window.control(C::Edit14)->font();
    // The reference font is Edit14's, at 24 pixels. The per-phase fields Edit38, Edit45 and Edit52
    // must compare equal to it as whole QFonts, not just in size.
    QCOMPARE(common.pixelSize(), 24);
    for (Control c : {C::Edit38, C::Edit45, C::Edit52})
        QCOMPARE(f.window.control(c)->font(), common);
}

namespace {

// The texts in `top` that do not fit their widget in its font.
QStringList clippedTexts(QWidget* top) {
    // Collects the texts of everything under `top` that would be cut off. An empty result means
    // every text fits.
    QStringList clipped;
    // Hidden and empty labels are skipped. A label fails if its text is wider or its font taller
    // than the contents rect, measured as a single run of text.
    for (QLabel* label : top->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QFontMetrics fm(label->font());
        if (fm.horizontalAdvance(label->text()) > label->contentsRect().width() ||
            fm.height() > label->contentsRect().height())
            clipped << label->text();
    }
    // A visible button fails when its width is below its own minimumSizeHint width.
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->width() < button->minimumSizeHint().width())
            clipped << button->text();
    }
    // Group box titles are compared against the box's full width, with no visibility check.
    for (QGroupBox* box : top->findChildren<QGroupBox*>()) {
        if (QFontMetrics(box->font()).horizontalAdvance(box->title()) > box->width())
            clipped << box->title();
    }
    return clipped;
}

} // namespace

// Gives ten rows, each of the five windows at 9 and 13 points, named for example "About, 13 pt".
void TestMainWindow::dialogTextsFitTheFont_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("pointSize");
    for (int points : {9, 13}) {
        for (const char* w : {"I/O Configuration", "About", "Splash", "Device Info", "Main"})
            QTest::addRow("%s, %d pt", w, points) << QString::fromLatin1(w) << points;
    }
}

// The application font is changed before the Fixture exists, so every window in this row is built
// with the larger font.
void TestMainWindow::dialogTextsFitTheFont() {
    QFETCH(QString, window);
    QFETCH(int, pointSize);
    // The desktop's font, larger than the sizes of the layout were drawn for.
    const QFont before = QApplication::font();
    QFont desktop = before;
    desktop.setPointSize(pointSize);
    QApplication::setFont(desktop);
    // The guard restores the font on every exit, including a failed QCOMPARE returning early.
    // Without it, later rows and tests would run at this size.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });

    Fixture f;
    // Long identity strings, so the Device Info labels and any other identity texts are measured
    // at their widest.
    f.state.identity.manufacturer = QStringLiteral("Zelbor Electronic GmbH");
    f.state.identity.model = QStringLiteral("KTR-4600-PS-3P");
    std::unique_ptr<QWidget> shown;
    if (window == QLatin1String("I/O Configuration"))
        shown = std::make_unique<IoConfigDialog>(f.panel, f.errors, f.settingsPath());
    else if (window == QLatin1String("About"))
        shown = std::make_unique<AboutBox>();
    else if (window == QLatin1String("Splash"))
        shown = std::make_unique<SplashWindow>();
    else if (window == QLatin1String("Device Info"))
        shown = std::make_unique<DeviceInfoWindow>(f.state.identity);
    // The "Main" row matches none of the branches, so `shown` stays empty and the main window
    // itself is measured, shown centred first.
    QWidget* top = shown ? shown.get() : &f.window;
    if (!shown)
        f.window.showCentred();
    top->show();
    // Waits until the window is exposed, so widget geometry is final before clippedTexts measures
    // it.
    QVERIFY(QTest::qWaitForWindowExposed(top));
    QCOMPARE(clippedTexts(top), QStringList());
}

// Each row gives a substring the tooltip must contain, not the whole tooltip.
void TestMainWindow::toolTipsGiveUnitsAndMeanings_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("part");
    QTest::newRow("U 1") << "Edit1" << "Voltage of phase 1, measured (V)";
    QTest::newRow("I 2") << "Edit25" << "(A)";
    QTest::newRow("active power") << "Edit5" << "Active power of phase 1, measured (W)";
    QTest::newRow("apparent power") << "Edit34" << "Apparent power of phase 3, measured (VA)";
    QTest::newRow("power factor") << "Edit8" << "Power factor of phase 1";
    QTest::newRow("P: active") << "Label5" << "Active power (W)";
    QTest::newRow("P: apparent") << "Label6" << "Apparent power (VA)";
    QTest::newRow("AC") << "Edit14" << "AC voltage setting (V)";
    QTest::newRow("frequency") << "Edit17" << "(Hz)";
    QTest::newRow("angle") << "Edit22" << QString::fromUtf8("(\u00B0)");
    QTest::newRow("limit time") << "Edit23" << "Current limit time setting (s)";
    QTest::newRow("power limit") << "Edit16" << "(W)";
    QTest::newRow("angle 3") << "Edit52" << QString::fromUtf8("Phase angle of phase 3 setting (\u00B0)");
    // Shown, not typed into: the source takes no per-phase frequency.
    QTest::newRow("frequency 2") << "Edit48" << "as the source reports it";
    QTest::newRow("C.C. 2") << "BitBtn12" << "phase 2 is in constant-current operation";
    QTest::newRow("O.L. 3") << "BitBtn16" << "phase 3 is overloaded";
    QTest::newRow("output off") << "BitBtn1" << "The output is off. Click to switch it on.";
    QTest::newRow("aux on") << "BitBtn3" << "The auxiliary output is on.";
    QTest::newRow("ip auto on") << "BitBtn9" << "peak current is on";
    QTest::newRow("quit") << "Button20" << "Ctrl+Q";
}

// Beyond the tooltip, a QLineEdit must be read-only exactly when its row expects "as the source
// reports it". Every other edit listed here must accept typing.
void TestMainWindow::toolTipsGiveUnitsAndMeanings() {
    QFETCH(QString, name);
    QFETCH(QString, part);
    Fixture f;
    QWidget* w = f.window.centralWidget()->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QVERIFY2(w->toolTip().contains(part), qPrintable(w->toolTip()));
    // A setting field takes typing exactly when Enter there sends it.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        QCOMPARE(edit->isReadOnly(), part.contains(QStringLiteral("as the source reports it")));
}

// The window is made active first, so key events go to the focused button.
void TestMainWindow::keyboardReachesTheButtons() {
    Fixture f;
    QApplication::setActiveWindow(&f.window);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));

    // Return on a focused button does nothing: no connect, no disconnect.
    f.button(C::BitBtn7)->setFocus();
    // Keys go to whatever widget has focus now. The focus widget is read again for each key
    // because a swap moves it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QVERIFY(!f.panel.pollRunning());
    // Space on the focused "Connect" connects; the focus moves to "Disconnect" in its place.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(f.panel.pollRunning());
    QCOMPARE(QApplication::focusWidget(), f.button(C::BitBtn8));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(f.panel.pollRunning());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!f.panel.pollRunning());
    QCOMPARE(QApplication::focusWidget(), f.button(C::BitBtn7));

    // A pair swapped by a read-back keeps the focus too.
    f.button(C::BitBtn1)->setFocus();
    // showOneOf(BitBtn2, BitBtn1) shows BitBtn2 and hides the focused BitBtn1. Focus must follow
    // to BitBtn2.
    f.panel.model().showOneOf(C::BitBtn2, C::BitBtn1);
    QCOMPARE(QApplication::focusWidget(), f.button(C::BitBtn2));

    // Ctrl+T shows the Tool window; Ctrl+Q is QUIT.
    QTest::keySequence(&f.window, QKeySequence(Qt::CTRL | Qt::Key_T));
    QVERIFY(f.window.toolWindow()->isVisible());
    // After the Tool window appears, the main window is activated again, so Ctrl+Q is delivered
    // while it is the active window. Quitting that way must also write the settings file.
    QApplication::setActiveWindow(&f.window);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keySequence(&f.window, QKeySequence(Qt::CTRL | Qt::Key_Q));
    QVERIFY(!f.window.isVisible());
    QVERIFY(QFile::exists(f.settingsPath()));
}

// The lambda returns a placeholder naming the missing part when a status label is absent. A
// failing QCOMPARE then shows which name was missing instead of dereferencing null.
void TestMainWindow::statusBarAndGreyedReadings() {
    Fixture f;
    const auto status = [&](const char* name) {
        const auto* part = f.window.statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
        return part ? part->text() : QStringLiteral("(no %1 in the status bar)").arg(name);
    };
    // The link part shows the port name followed by the device path of the opened source port in
    // parentheses.
    QCOMPARE(status("StatusLink"),
             QStringLiteral("COM2 (") + f.link.sourcePort().devicePath() + QLatin1Char(')'));
    QCOMPARE(status("StatusState"), QStringLiteral("Not connected"));
    QCOMPARE(status("StatusReply"), QStringLiteral("No reply yet"));
    // Edit1 is disabled in the window while disconnected. After Connect it is enabled, but Edit24
    // stays disabled because of the single-phase layout.
    QVERIFY(!f.window.control(C::Edit1)->isEnabled()); // greyed: nothing refreshes it

    f.button(C::BitBtn7)->click();
    QCOMPARE(status("StatusState"), QStringLiteral("Connected, polling"));
    QVERIFY(f.window.control(C::Edit1)->isEnabled());
    QVERIFY(!f.window.control(C::Edit24)->isEnabled()); // single-phase layout still rules
    QTRY_VERIFY_WITH_TIMEOUT(status("StatusReply").startsWith(QStringLiteral("Last reply ")),
                             5000);

    f.button(C::BitBtn8)->click();
    QVERIFY(!f.window.control(C::Edit1)->isEnabled());
    // After Disconnect the model still marks Edit1 enabled. The greying is applied by the window
    // only.
    QVERIFY(f.panel.model().enabled(C::Edit1));
    // A setpoint typed while disconnected waits for the next Connect, and says so.
    auto* edit14 = qobject_cast<QLineEdit*>(f.window.control(C::Edit14));
    edit14->setText(QStringLiteral("230.5"));
    QTest::keyClick(edit14, Qt::Key_Return);
    // The queued-command text appears after the Enter is handled, so it is polled for instead of
    // read at once.
    QTRY_COMPARE(status("StatusQueued"),
                 QStringLiteral("Sent at the next Connect: SOUR:VOLTAC,230.5"));

    // Another link chosen in the I/O dialog shows at once.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<IoConfigDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChildren<QRadioButton*>()[2]->click(); // "GPIB Address"
        dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("7"));
        dialog->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    });
    f.window.openIoConfig();
    QCOMPARE(status("StatusLink"), QStringLiteral("GPIB address 7"));
}

// "Test" → "Results…" opens the results window (once); "Setup" → "Results database…" saves the
// setting and records into the new database at once, without a restart.
void TestMainWindow::resultsWindowAndSettingFromTheMenu() {
    Fixture f;
    const auto action = [&](const char* name) {
        return f.window.findChild<QAction*>(QString::fromLatin1(name));
    };
    // The first trigger creates one ResultsWindow as a child of the main window. A second trigger
    // must not add another.
    action("Results1")->trigger();
    QTRY_COMPARE(f.window.findChildren<ResultsWindow*>().size(), 1);
    ResultsWindow* results = f.window.findChildren<ResultsWindow*>().front();
    QVERIFY(results->isVisible());
    action("Results1")->trigger(); // the same window again
    QCOMPARE(f.window.findChildren<ResultsWindow*>().size(), 1);

    // The new database path lies under the working directory. Its folder is created, but the file
    // must not exist yet, so its later appearance shows the recorder made it.
    const QString moved = QDir::currentPath() + QStringLiteral("/line3/results.sqlite");
    QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
    QVERIFY(!QFile::exists(moved));
    // The timer runs with the main window as its context once the modal settings dialog is open,
    // then fills in and accepts the dialog. load() reads the saved setting back right after the
    // trigger returns.
    QTimer::singleShot(0, &f.window, [&] {
        auto* dialog = qobject_cast<ResultsSettingsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>("ResultsDatabase")->setText(moved);
        dialog->accept();
    });
    action("ResultsDb1")->trigger();
    QCOMPARE(ResultsSettings::load().database, moved);
    // The new recorder has opened (and so made) the new database.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(moved), 20000);
    // The window of the old database is gone.
    QTRY_COMPARE(f.window.findChildren<ResultsWindow*>().size(), 0);
    QVERIFY(f.errors.messages.isEmpty());
}

// QTEST_MAIN supplies main() with an application object for the widgets. The .moc include is
// needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
