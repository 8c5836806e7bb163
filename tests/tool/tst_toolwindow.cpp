/*
 * Tests the Tool window on a live InstrumentLink whose source serial line is a pseudo-terminal
 * played by PtyPeer, covering its initial layout, sending typed commands, the log view, command
 * history, the GPIB error list and the timed configuration transfer. Each test builds its own
 * Bench, which routes every received line into the CommLog the window shows, so a test can check
 * the log and the memo text side by side. Serial tests call openSerial before sending; otherwise
 * the link reports the command as not sent. The transfer is stepped by calling Timer1Timer
 * directly rather than waiting for the timer.
 */
#include "PtyPeer.h"
#include "support/TestHome.h"

#include "link/CommLog.h"
#include "link/GpibLibrary.h"
#include "link/InstrumentLink.h"
#include "link/IoSettings.h"
#include "link/PortMap.h"
#include "tool/LogView.h"
#include "tool/ToolWindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using ktr::CommLog;
using ktr::ToolWindow;

namespace {

// The same number goes to the settings and to PtyPeer, so the link's source port and the test's
// pseudo-terminal agree.
constexpr int kSourcePort = 5;

// The Tool window on a real link: the source's serial line is a pseudo-terminal whose far end
// the test plays, and the GPIB library is missing, so every GPIB call fails and is reported.
struct Bench {
    // maxLines bounds the log; logStaysWithinItsBound passes 5. The body runs after every member
    // is built, so setupPorts sees serialPort already set to the source's number.
    explicit Bench(int maxLines = CommLog::kDefaultMaxLines) : log(maxLines) {
        settings.serialPort = QString::number(kSourcePort);
        link.setupPorts();
        // What the main window does: every received line goes to the log.
        QObject::connect(&link, &ktr::InstrumentLink::lineReceived, &log,
                         [this](int, const QByteArray& line) { log.logLine(line); });
    }
    // Kept apart from the constructor so tests of a closed port can leave the line shut.
    void openSerial() { link.sourcePort().open(); }

