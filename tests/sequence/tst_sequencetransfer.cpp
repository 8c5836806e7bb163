// The transfer of a sequence table, tick by tick: which commands go out, in which order and at
// which moment of the 600 ms / 60 ms schedule.
#include "sequence/SequenceTable.h"
#include "sequence/SequenceTransfer.h"

#include <QSignalSpy>
#include <QTest>

using namespace ktr;

namespace {

// One command as sent, with the simulated time in ms at which it went out.
struct Sent {
    int atMs;
    QByteArray text;
};

// A transfer whose two timers are driven by hand on a simulated clock: Timer1 ticks every
// 600 ms after start(), Timer2 every 60 ms after Timer1 started it.
struct Bench {
    SequenceTable table;
    // The text returned when the transfer asks for the count; it is sent after "SEQ:CNT,".
    QString count = QStringLiteral("1");
    int failAt = 0; // the send of this number (from 1) and all after it fail; 0: none fails
    std::vector<Sent> sent;
    // The simulated clock in ms. runFor only ever moves it in steps of 60.
    int now = 0;
    int timer1Start = 0;
    // The time at which Timer2 became active. Its ticks follow at 60 ms steps after it.
    int timer2Start = 0;
    // Declared after every member its lambdas use, so those members are built before the transfer.
    // Each send is recorded first and then returns the error text, or an empty string for success.
    SequenceTransfer transfer{table, [this] { return count; }, [this](const QByteArray& c) {
                                  sent.push_back({now, c});
                                  return failAt > 0 && int(sent.size()) >= failAt
                                             ? QStringLiteral("Port not open")
                                             : QString();
                              }};

    // The clock is read before start(), so Timer1's first tick falls 600 ms later.
    void start() {
        timer1Start = now;
        transfer.start();
    }
    // 60 ms divides both intervals, so no tick can fall between steps. Timer1 is handled first,
    // and the strict now > timer2Start keeps Timer2 from ticking in the same step that started it.
    // Started at 0, Timer1 ticks at 600, and Timer2 then ticks at 660, 720, 780, 840 and 900.
    void runFor(int ms) {
        for (const int end = now + ms; now < end;) {
            now += 60;
            if (transfer.timer1().isActive() && (now - timer1Start) % 600 == 0) {
                const bool before = transfer.timer2().isActive();
                transfer.timer1Tick();
                if (!before && transfer.timer2().isActive())
                    timer2Start = now;
            }
            if (transfer.timer2().isActive() && now > timer2Start && (now - timer2Start) % 60 == 0)
                transfer.timer2Tick();
        }
    }
    QByteArrayList texts() const {
        QByteArrayList t;
        for (const Sent& s : sent)
            t.append(s.text);
        return t;
    }
    // Sets every column except the row number, which the table keeps.
    void setRow(int row, const char* time, const char* command, const char* v1, const char* f,
                const char* v2) {
        table.setCell(row, SequenceTable::Time, QString::fromLatin1(time));
        table.setCell(row, SequenceTable::Command, QString::fromLatin1(command));
        table.setCell(row, SequenceTable::Value1, QString::fromLatin1(v1));
        table.setCell(row, SequenceTable::Frequenz, QString::fromLatin1(f));
        table.setCell(row, SequenceTable::Value2, QString::fromLatin1(v2));
    }
};

} // namespace

class TestSequenceTransfer : public QObject {
    Q_OBJECT
private slots:
    void timersArePrecise();
    void commandCodes_data();
    void commandCodes();
    void defaultTableSendsOneRowAndTheCount();
    void uacThenEnd();
    void fullTableWithoutEndTakes30_6Seconds();
    void rowsAreReadWhenTheyGoOut();
    void noSecondTransferUntilTheCount();
    void stopEndsWithoutTheCount();
    void failedSendEndsTheTransfer_data();
    void failedSendEndsTheTransfer();
    void progressShowsTheRowAndTheEnd();
};

// Neither timer runs and no transfer is under way until start().
void TestSequenceTransfer::timersArePrecise() {
    Bench b;
    QCOMPARE(b.transfer.timer1().interval(), 600);
    QCOMPARE(b.transfer.timer2().interval(), 60);
    QCOMPARE(b.transfer.timer1().timerType(), Qt::PreciseTimer);
    QCOMPARE(b.transfer.timer2().timerType(), Qt::PreciseTimer);
    QVERIFY(!b.transfer.running());
}

