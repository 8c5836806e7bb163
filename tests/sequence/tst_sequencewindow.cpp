// The sequence window "Sequenz" with the real link: its controls, the memory buttons over the
// serial line and over GPIB, the files it opens and saves, the question before an unsaved table
// is dropped, the menu that opens it, and a whole transfer into the simulated source's sequence
// memory that the source then stores, loads and runs.
#include "panel/PanelFixture.h"
#include "panel/PollBench.h"

#include "panel/MainWindow.h"
#include "sequence/SequenceDialogs.h"
#include "sequence/SequenceFile.h"
#include "sequence/SequenceWindow.h"
#include "tables/grid/StepGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace ktr;

namespace {

// Answers the window's questions in place of the operator and counts them.
struct ScriptedDialogs : SequenceDialogs {
    QString openName;
    QString saveName;
    Unsaved unsaved = Unsaved::Cancel;
    int asked = 0;
    int openAsked = 0;
    Dropping askedFor = Dropping::Close;
    QString openFileName(QWidget*) override {
        ++openAsked;
        return openName;
    }
    QString saveFileName(QWidget*) override { return saveName; }
    Unsaved askUnsaved(QWidget*, Dropping why) override {
        ++asked;
        askedFor = why;
        return unsaved;
    }
};

// The window over the link of a PollBench, its errors recorded.
struct WindowBench : PollBench {
    ScriptedDialogs dialogs;
    QStringList errors;
    std::unique_ptr<SequenceWindow> window;

    void openWindow() {
        window = std::make_unique<SequenceWindow>(
            link, state.sequenceSelection, dialogs,
            [this](const QString& m) { errors.append(m); });
        window->show();
    }
    QPushButton* button(const char* name) {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QLineEdit* edit(const char* name) {
        return window->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // The operator types into a cell of the grid.
    void type(int row, int column, const QString& text) {
        auto* model = window->grid().model();
        model->setData(model->index(StepTableModel::viewRow(row), column), text);
    }
    // A query over the serial line; the reply line trimmed.
    QByteArray query(const QByteArray& text) {
        QByteArray reply;
        auto c = QObject::connect(&link, &InstrumentLink::lineReceived,
                                  [&](int, const QByteArray& line) { reply = line.trimmed(); });
        const int before = linesHandled;
        link.sourcePort().send(text + "\n");
        waitForLine(before);
        QObject::disconnect(c);
        return reply;
    }
};

qint64 receivedAt(const sim::SourceModel& source, const QByteArray& text) {
    for (auto it = source.received().rbegin(); it != source.received().rend(); ++it)
        if (it->text == text)
            return it->atMs;
    return -1;
}

} // namespace

class TestSequenceWindow : public QObject {
    Q_OBJECT
private slots:
    void controlsCarryTheirNamesAndCaptions_data();
    void controlsCarryTheirNamesAndCaptions();
    void memoryButtonsOverTheSerialLine();
    void gpibOpensAtCreationAndReleasesAtClose();
    void openAndSaveFiles();
    void notASequenceFileLeavesTheTable();
    void unsavedTableIsNotDroppedWithoutAsking_data();
    void unsavedTableIsNotDroppedWithoutAsking();
    void menuOpensAFreshTableAfterDisconnect();
    void transferStoreLoadAndRunAgainstTheSource();
    void failedTransferCanBeStartedAgain();
};

void TestSequenceWindow::controlsCarryTheirNamesAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("title") << "Label1" << "Sequenz-Table";
    QTest::newRow("count label") << "Label2" << "Count:";
    QTest::newRow("count") << "Edit1" << "1";
    QTest::newRow("number label") << "Label16" << "SEQ Nr.:";
    QTest::newRow("number") << "Edit2" << "0";
    QTest::newRow("open") << "Button1" << "Open File";
    QTest::newRow("save") << "Button2" << "Save File";
    QTest::newRow("transfer") << "Button3" << "Transfer SEQ";
    QTest::newRow("close") << "Button4" << "Close";
    QTest::newRow("go") << "Button5" << "Go SEQ";
    QTest::newRow("stop") << "Button6" << "Stop SEQ";
    QTest::newRow("load") << "Button7" << "Load SEQ";
    QTest::newRow("store") << "Button8" << "Store SEQ";
    QTest::newRow("sheet") << "Button9" << "Send to Excel";
    QTest::newRow("sheet options") << "Button10" << "Excel Options";
}

void TestSequenceWindow::controlsCarryTheirNamesAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    WindowBench b;
    b.openWindow();
    QCOMPARE(b.window->objectName(), QStringLiteral("Form2"));
    QCOMPARE(b.window->windowTitle(), QStringLiteral("Sequenz"));
    QWidget* w = b.window->findChild<QWidget*>(name);
    QVERIFY(w);
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w))
        text = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        text = edit->text();
    else if (auto* button = qobject_cast<QPushButton*>(w))
        text = button->text();
    QCOMPARE(text, caption);
    // Every caption fits its control.
    if (auto* button = qobject_cast<QPushButton*>(w))
        QVERIFY(button->width() >= button->fontMetrics().horizontalAdvance(caption));
    QVERIFY(b.window->grid().commaToPeriod());
    QCOMPARE(b.window->grid().objectName(), QStringLiteral("StringGrid1"));
}