    // Looks a control up by object name and stops the whole run with qFatal if it is absent, so
    // callers can use the pointer without a null check and a renamed control fails loudly.
    template <typename T> T* control(const char* name) {
        T* widget = window.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    // Copies the log's lines into a QStringList so QCOMPARE can compare and print them.
    QStringList logLines() const { return {log.lines().begin(), log.lines().end()}; }
    QString memoText() { return control<ktr::LogView>("Memo1")->toPlainText(); }
    // Item texts in list order, for comparison with log.errors().
    QStringList errBoxLines() {
        auto* box = control<QListWidget>("ErrBox");
        QStringList lines;
        for (int i = 0; i < box->count(); ++i)
            lines << box->item(i)->text();
        return lines;
    }
    // A left click at the control's centre; it takes any QWidget, so it serves buttons, radio
    // buttons and the error toggle alike.
    void click(const char* name) { QTest::mouseClick(control<QWidget>(name), Qt::LeftButton); }

    // Members are built in declaration order: home exists before map and peer use its directories,
    // link receives settings, log, gpib and map already built, and window comes last; destruction
    // runs in reverse, so the window goes before the link it shows.
    TestHome home;
    ktr::IoSettings settings;
    CommLog log;
    // gpibErrorsAppearInErrBox relies on this library failing to load to produce GPIB errors.
    ktr::GpibLibrary gpib{QStringList{QStringLiteral("libmissing.so")}};
    ktr::PortMap map{home.portMapDir(), home.devDir()};
    PtyPeer peer{home.portMapDir(), kSourcePort};
    ktr::InstrumentLink link{settings, log, gpib, map};
    ToolWindow window{log, link};
};

} // namespace

class TestToolWindow : public QObject {
    Q_OBJECT
private slots:
    void startsHiddenWithItsControls();
    void sendCommandOverSerialAndReply();
    void enterSendsTheTextAsTyped_data();
    void enterSendsTheTextAsTyped();
    void closedPortLogsAndSaysNotSent();
    void hideAndShowKeepTheLines();
    void logStaysWithinItsBound();
    void selectedLinesCopy();
    void historyStepsLikeAShell_data();
    void historyStepsLikeAShell();
    void gpibErrorsAppearInErrBox();
    void factoryTransferFromThePanel();
};

void TestToolWindow::startsHiddenWithItsControls() {
    Bench b;
    ToolWindow& w = b.window;
    QVERIFY(!w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Tool"));
    QCOMPARE(w.size(), QSize(511, 651));
    QVERIFY(w.windowFlags().testFlag(Qt::Tool));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    QVERIFY(b.control<ktr::LogView>("Memo1"));
    QCOMPARE(b.control<QLineEdit>("Edit3")->text(), QStringLiteral("*idn?"));
    QCOMPARE(b.control<QPushButton>("Button1")->text(), QStringLiteral("Close"));
    QCOMPARE(b.control<QPushButton>("Button2")->text(), QStringLiteral("Send Comand"));
    QCOMPARE(b.control<QPushButton>("Button3")->text(), QStringLiteral("Send Config"));

    auto* combo = b.control<QComboBox>("ComboBox1");
    QVERIFY(combo->isEditable());
    QStringList models;
    for (int i = 0; i < combo->count(); ++i)
        models << combo->itemText(i);
    QCOMPARE(models, QStringList({"KTR-0400-PS", "KTR-0800-PS", "KTR-1600-PS", "KTR-2200-PS",
                                  "KTR-3000-PS", "KTR-4600-PS"}));
    QCOMPARE(combo->currentText(), QStringLiteral("KTR-0400-PS"));

    // For each group, the radio buttons' texts are compared in findChildren order, and the first
    // must start out checked.
    const struct {
        const char* name;
        const char* title;
        QStringList items;
    } groups[] = {{"RadioGroup1", "Voltage", {"Standard", "HV / 500 Vrms", "XHV / 700 Vrms"}},
                  {"RadioGroup2", "Frequency", {"Standard", "F1 / 1000 Hz", "F2 / 2000 Hz"}}};
    for (const auto& g : groups) {
        auto* box = b.control<QGroupBox>(g.name);
        QCOMPARE(box->title(), QLatin1String(g.title));
        const auto radios = box->findChildren<QRadioButton*>();
        QStringList texts;
        for (auto* r : radios)
            texts << r->text();
        QCOMPARE(texts, g.items);
        QVERIFY(radios.first()->isChecked());
    }

    // The timer exists from the start but stays idle until Button3 is pressed.
    auto* timer = b.control<QTimer>("Timer1");
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 1200);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
}

void TestToolWindow::sendCommandOverSerialAndReply() {
    Bench b;
    b.openSerial();
    b.click("Button2");
    // QTRY_COMPARE runs the event loop until the bytes arrive; Button2 sends Edit3's default text
    // with one line feed, and the log keeps the command without it.
    QTRY_COMPARE(b.peer.received(), QByteArray("*idn?\n"));
    QCOMPARE(b.logLines(), QStringList{"*idn?"});

    // Replies end in CR LF; the log shows them with a "> " prefix and the line end removed.
    b.peer.write("KTR,KTR-1600-PS,A1234,V2.00\r\n");
    QTRY_COMPARE(b.logLines().size(), 2);
    // A reply of blanks and line ends adds nothing; the line after it shows that it was read.
    b.peer.write(" \t \r\n\r\n");
    b.peer.write("1\r\n");
    QTRY_COMPARE(b.logLines().size(), 3);
    const QStringList expected{"*idn?", "> KTR,KTR-1600-PS,A1234,V2.00", "> 1"};
    QCOMPARE(b.logLines(), expected);
    // The memo holds the log lines joined by line feeds, with none after the last.
    QCOMPARE(b.memoText(), expected.join(QLatin1Char('\n')));
}

// Each row's text must reach the port byte for byte with one line feed added; an empty field sends
// the line feed alone.
void TestToolWindow::enterSendsTheTextAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("query") << "meas:volt?";
    QTest::newRow("case and blanks kept") << " SOUR:VoltAC,230.5 ";
    QTest::newRow("empty: a lone line feed") << "";
}

void TestToolWindow::enterSendsTheTextAsTyped() {
    QFETCH(QString, typed);
    Bench b;
    b.openSerial();
    auto* edit = b.control<QLineEdit>("Edit3");
    // Clearing removes the default command so the key clicks make up the whole text.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(b.peer.received(), typed.toLatin1() + '\n');
    QCOMPARE(b.logLines(), QStringList{typed});

    // The memo keeps an empty command as a line of its own.
    b.click("Button2");
    // Button2 sends whatever is still in the field, so the field must keep the typed text after
    // Enter; the port then holds the same line twice.
    QTRY_COMPARE(b.peer.received(), (typed.toLatin1() + '\n').repeated(2));
    // With an empty command the memo is a single line feed, two empty lines.
    QCOMPARE(b.memoText(), typed + QLatin1Char('\n') + typed);
}