// Known command names become their number as text, and numbers pass through unchanged. Any other
// text, including different case or a trailing blank, is sent as typed; empty gives empty.
void TestSequenceTransfer::commandCodes_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("FREQ") << "FREQ" << QByteArray("1");
    QTest::newRow("UAC") << "UAC" << QByteArray("4");
    QTest::newRow("UAC3") << "UAC3" << QByteArray("12");
    QTest::newRow("RUDC3") << "RUDC3" << QByteArray("21");
    QTest::newRow("RPHAS3") << "RPHAS3" << QByteArray("35");
    QTest::newRow("END") << "END" << QByteArray("255");
    QTest::newRow("a number is its own code") << "12" << QByteArray("12");
    QTest::newRow("lower case is its own text") << "uac" << QByteArray("uac");
    QTest::newRow("trailing blank is its own text") << "UAC " << QByteArray("UAC ");
    QTest::newRow("empty") << "" << QByteArray();
}

void TestSequenceTransfer::commandCodes() {
    QFETCH(QString, command);
    QFETCH(QByteArray, code);
    QCOMPARE(SequenceTransfer::commandCode(command), code);
}

// The default row 1 is END, so exactly one row goes out. Its five commands go at 660 to 900 ms,
// and the count follows at the next Timer1 tick, 1200 ms. The frequency goes as VAL3 before VAL1
// and VAL2.
void TestSequenceTransfer::defaultTableSendsOneRowAndTheCount() {
    Bench b;
    b.start();
    QVERIFY(!b.transfer.buttonEnabled());
    b.runFor(5000);
    QCOMPARE(b.texts(), (QByteArrayList{"SEQ:TIME,00.00.00.000\n", "SEQ:VAL3,50\n", "SEQ:VAL1,0\n",
                                        "SEQ:VAL2,0\n", "SEQ:SET,255\n", "SEQ:CNT,1\n"}));
    const QList<int> times = {660, 720, 780, 840, 900, 1200};
    for (int i = 0; i < times.size(); ++i)
        QCOMPARE(b.sent[size_t(i)].atMs, times[i]);
    QVERIFY(b.transfer.buttonEnabled());
    QVERIFY(!b.transfer.running());
}

// The first row's code goes with SEQ:NEW and later rows' codes with SEQ:SET. The END row is the
// last row sent. An empty count still sends "SEQ:CNT,".
void TestSequenceTransfer::uacThenEnd() {
    Bench b;
    b.setRow(1, "00.00.01.000", "UAC", "230", "60", "0");
    b.setRow(2, "00.00.00.500", "END", "0", "50", "0");
    b.setRow(3, "00.00.09.000", "UDC", "12", "50", "0"); // after END: never sent
    b.count = QString();
    b.start();
    b.runFor(5000);
    QCOMPARE(b.texts(),
             (QByteArrayList{"SEQ:TIME,00.00.01.000\n", "SEQ:VAL3,60\n", "SEQ:VAL1,230\n",
                             "SEQ:VAL2,0\n", "SEQ:NEW,4\n", "SEQ:TIME,00.00.00.500\n",
                             "SEQ:VAL3,50\n", "SEQ:VAL1,0\n", "SEQ:VAL2,0\n", "SEQ:SET,255\n",
                             "SEQ:CNT,\n"}));
    // Row 1 goes at 660 to 900 ms and row 2 at 1260 to 1500 ms, so the count comes at the next
    // Timer1 tick, 1800 ms.
    QCOMPARE(b.sent.back().atMs, 1800);
}

// Without END only rows 1 to 50 go out; row 51 is never sent. Row r's step s goes at r*600 + s*60
// ms, and the count follows at 51*600 = 30600 ms.
void TestSequenceTransfer::fullTableWithoutEndTakes30_6Seconds() {
    Bench b;
    for (int row = 1; row <= 51; ++row)
        b.setRow(row, "00.00.00.100", row % 2 ? "uac" : "12", "1", "50", "2");
    b.start();
    b.runFor(40000);
    QCOMPARE(int(b.sent.size()), 50 * 5 + 1);
    for (int row = 1; row <= 50; ++row) {
        for (int step = 1; step <= 5; ++step) {
            const Sent& s = b.sent[size_t((row - 1) * 5 + step - 1)];
            QCOMPARE(s.atMs, row * 600 + step * 60);
        }
    }
    QCOMPARE(b.sent[4].text, QByteArray("SEQ:NEW,uac\n"));
    QCOMPARE(b.sent[9].text, QByteArray("SEQ:SET,12\n"));
    QCOMPARE(b.sent.back().text, QByteArray("SEQ:CNT,1\n"));
    QCOMPARE(b.sent.back().atMs, 30600);
}

// After 900 ms row 1 is fully sent and row 2 is not read yet. The edit is therefore picked up: row
// 2 goes out from 1260 ms, and sent[9] is its code, FREQ as 1.
void TestSequenceTransfer::rowsAreReadWhenTheyGoOut() {
    Bench b;
    b.setRow(1, "00.00.01.000", "UAC", "1", "50", "0");
    b.start();
    b.runFor(900);
    // Row 1 has gone out; an edit to row 2 before it is reached is sent.
    b.setRow(2, "00.00.02.000", "FREQ", "60", "60", "0");
    b.runFor(600);
    QCOMPARE(b.sent[5].text, QByteArray("SEQ:TIME,00.00.02.000\n"));
    QCOMPARE(b.sent[9].text, QByteArray("SEQ:SET,1\n"));
}