void TestSequenceWindow::memoryButtonsOverTheSerialLine() {
    WindowBench b;
    QVERIFY(b.serveSerial());
    b.openWindow();
    b.edit("Edit1")->setText(QStringLiteral("3"));
    b.edit("Edit2")->setText(QStringLiteral("7"));
    for (const char* name : {"Button5", "Button6", "Button7", "Button8"})
        b.click(name);
    QTRY_COMPARE(b.serialReceived().size(), 4);
    QCOMPARE(b.serialReceived(),
             (QByteArrayList{"SEQ:GO,3", "SEQ:STOP,", "SEQ:LOAD,7", "SEQ:STORE,7"}));
    // Closing the window ends a running transfer at once: no "SEQ:CNT,".
    b.click("Button3");
    QTRY_VERIFY(b.serialReceived().size() > 4);
    b.click("Button4");
    QVERIFY(!b.window->isVisible());
    QTest::qWait(200); // what was written before the close arrives
    const qsizetype sent = b.serialReceived().size();
    QVERIFY(sent < 4 + 5);
    QTest::qWait(1500);
    QCOMPARE(b.serialReceived().size(), sent);
    QVERIFY(b.serialReceived().last().startsWith("SEQ:"));
    QVERIFY(!b.serialReceived().last().startsWith("SEQ:CNT"));
    b.openWindow();
    // The source's port was lost and the device is back: the button opens it as Connect does.
    b.link.sourcePort().close();
    const qsizetype before = b.serialReceived().size();
    b.click("Button5");
    QCOMPARE(b.errors, QStringList());
    QVERIFY(b.link.sourcePort().isOpen());
    QTRY_COMPARE(b.serialReceived().size(), before + 1);
    QCOMPARE(b.serialReceived().last(), QByteArray("SEQ:GO,1"));
    // The device gone: one message that says what to do, and the window goes on.
    b.server.unplug();
    QTRY_VERIFY(!b.link.sourcePort().isOpen());
    b.click("Button5");
    QCOMPARE(b.errors.size(), 1);
    QVERIFY2(b.errors[0].startsWith(QStringLiteral("Cannot open port '")), qPrintable(b.errors[0]));
    QVERIFY2(b.errors[0].contains(QStringLiteral("then try again")), qPrintable(b.errors[0]));
    QVERIFY(b.window->isVisible());
}