void TestToolWindow::closedPortLogsAndSaysNotSent() {
    Bench b;
    QStringList errors;
    // The report callback collects messages in a list instead of showing them.
    b.window.setErrorReport([&](const QString& message) { errors << message; });
    b.link.setSerialMode(false); // a GPIB link: the serial port stays closed
    b.click("Button2");
    QCOMPARE(b.logLines(), QStringList{"*idn?"});
    QCOMPARE(b.memoText(), QStringLiteral("*idn?"));
    QCOMPARE(errors, QStringList{"Command not sent: the serial port to the source is not open"});
    // Runs pending events once so any write that had been queued would reach the peer before the
    // check.
    QTest::qWait(0);
    QCOMPARE(b.peer.received(), QByteArray());
}

void TestToolWindow::hideAndShowKeepTheLines() {
    Bench b;
    QWidget anchor;
    anchor.setGeometry(20, 40, 150, 100);
    anchor.show();
    b.log.appendRaw(QStringLiteral("first"));
    // The anchor's frame is compared with the window's so the placement is checked with frames
    // included; the QVERIFY2 text prints the window's place on failure.
    b.window.showBeside(&anchor);
    QVERIFY(b.window.isVisible());
    // Beside the main window, not on top of it.
    QVERIFY2(!b.window.frameGeometry().intersects(anchor.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(b.window.x())
                            .arg(b.window.y())
                            .arg(b.window.width())
                            .arg(b.window.height())));

    b.click("Button1");
    QVERIFY(!b.window.isVisible());
    // logLine strips the CR LF and adds the "> " prefix, while appendRaw stores its text as given,
    // as the expected memo shows.
    b.log.logLine(QByteArray("while hidden\r\n"));
    b.window.showBeside(&anchor);
    QVERIFY(b.window.isVisible());
    QCOMPARE(b.memoText(), QStringLiteral("first\n> while hidden"));
}

void TestToolWindow::logStaysWithinItsBound() {
    Bench b(5);
    for (int i = 1; i <= 7; ++i)
        b.log.appendRaw(QStringLiteral("line %1").arg(i));
    b.control<QLineEdit>("Edit3")->setText(QStringLiteral("cmd"));
    b.click("Button2");
    const QStringList expected{"line 4", "line 5", "line 6", "line 7", "cmd"};
    QCOMPARE(b.logLines(), expected);
    QCOMPARE(b.memoText(), expected.join(QLatin1Char('\n')));
}

void TestToolWindow::selectedLinesCopy() {
    Bench b;
    for (const char* line : {"a", "b", "c", "d"})
        b.log.appendRaw(QString::fromLatin1(line));
    auto* view = b.control<ktr::LogView>("Memo1");
    // The selection made by selectRows(2, 1) copies as the lines b and c, joined by a line feed
    // with none at the end.
    view->selectRows(2, 1);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("b\nc"));
    // Without a selection Copy takes the whole log.
    ktr::LogView fresh(b.log);
    fresh.copySelection();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb\nc\nd"));
}

// Worked rows: with a?, b?, c? sent, UUU steps c?, b?, a? and D returns to b?; with the draft
// "half", UU reaches b? and DD passes c? back to the draft; a repeated b? is stored once, so UU
// from a?, b?, b? reaches a?; with no history the field keeps its default text.
void TestToolWindow::historyStepsLikeAShell_data() {
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("draft"); // typed after sending; null leaves the field alone
    QTest::addColumn<QString>("keys");  // U = Up, D = Down
    QTest::addColumn<QString>("shown");

    const QStringList abc{"a?", "b?", "c?"};
    QTest::newRow("no history") << QStringList() << QString() << "UD" << "*idn?";
    QTest::newRow("newest first") << abc << QString() << "U" << "c?";
    QTest::newRow("older") << abc << QString() << "UU" << "b?";
    QTest::newRow("stops at the oldest") << abc << QString() << "UUUUU" << "a?";
    QTest::newRow("down again") << abc << QString() << "UUUD" << "b?";
    QTest::newRow("down to the draft") << abc << "half" << "UUDD" << "half";
    QTest::newRow("down at the draft") << abc << "half" << "D" << "half";
    QTest::newRow("repeat kept once") << QStringList{"a?", "b?", "b?"} << QString() << "UU"
                                      << "a?";
    QTest::newRow("empty not kept") << QStringList{"a?", ""} << QString() << "U" << "a?";
}