// The signal fires once with false at start, and once with true only when the count is sent at
// 1200 ms. At 1140 ms the button is still disabled.
void TestSequenceTransfer::noSecondTransferUntilTheCount() {
    Bench b;
    QSignalSpy enabled(&b.transfer, &SequenceTransfer::buttonEnabledChanged);
    b.start();
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.at(0).at(0).toBool(), false);
    b.runFor(1140);
    QVERIFY(!b.transfer.buttonEnabled());
    b.runFor(60);
    QCOMPARE(b.sent.back().text, QByteArray("SEQ:CNT,1\n"));
    QVERIFY(b.transfer.buttonEnabled());
    QCOMPARE(enabled.at(1).at(0).toBool(), true);
}

// By 720 ms only the commands at 660 and 720 ms have gone out. After stop, nothing else is sent,
// including the count.
void TestSequenceTransfer::stopEndsWithoutTheCount() {
    Bench b;
    b.setRow(1, "00.00.01.000", "UAC", "1", "50", "0");
    b.start();
    b.runFor(720);
    b.transfer.stop();
    b.runFor(5000);
    QCOMPARE(int(b.sent.size()), 2);
    QVERIFY(!b.transfer.running());
}

// Commands 1 to 5 belong to row 1, 6 to 10 to row 2, and 11 is the count. So command 8 is row 2's
// third command, VAL1.
void TestSequenceTransfer::failedSendEndsTheTransfer_data() {
    QTest::addColumn<int>("failAt");
    QTest::addColumn<QString>("why");
    // Rows 1 and 2 ("UAC", "END"): eleven commands in all.
    QTest::newRow("first command") << 1 << "Transfer failed at row 1: Port not open";
    QTest::newRow("code of row 1") << 5 << "Transfer failed at row 1: Port not open";
    QTest::newRow("value of row 2") << 8 << "Transfer failed at row 2: Port not open";
    QTest::newRow("the count") << 11
                               << "Transfer failed at the count (SEQ:CNT): Port not open";
}

// A failed command ends the transfer there (the rest would leave a half-written sequence) and
// "Transfer SEQ" may be pressed again; the state text says where and why.
void TestSequenceTransfer::failedSendEndsTheTransfer() {
    QFETCH(int, failAt);
    QFETCH(QString, why);
    Bench b;
    b.setRow(1, "00.00.01.000", "UAC", "230", "60", "0");
    b.setRow(2, "00.00.00.500", "END", "0", "50", "0");
    b.failAt = failAt;
    QSignalSpy failed(&b.transfer, &SequenceTransfer::failed);
    b.start();
    b.runFor(5000);
    // The failing send itself is recorded in sent, so its count equals failAt.
    QCOMPARE(int(b.sent.size()), failAt); // nothing after the failed command
    QVERIFY(!b.transfer.running());
    QVERIFY(b.transfer.buttonEnabled());
    QCOMPARE(b.transfer.stateText(), why);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), why);
    // And a second transfer runs from row 1 again.
    b.failAt = 0;
    b.sent.clear();
    b.start();
    b.runFor(5000);
    QCOMPARE(int(b.sent.size()), 11);
    QCOMPARE(b.transfer.stateText(), QStringLiteral("Transfer done"));
}

// The state text changes as each row goes out. "of N" counts rows up to and including END.
void TestSequenceTransfer::progressShowsTheRowAndTheEnd() {
    Bench b;
    b.setRow(1, "00.00.01.000", "UAC", "230", "60", "0");
    b.setRow(2, "00.00.01.000", "UDC", "12", "50", "0");
    b.setRow(3, "00.00.00.500", "END", "0", "50", "0");
    QSignalSpy texts(&b.transfer, &SequenceTransfer::stateTextChanged);
    b.start();
    b.runFor(5000);
    QStringList shown;
    for (const QList<QVariant>& t : texts)
        shown.append(t.at(0).toString());
    QCOMPARE(shown, (QStringList{"Transfer: row 1 of 3", "Transfer: row 2 of 3",
                                 "Transfer: row 3 of 3", "Transfer done"}));
    // Without "END" every row goes out.
    Bench full;
    for (int row = 1; row <= 51; ++row)
        full.setRow(row, "00.00.00.100", "UAC", "1", "50", "2");
    full.start();
    // Without END the total is 50, matching the 50 rows that are sent.
    QCOMPARE(full.transfer.stateText(), QStringLiteral("Transfer: row 1 of 50"));
}

QTEST_GUILESS_MAIN(TestSequenceTransfer)
#include "tst_sequencetransfer.moc"