// A transfer that fails (the source's port lost in the middle) ends there and may be started
// again; the window shows where it stands and where it failed.
void TestSequenceWindow::failedTransferCanBeStartedAgain() {
    WindowBench b;
    QVERIFY(b.serveSerial());
    b.openWindow();
    b.type(1, SequenceTable::Command, QStringLiteral("UAC"));
    b.type(2, SequenceTable::Command, QStringLiteral("UDC"));
    b.type(3, SequenceTable::Command, QStringLiteral("END"));
    auto* state = b.window->findChild<QLabel*>(QStringLiteral("Label3"));
    b.click("Button3");
    QVERIFY(!b.button("Button3")->isEnabled());
    QCOMPARE(state->text(), QStringLiteral("Transfer: row 1 of 3"));
    // Row 2 under way: the port goes.
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Transfer: row 2 of 3"), 5000);
    b.link.sourcePort().close();
    QTRY_VERIFY_WITH_TIMEOUT(b.button("Button3")->isEnabled(), 5000);
    QCOMPARE(state->text(), QStringLiteral("Transfer failed at row 2: Port not open"));
    QCOMPARE(b.errors, QStringList{QStringLiteral("Transfer failed at row 2: Port not open")});
    // Pressed again, the port is opened again and the whole table goes out.
    b.click("Button3");
    QVERIFY(b.link.sourcePort().isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Transfer done"), 10000);
    QVERIFY(b.button("Button3")->isEnabled());
    QCOMPARE(b.serialReceived().last(), QByteArray("SEQ:CNT,1"));
    QCOMPARE(int(b.source.sequence().working().steps.size()), 3);
}

void TestSequenceWindow::gpibOpensAtCreationAndReleasesAtClose() {
    WindowBench b;
    b.state.io.ioType = IoSettings::GpibAddress;
    b.state.io.gpibAddress = PollBench::kGpibAddress;
    b.link.setSerialMode(false);
    b.openWindow();
    QVERIFY(b.link.gpibHandle() > 0);
    b.edit("Edit2")->setText(QStringLiteral("2"));
    b.click("Button6");
    b.click("Button7");
    // While an exchange is running, a command is dropped without a word.
    b.link.setLinkBusy(true);
    b.click("Button8");
    b.link.setLinkBusy(false);
    QCOMPARE(PollBench::gpibReceived(), (QByteArrayList{"SEQ:STOP", "SEQ:LOAD,2"}));
    QVERIFY(b.errors.isEmpty());
    // The default table over GPIB: one row of five commands, then the count.
    b.click("Button3");
    QTRY_VERIFY_WITH_TIMEOUT(b.button("Button3")->isEnabled(), 10000);
    QCOMPARE(PollBench::gpibReceived().mid(2),
             (QByteArrayList{"SEQ:TIME,00.00.00.000", "SEQ:VAL3,50", "SEQ:VAL1,0", "SEQ:VAL2,0",
                             "SEQ:SET,255", "SEQ:CNT,1"}));
    QCOMPARE(PollBench::gpibControl("count ibclr"), QByteArray("0"));
    b.click("Button4");
    QVERIFY(!b.window->isVisible());
    QCOMPARE(PollBench::gpibControl("count ibclr"), QByteArray("1"));
    QCOMPARE(PollBench::gpibControl("count ibloc"), QByteArray("1"));
}

void TestSequenceWindow::openAndSaveFiles() {
    WindowBench b;
    b.openWindow();
    const QString good = b.home.file(QStringLiteral("steps.seq"));
    SequenceTable written;
    written.setCell(1, SequenceTable::Command, QStringLiteral("UAC"));
    written.setCell(2, SequenceTable::Time, QStringLiteral("0.00.01.000")); // one-digit hour
    SequenceFile::write(good, written);

    b.dialogs.openName = good;
    b.click("Button1");
    QCOMPARE(b.window->windowTitle(), QStringLiteral("Sequenz ") + good);
    QCOMPARE(b.window->grid().model()->index(0, 2).data().toString(), QStringLiteral("UAC"));
    QCOMPARE(b.errors, QStringList{QStringLiteral("Read Error Time !")});
    QVERIFY(!b.window->editor().modified());

    // A file deleted after it was chosen: nothing happens, the caption stays.
    b.dialogs.openName = b.home.file(QStringLiteral("gone.seq"));
    b.click("Button1");
    QCOMPARE(b.window->windowTitle(), QStringLiteral("Sequenz ") + good);
    // Cancelled dialog: nothing.
    b.dialogs.openName.clear();
    b.click("Button1");
    QCOMPARE(b.window->windowTitle(), QStringLiteral("Sequenz ") + good);

    // An empty file changes the caption and no row.
    const QString empty = b.home.file(QStringLiteral("empty.seq"));
    QFile(empty).open(QIODevice::WriteOnly);
    b.dialogs.openName = empty;
    b.click("Button1");
    QCOMPARE(b.window->windowTitle(), QStringLiteral("Sequenz ") + empty);
    QCOMPARE(b.window->editor().table().cell(1, SequenceTable::Command), QStringLiteral("UAC"));

    // Save: an edited table goes to the file, byte for byte, over an existing one.
    b.type(3, SequenceTable::Value1, QStringLiteral("230.5"));
    QVERIFY(b.window->editor().modified());
    b.dialogs.saveName = good;
    b.click("Button2");
    QCOMPARE(b.window->windowTitle(), QStringLiteral("Sequenz ") + good);
    QFile saved(good);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), SequenceFile::encode(b.window->editor().table()));
    QVERIFY(!b.window->editor().modified());

    // A file that cannot be written: the error is shown and the table stays unsaved.
    b.type(4, SequenceTable::Value1, QStringLiteral("1"));
    b.dialogs.saveName = b.home.file(QStringLiteral("no/such/folder/x.seq"));
    b.click("Button2");
    QCOMPARE(b.errors.size(), 2);
    QVERIFY(b.window->editor().modified());
}