void TestToolWindow::historyStepsLikeAShell() {
    QFETCH(QStringList, sent);
    QFETCH(QString, draft);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    Bench b;
    auto* edit = b.control<QLineEdit>("Edit3");
    // The port is never opened here, yet each Return still logs the command, so the log count
    // afterwards equals the number of commands sent.
    for (const QString& command : sent) {
        edit->setText(command);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Only a null string means no draft; an empty non-null draft would still clear the field.
    if (!draft.isNull())
        edit->setText(draft);
    for (QChar k : keys)
        QTest::keyClick(edit, k == QLatin1Char('U') ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(edit->text(), shown);
    // Stepping sends nothing.
    QCOMPARE(static_cast<int>(b.log.lines().size()), sent.size());
}

void TestToolWindow::gpibErrorsAppearInErrBox() {
    Bench b;
    b.link.setSerialMode(false);
    // The window is shown first because isVisible on the list can only be true inside a visible
    // window.
    b.window.show();
    auto* box = b.control<QListWidget>("ErrBox");
    b.click("ErrToggle");
    QVERIFY(box->isVisible());

    b.link.openGpibDevice(1, ktr::IoSettings::GpibAddress);
    // With the library missing, opening the device, writing and reading each fail and add lines to
    // the log's error list.
    b.link.sendCommand("*idn?\n");
    b.link.readReply();
    QVERIFY(b.log.errors().size() >= 8);
    QVERIFY(b.log.errors().first().startsWith(QLatin1String("IBWRT failed while writing ")));
    QVERIFY(b.log.errors().contains(QStringLiteral("IBRD failed")));
    // ErrBox mirrors the log's errors in the same order.
    QCOMPARE(b.errBoxLines(), b.log.errors());

    b.log.clearErrors();
    QCOMPARE(box->count(), 0);
    // After clearErrors, the box holds only errors logged after the clear.
    b.link.readReply();
    QCOMPARE(b.errBoxLines(), b.log.errors());

    // Folding hides the list and keeps its lines.
    b.click("ErrToggle");
    QVERIFY(!box->isVisible());
    QCOMPARE(b.errBoxLines(), b.log.errors());
}

void TestToolWindow::factoryTransferFromThePanel() {
    Bench b;
    b.openSerial();
    b.window.show();
    auto* timer = b.control<QTimer>("Timer1");
    auto* combo = b.control<QComboBox>("ComboBox1");
    combo->setFocus();
    // Two Down presses move the selection from the first model to the third.
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("KTR-1600-PS"));
    // The series below shows these buttons to be the 500 Vrms and 1000 Hz choices.
    b.click("RadioGroup1_1");
    b.click("RadioGroup2_1");

    b.click("Button3");
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1200);
    QTest::qWait(0);
    // Pressing Button3 only starts the timer; nothing goes out before the first tick.
    QCOMPARE(b.peer.received(), QByteArray());
    // Each tick sends one step; these two send setpower,2000 and setvolt,700.
    b.window.Timer1Timer();
    b.window.Timer1Timer();
    // A second press restarts the series; the timer runs on.
    b.click("Button3");
    QVERIFY(timer->isActive());
    // Eleven ticks send the whole series and stop the timer; the log then holds the 2 earlier
    // commands, the 11 of the series and the closing message.
    for (int i = 0; i < 11; ++i)
        b.window.Timer1Timer();
    QVERIFY(!timer->isActive());
    const QByteArray series = "setpower,2000\nsetvolt,700\nsetvoltac,500\nsetcurr,7.2\n"
                              "setfreq,1000\neepreset\nsour:voltac,0\nsour:curr,7.2\n"
                              "sour:currmax,7.2\ndflt,0,\noutp:pon,0\n";
    QTRY_COMPARE(b.peer.received(), "setpower,2000\nsetvolt,700\n" + series);
    QCOMPARE(b.logLines().size(), 2 + 11 + 1);
    QCOMPARE(b.logLines().last(), QStringLiteral("Transfer done!"));

    // A typed model keeps the last power and current.
    b.peer.clearReceived();
    // Selecting all first makes the typed text replace the model name instead of adding to it.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("KTR-1600-PS special"));
    // The third voltage choice gives setvolt,1000 and setvoltac,700, while setpower,2000 and
    // setcurr,7.2 stay as they were for the third model.
    b.click("RadioGroup1_2");
    b.click("Button3");
    for (int i = 0; i < 11; ++i)
        b.window.Timer1Timer();
    QTRY_VERIFY(b.peer.received().endsWith("outp:pon,0\n"));
    QVERIFY(b.peer.received().startsWith("setpower,2000\nsetvolt,1000\nsetvoltac,700\n"
                                         "setcurr,7.2\n"));
}

// QTEST_MAIN creates a QApplication, which widgets and the clipboard need.
QTEST_MAIN(TestToolWindow)
#include "tst_toolwindow.moc"