void TestSequenceWindow::notASequenceFileLeavesTheTable() {
    WindowBench b;
    b.openWindow();
    const QString good = b.home.file(QStringLiteral("steps.seq"));
    SequenceTable written;
    written.setCell(1, SequenceTable::Command, QStringLiteral("UAC"));
    SequenceFile::write(good, written);
    b.dialogs.openName = good;
    b.click("Button1");
    QVERIFY(b.errors.isEmpty());

    // A text of 60 lines: one message, not one box per line; table and caption as they were.
    const QString text = b.home.file(QStringLiteral("notes.txt"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 60; ++i)
        f.write("Notes of the morning shift\r\n");
    f.close();
    b.dialogs.openName = text;
    b.click("Button1");
    QCOMPARE(b.errors, QStringList{text + " is not a sequence file (line 1: \"Notes of the morning shift\")"});
    QCOMPARE(b.window->windowTitle(), QStringLiteral("Sequenz ") + good);
    QCOMPARE(b.window->editor().table().cell(1, SequenceTable::Command), QStringLiteral("UAC"));
    QCOMPARE(b.window->editor().table().cell(2, SequenceTable::Command), QStringLiteral("END"));
    QVERIFY(!b.window->editor().modified());
}

void TestSequenceWindow::unsavedTableIsNotDroppedWithoutAsking_data() {
    QTest::addColumn<bool>("opening"); // "Open File" instead of "Close"
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveName");
    QTest::addColumn<bool>("dropped"); // closed, or the other file opened
    QTest::addColumn<bool>("fileWritten");
    using U = SequenceDialogs::Unsaved;
    for (const bool opening : {false, true}) {
        const QByteArray how = opening ? "open: " : "close: ";
        QTest::newRow(how + "not edited: no question")
            << opening << false << int(U::Cancel) << false << true << false;
        QTest::newRow(how + "cancel keeps the table")
            << opening << true << int(U::Cancel) << false << false << false;
        QTest::newRow(how + "discard") << opening << true << int(U::Discard) << false << true
                                       << false;
        QTest::newRow(how + "save writes first")
            << opening << true << int(U::Save) << true << true << true;
        QTest::newRow(how + "save dialog cancelled keeps the table")
            << opening << true << int(U::Save) << false << false << false;
    }
}

void TestSequenceWindow::unsavedTableIsNotDroppedWithoutAsking() {
    QFETCH(bool, opening);
    QFETCH(bool, edited);
    QFETCH(int, answer);
    QFETCH(bool, saveName);
    QFETCH(bool, dropped);
    QFETCH(bool, fileWritten);
    WindowBench b;
    b.openWindow();
    const QString path = b.home.file(QStringLiteral("kept.seq"));
    // Another sequence on disk, whose first command shows whether it was opened.
    const QString other = b.home.file(QStringLiteral("other.seq"));
    {
        SequenceTable table;
        table.setCell(1, SequenceTable::Command, QStringLiteral("UDC"));
        SequenceFile::write(other, table);
    }
    if (edited) {
        // A block operation counts as an edit too.
        b.window->grid().selection().targetRow = 9;
        b.window->grid().copyAction()->trigger();
    }
    b.dialogs.unsaved = SequenceDialogs::Unsaved(answer);
    b.dialogs.saveName = saveName ? path : QString();
    b.dialogs.openName = other;
    b.click(opening ? "Button1" : "Button4");
    QCOMPARE(b.dialogs.asked, edited ? 1 : 0);
    if (edited)
        QCOMPARE(b.dialogs.askedFor,
                 opening ? SequenceDialogs::Dropping::Open : SequenceDialogs::Dropping::Close);
    QCOMPARE(QFile::exists(path), fileWritten);
    QVERIFY(b.errors.isEmpty());
    if (opening) {
        // The file dialog only comes once the table may go.
        QCOMPARE(b.dialogs.openAsked, dropped ? 1 : 0);
        QCOMPARE(b.window->editor().table().cell(1, SequenceTable::Command) ==
                     QStringLiteral("UDC"),
                 dropped);
        QVERIFY(b.window->isVisible());
        return;
    }
    QCOMPARE(!b.window->isVisible(), dropped);
    // Escape asks the same way.
    if (!dropped) {
        QTest::keyClick(b.window.get(), Qt::Key_Escape);
        QCOMPARE(b.dialogs.asked, 2);
    }
}

void TestSequenceWindow::menuOpensAFreshTableAfterDisconnect() {
    PanelFixture f{2};
    f.start();
    MainWindow window(f.panel, f.errors, f.settingsPath());
    window.show();
    QAction* item = window.findChild<QAction*>(QStringLiteral("able1"));
    QVERIFY(item && item->isEnabled());
    f.panel.connectLink();
    QVERIFY(f.panel.pollRunning());

    QStringList seen;
    const auto look = [&] {
        auto* form = qobject_cast<SequenceWindow*>(QApplication::activeModalWidget());
        if (!form) {
            seen.append(QStringLiteral("no modal window"));
            return;
        }
        seen.append(form->editor().table().cell(1, SequenceTable::Command));
        seen.append(f.panel.pollRunning() ? QStringLiteral("polling") : QStringLiteral("stopped"));
        // The marked block outlives the window.
        seen.append(QString::number(form->grid().selection().blockStartRow));
        form->grid().selection().blockStartRow = 7;
        form->editor().table().setCell(1, SequenceTable::Command, QStringLiteral("UAC"));
        form->close();
    };
    for (int opening = 0; opening < 2; ++opening) {
        QTimer::singleShot(0, &window, look);
        item->trigger();
    }
    QCOMPARE(seen, (QStringList{"END", "stopped", "1", "END", "stopped", "7"}));
    QVERIFY(!f.panel.connected());
}

void TestSequenceWindow::transferStoreLoadAndRunAgainstTheSource() {
    WindowBench b;
    QVERIFY(b.serveSerial());
    b.openWindow();
    // Four steps and END, typed in: 1.5 s at 100 V, a ramp to 200 V over 2 s, 1.5 s at 60 Hz,
    // 1 s of 12 V DC.
    struct Row {
        const char *time, *command, *value1, *frequency, *value2;
    };
    const Row rows[] = {{"00.00.01.500", "UAC", "100", "50", "0"},
                        {"00.00.02.000", "RUAC", "100", "50", "200"},
                        {"00.00.01.500", "FREQ", "60", "60", "0"},
                        {"00.00.01.000", "UDC", "12", "60", "0"},
                        {"00.00.00.000", "END", "0", "50", "0"}};
    for (int i = 0; i < 5; ++i) {
        const Row& r = rows[i];
        b.type(i + 1, SequenceTable::Time, QString::fromLatin1(r.time));
        b.type(i + 1, SequenceTable::Command, QString::fromLatin1(r.command));
        b.type(i + 1, SequenceTable::Value1, QString::fromLatin1(r.value1));
        b.type(i + 1, SequenceTable::Frequenz, QString::fromLatin1(r.frequency));
        b.type(i + 1, SequenceTable::Value2, QString::fromLatin1(r.value2));
    }
    b.edit("Edit1")->setText(QStringLiteral("1"));
    b.click("Button3");
    QVERIFY(!b.button("Button3")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(b.button("Button3")->isEnabled(), 15000);
    QCOMPARE(b.serialReceived().size(), 5 * 5 + 1);
    QCOMPARE(b.serialReceived().last(), QByteArray("SEQ:CNT,1"));

    // The source's memory holds the table.
    const auto checkMemory = [&] {
        const sim::StoredSequence& memory = b.source.sequence().working();
        QCOMPARE(int(memory.steps.size()), 5);
        const int codes[] = {4, 5, 1, 3, 255};
        for (int i = 0; i < 5; ++i) {
            const sim::SequenceStep& step = memory.steps[size_t(i)];
            QCOMPARE(step.timeMs, *sim::SequenceMemory::parseTime(rows[i].time));
            QCOMPARE(step.code, codes[i]);
            QCOMPARE(step.value1, QByteArray(rows[i].value1).toDouble());
            QCOMPARE(step.frequency, QByteArray(rows[i].frequency).toDouble());
            QCOMPARE(step.value2, QByteArray(rows[i].value2).toDouble());
        }
        QCOMPARE(memory.count, 1);
    };
    checkMemory();

    // Stored under 4, overwritten by another sequence, loaded back.
    b.edit("Edit2")->setText(QStringLiteral("4"));
    b.click("Button8");
    QCOMPARE(b.query("seq:stat?"), QByteArray("0"));
    b.query("SEQ:NEW,255");
    QCOMPARE(int(b.source.sequence().working().steps.size()), 1);
    b.click("Button7");
    QCOMPARE(b.query("seq:stat?"), QByteArray("0"));
    checkMemory();

    // Go: the outputs follow the steps in time, as a poll would read them.
    b.click("Button5");
    QCOMPARE(b.query("seq:stat?"), QByteArray("1"));
    const qint64 go = receivedAt(b.source, "SEQ:GO,1");
    QVERIFY(go >= 0);
    int sampled = 0;
    for (int i = 0; i < 40 && b.query("seq:stat?") == "1"; ++i) {
        const double volt = b.query("sour:voltac?").toDouble();
        const double freq = b.query("sour:freq?").toDouble();
        const qint64 at = receivedAt(b.source, "sour:voltac?") - go;
        if (at < 1400) {
            QCOMPARE(volt, 100.0);
        } else if (at > 1600 && at < 3400) {
            const double expected = 100.0 + 100.0 * double(at - 1500) / 2000.0;
            QVERIFY2(qAbs(volt - expected) < 10.0, qPrintable(QString::number(volt)));
        } else if (at > 3600 && at < 4900) {
            QCOMPARE(volt, 200.0);
            QCOMPARE(freq, 60.0);
        }
        ++sampled;
        QTest::qWait(200);
    }
    QVERIFY(sampled >= 10);
    QCOMPARE(b.query("seq:stat?"), QByteArray("0"));
    QCOMPARE(b.query("sour:voltdc?").toDouble(), 12.0);
}

QTEST_MAIN(TestSequenceWindow)
#include "tst_sequencewindow.moc"
