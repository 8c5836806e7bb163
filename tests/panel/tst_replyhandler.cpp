/*
 * Checks the reply handler by building the main window's state, model and log as they stand after
 * start and feeding it one raw reply line at a time. The poll's query marker is set first and
 * tells the handler which query the line answers. Afterwards the test compares control texts,
 * visibility and enabled flags, and the application state, against tables of expected values. The
 * static helpers that cut, parse and classify replies are also tested on their own with
 * data-driven rows. Each test builds a fresh Panel, so no state carries over between rows.
 */
#include "link/CommLog.h"
#include "panel/AppState.h"
#include "panel/PanelLayout.h"
#include "panel/PanelModel.h"
#include "panel/ReplyHandler.h"

#include <QTest>

#include <map>

using namespace ktr;
using C = Control;

namespace {

// The main window's controls, found by name, so the expected values below read like the window.
Control control(const char* name) {
    // Linear search over every control by name. An unknown name ends the whole run through qFatal,
    // so a misspelt name in a data row cannot make a row pass by accident. qFatal never returns,
    // so the return below only gives every path a value.
    for (int i = 0; i < kControlCount; ++i)
        if (qstrcmp(controlName(static_cast<Control>(i)), name) == 0)
            return static_cast<Control>(i);
    qFatal("no control %s", name);
    return C::Count;
}

// Keyed by control index. std::map keeps the keys ordered, so two snapshots compare element by
// element with == and iterate in control order.
struct Snapshot {
    std::map<int, QString> texts;
    std::map<int, bool> visible;
    std::map<int, bool> enabled;
};

// Records every control from 0 to kControlCount - 1. Because every snapshot has all indices,
// changedTexts can look up any index with at() without it throwing.
Snapshot snapshot(const PanelModel& model) {
    Snapshot s;
    for (int i = 0; i < kControlCount; ++i) {
        const auto c = static_cast<Control>(i);
        s.texts[i] = model.text(c);
        s.visible[i] = model.visible(c);
        s.enabled[i] = model.enabled(c);
    }
    return s;
}

// The controls whose text differs between two snapshots.
QStringList changedTexts(const Snapshot& before, const Snapshot& after) {
    // Walks the later snapshot in index order, so the names come out in control order and can be
    // compared with a one-element list.
    QStringList names;
    for (const auto& [i, text] : after.texts)
        if (before.texts.at(i) != text)
            names.append(QLatin1String(controlName(static_cast<Control>(i))));
    return names;
}

// The main window as it stands after start: fields "0.000", single-phase layout, the option
// buttons hidden.
struct Panel {
    // Members are initialised in declaration order, so state, model and log already exist when
    // handler is built with references to them; moving handler above them would hand it
    // unconstructed objects.
    AppState state;
    PanelModel model;
    CommLog log;
    ReplyHandler handler{state, model, log};

    // Hiding Button5 to Button8 gives the options tests a known start, so the buttons they find
    // visible were shown by the option reply alone.
    Panel() {
        PanelLayout::resetReadings(model);
        PanelLayout::showSinglePhaseLayout(model, state.poll);
        for (Control c : {C::Button5, C::Button6, C::Button7, C::Button8})
            model.setVisible(c, false);
    }
    // The handler chooses the target from state.poll.queryMarker, so the marker must be set before
    // the line is handled.
    void reply(int marker, const QByteArray& line) {
        state.poll.queryMarker = marker;
        handler.handleReply(line);
    }
};

} // namespace

class TestReplyHandler : public QObject {
    Q_OBJECT
private slots:
    void readingsAndSettingsGoToTheirField_data();
    void readingsAndSettingsGoToTheirField();
    void cutting_data();
    void cutting();
    void markersWithoutMeaningChangeNothing_data();
    void markersWithoutMeaningChangeNothing();
    void logsBeforeDispatch();
    void statusWordParsing_data();
    void statusWordParsing();
    void statusFlags_data();
    void statusFlags();
    void switchStates_data();
    void switchStates();
    void identity_data();
    void identity();
    void identityReplyUpdatesState();
    void options_data();
    void options();
    void optionReplyWithoutThreePhaseAfterThreePhase();
};

// Every row receives the same reply. Plain fields expect its first 8 characters, "1234.567"; angle
// fields expect its first 5 plus a degree sign, "1234.°". Markers that mean something else, such
// as 1, 9, 31, 32 and 39 to 41, are covered by other tests here.
void TestReplyHandler::readingsAndSettingsGoToTheirField_data() {
    QTest::addColumn<int>("marker");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");

    const QString cut = QStringLiteral("1234.567");
    const QString angle = QStringLiteral("1234.°");
    const struct {
        int marker;
        const char* field;
        bool angle;
    } rows[] = {
        {2, "Edit1", false},   {3, "Edit2", false},   {4, "Edit5", false},   {5, "Edit6", false},
        {6, "Edit7", false},   {7, "Edit8", false},   {8, "Edit9", false},   {10, "Edit24", false},
        {11, "Edit25", false}, {12, "Edit26", false}, {13, "Edit27", false}, {14, "Edit28", false},
        {15, "Edit29", false}, {16, "Edit30", false}, {17, "Edit31", false}, {18, "Edit32", false},
        {19, "Edit33", false}, {20, "Edit34", false}, {21, "Edit35", false}, {22, "Edit36", false},
        {23, "Edit37", false}, {33, "Edit14", false}, {34, "Edit18", false}, {35, "Edit15", false},
        {36, "Edit17", false}, {37, "Edit22", true},  {38, "Edit16", false}, {42, "Edit21", false},
        {43, "Edit23", false}, {44, "Edit38", false}, {45, "Edit39", false}, {46, "Edit40", false},
        {47, "Edit41", false}, {48, "Edit42", false}, {49, "Edit43", false}, {50, "Edit44", false},
        {51, "Edit45", false}, {52, "Edit46", false}, {53, "Edit47", false}, {54, "Edit48", false},
        {55, "Edit49", false}, {56, "Edit50", true},  {57, "Edit51", true},  {58, "Edit52", true},
    };
    // Row names such as "2 Edit1" pair the marker with its field, so a failing row names both.
    for (const auto& row : rows)
        QTest::addRow("%d %s", row.marker, row.field)
            << row.marker << QString::fromLatin1(row.field) << (row.angle ? angle : cut);
}

// The reply carries leading blanks and CR LF. The expected text shows they are dropped before
// cutting.
void TestReplyHandler::readingsAndSettingsGoToTheirField() {
    QFETCH(int, marker);
    QFETCH(QString, field);
    QFETCH(QString, shown);

    Panel panel;
    const Snapshot before = snapshot(panel.model);
    panel.reply(marker, "  1234.56789\r\n");

    QCOMPARE(panel.model.text(control(field.toLatin1().constData())), shown);
    // Exactly one text may change. This catches a marker that also writes a neighbouring field.
    QCOMPARE(changedTexts(before, snapshot(panel.model)), QStringList{field});
}

void TestReplyHandler::cutting_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("angle");

    // Worked rows: "230.0000" is already 8 characters and stays whole, while its angle keeps
    // "230.0". "ERR -113 x" is cut the same way without any number conversion, giving "ERR -113"
    // and "ERR -°". An empty reply still gets the degree sign.
    QTest::newRow("source format stays whole") << "230.0000" << "230.0000" << "230.0°";
    QTest::newRow("cut to 8 and 5") << "1234.56789" << "1234.567" << "1234.°";
    QTest::newRow("phase angle") << "120.00000" << "120.0000" << "120.0°";
    QTest::newRow("short") << "5" << "5" << "5°";
    QTest::newRow("empty") << "" << "" << "°";
    QTest::newRow("text is not converted") << "ERR -113 x" << "ERR -113" << "ERR -°";
}

void TestReplyHandler::cutting() {
    QFETCH(QString, reply);
    QFETCH(QString, field);
    QFETCH(QString, angle);
    QCOMPARE(ReplyHandler::fieldText(reply), field);
    QCOMPARE(ReplyHandler::angleText(reply), angle);
}

// Markers with no meaning for a reply: below the first, in the gap from 24 to 30, and past the
// last.
void TestReplyHandler::markersWithoutMeaningChangeNothing_data() {
    QTest::addColumn<int>("marker");
    for (int marker : {-1, 0, 24, 25, 26, 27, 28, 29, 30, 59, 1000})
        QTest::addRow("%d", marker) << marker;
}

// Such a reply must leave every text, visibility and enabled flag alone. It must not clear a
// pending status reply either, which only marker 1 does. It is still logged as "> 1".
void TestReplyHandler::markersWithoutMeaningChangeNothing() {
    QFETCH(int, marker);
    Panel panel;
    panel.state.poll.statusReplyPending = true;
    const Snapshot before = snapshot(panel.model);

    panel.reply(marker, "1\r\n");

    const Snapshot after = snapshot(panel.model);
    QVERIFY(before.texts == after.texts);
    QVERIFY(before.visible == after.visible);
    QVERIFY(before.enabled == after.enabled);
    QVERIFY(panel.state.poll.statusReplyPending);
    QCOMPARE(panel.log.lines().back(), QStringLiteral("> 1"));
}

// The slot copies Edit1 at the moment the line is logged. Seeing the start value "0.000" there
// proves logging comes before the field update. The leading control byte and the blanks are
// trimmed from both the log and the field.
void TestReplyHandler::logsBeforeDispatch() {
    Panel panel;
    QStringList logged;
    QString edit1WhenLogged;
    QObject::connect(&panel.log, &CommLog::lineAppended, [&](const QString& line) {
        logged.append(line);
        edit1WhenLogged = panel.model.text(C::Edit1);
    });

    panel.reply(2, "\x01 230.0000 \r\n");
    QCOMPARE(logged, QStringList{"> 230.0000"});
    QCOMPARE(edit1WhenLogged, QStringLiteral("0.000"));
    QCOMPARE(panel.model.text(C::Edit1), QStringLiteral("230.0000"));

    // A blank line is not logged, but it is a reply all the same: the field is emptied.
    panel.reply(2, " \r\n");
    QCOMPARE(logged.size(), 1);
    QCOMPARE(panel.model.text(C::Edit1), QString());

    // Device texts are single bytes: Latin-1 characters arrive unchanged.
    panel.reply(2, "\xb5"
                   "A\r\n");
    QCOMPARE(panel.model.text(C::Edit1), QStringLiteral("µA"));
}

// The rows show how parsing works. At most the first 8 characters are read. An optional sign may
// be followed by "$", "0x" or "0X" for hex. Reading stops at the first character that is not a
// digit. No digits at all gives 0. For example, "123456789" gives 12345678, and "1F" read as
// decimal stops at F and gives 1.
void TestReplyHandler::statusWordParsing_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << "40" << 40;
    QTest::newRow("stops at a letter") << "12abc" << 12;
    QTest::newRow("dollar hex") << "$1F" << 31;
    QTest::newRow("0x hex") << "0x2A" << 42;
    QTest::newRow("0X hex, lower digits") << "0X2a" << 42;
    QTest::newRow("minus") << "-3" << -3;
    QTest::newRow("plus") << "+8" << 8;
    QTest::newRow("signed hex") << "-$10" << -16;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no digits") << "abc" << 0;
    QTest::newRow("sign only") << "-" << 0;
    QTest::newRow("prefix only") << "$" << 0;
    QTest::newRow("0x without digits") << "0xg" << 0;
    QTest::newRow("hex digit after decimal") << "1F" << 1;
    QTest::newRow("decimal point") << "8.0" << 8;
    QTest::newRow("blank inside") << "1 2" << 1;
    QTest::newRow("only the first 8 characters") << "123456789" << 12345678;
    QTest::newRow("largest hex in 8 characters") << "$FFFFFFF" << 0x0FFFFFFF;
    QTest::newRow("sign and 7 digits") << "-9999999" << -9999999;
}

void TestReplyHandler::statusWordParsing() {
    QFETCH(QString, reply);
    QFETCH(int, value);
    QCOMPARE(ReplyHandler::parseStatusWord(reply), value);
}

// The low six bits of the word map to the six indicators: bit 0 to BitBtn14, bit 1 to BitBtn15,
// bit 2 to BitBtn16, bit 3 to BitBtn11, bit 4 to BitBtn12 and bit 5 to BitBtn13. So 40 (binary
// 101000) shows BitBtn11 and BitBtn13. For -3, every low bit except bit 1 is set, so only BitBtn15
// stays hidden. The lists are in sorted order because the test sorts the visible names before
// comparing.
void TestReplyHandler::statusFlags_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("word");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("C.C. phase 1 and 3") << QByteArray("40\r\n") << 40
                                        << QStringList{"BitBtn11", "BitBtn13"};
    QTest::newRow("leading digits") << QByteArray("12abc\r\n") << 12
                                    << QStringList{"BitBtn11", "BitBtn16"};
    QTest::newRow("O.L. all phases") << QByteArray("7\r\n") << 7
                                     << QStringList{"BitBtn14", "BitBtn15", "BitBtn16"};
    QTest::newRow("all six") << QByteArray("$3F\r\n") << 63
                             << QStringList{"BitBtn11", "BitBtn12", "BitBtn13", "BitBtn14",
                                            "BitBtn15", "BitBtn16"};
    QTest::newRow("higher bits ignored") << QByteArray("64\r\n") << 64 << QStringList{};
    QTest::newRow("not a number") << QByteArray("ERR\r\n") << 0 << QStringList{};
    QTest::newRow("negative: two's complement bits") << QByteArray("-3\r\n") << -3
                                                    << QStringList{"BitBtn11", "BitBtn12",
                                                                   "BitBtn13", "BitBtn14",
                                                                   "BitBtn16"};
}

void TestReplyHandler::statusFlags() {
    QFETCH(QByteArray, line);
    QFETCH(int, word);
    QFETCH(QStringList, shown);

    Panel panel;
    // Start from all indicators shown, so hiding is checked as well as showing.
    for (Control c : PanelLayout::kFlagIndicators)
        panel.model.setVisible(c, true);
    // A status reply is marked as awaited, so the test can check that marker 1 clears the flag.
    panel.state.poll.statusReplyPending = true;

    panel.reply(1, line);

    QCOMPARE(panel.state.poll.statusWord, word);
    QVERIFY(!panel.state.poll.statusReplyPending);
    QStringList visible;
    for (Control c : PanelLayout::kFlagIndicators)
        if (panel.model.visible(c))
            visible.append(QLatin1String(controlName(c)));
    visible.sort();
    QCOMPARE(visible, shown);
}

// Marker 9 and the read-back marker 39 drive the output pair, 40 the phase pair and 41 the aux
// pair. In these rows only a reply that trims to exactly "1" counts as on; "1.0", "01", a blank
// line and "10000000" all count as off.
void TestReplyHandler::switchStates_data() {
    QTest::addColumn<int>("marker");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("hidden");

    QTest::newRow("output on (measure)") << 9 << QByteArray("1\r\n") << "BitBtn2" << "BitBtn1";
    QTest::newRow("output 1.0 is off") << 9 << QByteArray("1.0\r\n") << "BitBtn1" << "BitBtn2";
    QTest::newRow("output off") << 9 << QByteArray("0\r\n") << "BitBtn1" << "BitBtn2";
    QTest::newRow("output on (read-back)") << 39 << QByteArray(" 1 \r\n") << "BitBtn2"
                                           << "BitBtn1";
    QTest::newRow("output off (read-back)") << 39 << QByteArray("01\r\n") << "BitBtn1"
                                            << "BitBtn2";
    QTest::newRow("phase on") << 40 << QByteArray("1\r\n") << "BitBtn5" << "BitBtn6";
    QTest::newRow("phase off") << 40 << QByteArray("0\r\n") << "BitBtn6" << "BitBtn5";
    QTest::newRow("aux on") << 41 << QByteArray("1\r\n") << "BitBtn3" << "BitBtn4";
    QTest::newRow("aux blank is off") << 41 << QByteArray("\r\n") << "BitBtn4" << "BitBtn3";
    QTest::newRow("1 after 8 characters") << 41 << QByteArray("10000000\r\n") << "BitBtn4"
                                          << "BitBtn3";
}

void TestReplyHandler::switchStates() {
    QFETCH(int, marker);
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    QFETCH(QString, hidden);

    // Both ways round: the pair ends the same whatever it showed before.
    for (bool shownBefore : {false, true}) {
        Panel panel;
        const Control s = control(shown.toLatin1().constData());
        const Control h = control(hidden.toLatin1().constData());
        panel.model.setVisible(s, shownBefore);
        panel.model.setVisible(h, !shownBefore);
        panel.reply(marker, line);
        QVERIFY(panel.model.visible(s));
        QVERIFY(!panel.model.visible(h));
    }
}

// The rows show the split. Text before the first three commas gives manufacturer, model and
// serial, and the rest is the revision, commas included. With fewer than three commas, the whole
// reply, cut to 49 characters, becomes the revision. A revision counts as legacy when it contains
// "V1.21", "V1.22" or "V1.23" anywhere, matched case-sensitively; "V1.2" alone does not count.
void TestReplyHandler::identity_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<bool>("legacy");

    QTest::newRow("legacy firmware") << "M,X1,123,V1.22" << "M" << "X1" << "123" << "V1.22"
                                     << true;
    QTest::newRow("current firmware") << "M,X1,123,V2.00" << "M" << "X1" << "123" << "V2.00"
                                      << false;
    QTest::newRow("V1.21") << "M,X1,123,V1.21" << "M" << "X1" << "123" << "V1.21" << true;
    QTest::newRow("V1.23E") << "M,X1,123,V1.23E" << "M" << "X1" << "123" << "V1.23E" << true;
    QTest::newRow("as a substring") << "M,X1,123,FW V1.23 b" << "M" << "X1" << "123"
                                    << "FW V1.23 b" << true;
    QTest::newRow("case-sensitive") << "M,X1,123,v1.22" << "M" << "X1" << "123" << "v1.22"
                                    << false;
    QTest::newRow("V1.2 is not legacy") << "M,X1,123,V1.2" << "M" << "X1" << "123" << "V1.2"
                                        << false;
    QTest::newRow("one comma") << "M,X1" << "M" << "" << "" << "M,X1" << false;
    QTest::newRow("no comma") << "KTR" << "" << "" << "" << "KTR" << false;
    QTest::newRow("empty") << "" << "" << "" << "" << "" << false;
    QTest::newRow("empty parts") << ",,," << "" << "" << "" << "" << false;
    QTest::newRow("more commas stay in the revision") << "M,X1,1,V2.00,extra" << "M" << "X1"
                                                      << "1" << "V2.00,extra" << false;
    // Revision ends at the 49th character of the reply: "Zelbor,KTR,1," is 13 characters.
    const QString longRevision = QStringLiteral("V2.00-") + QString(60, u'x');
    // The 13-character prefix leaves 49 - 13 = 36 characters for the revision.
    QTest::newRow("long revision cut at 49")
        << "Zelbor,KTR,1," + longRevision << "Zelbor" << "KTR" << "1" << longRevision.left(36)
        << false;
    // The first three parts are still taken, but the revision would start past the 49th character,
    // so it is empty.
    QTest::newRow("third comma beyond 49") << QString(50, u'a') + ",b,c,d" << QString(50, u'a')
                                           << "b" << "c" << "" << false;
    QTest::newRow("no third comma, long reply")
        << "M,X1" + QString(60, u'y') << "M" << "" << "" << ("M,X1" + QString(60, u'y')).left(49)
        << false;
}

void TestReplyHandler::identity() {
    QFETCH(QString, reply);
    QFETCH(QString, manufacturer);
    QFETCH(QString, model);
    QFETCH(QString, serial);
    QFETCH(QString, revision);
    QFETCH(bool, legacy);

    const DeviceIdentity id = ReplyHandler::parseIdentity(reply);
    QCOMPARE(id.manufacturer, manufacturer);
    QCOMPARE(id.model, model);
    QCOMPARE(id.deviceSerial, serial);
    QCOMPARE(id.revision, revision);
    QCOMPARE(ReplyHandler::isLegacyRevision(id.revision), legacy);
}

// Marker 31 is the identity reply. It fills the identity fields and the connection status from the
// trimmed line, shows the model in Label15, and sets legacyFirmware. It leaves options untouched.
void TestReplyHandler::identityReplyUpdatesState() {
    Panel panel;
    panel.state.identity.setAll(QStringLiteral("---"));
    panel.state.identity.options = QStringLiteral("3P");

    panel.reply(31, "  M,X1,123,V1.22\r\n");
    QCOMPARE(panel.state.connectionStatus, QStringLiteral("M,X1,123,V1.22"));
    QCOMPARE(panel.state.identity.manufacturer, QStringLiteral("M"));
    QCOMPARE(panel.state.identity.model, QStringLiteral("X1"));
    QCOMPARE(panel.state.identity.deviceSerial, QStringLiteral("123"));
    QCOMPARE(panel.state.identity.revision, QStringLiteral("V1.22"));
    QCOMPARE(panel.state.identity.options, QStringLiteral("3P")); // the option reply sets it
    QCOMPARE(panel.model.text(C::Label15), QStringLiteral("X1"));
    QVERIFY(panel.state.poll.legacyFirmware);

    // Every connection decides anew.
    panel.reply(31, "M,X2,124,V2.00\r\n");
    QVERIFY(!panel.state.poll.legacyFirmware);
    QCOMPARE(panel.model.text(C::Label15), QStringLiteral("X2"));
}

// Marker 32 is the option reply. "3P" switches to the three-phase layout. The poll ranges then
// widen from measEnd 9 and readbackEnd 43 to 23 and 58, which are the last measured and read-back
// markers in the field table above. "CR2" shows Button5, and "OT1" shows Button7.
void TestReplyHandler::options_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("threePhase");
    QTest::addColumn<QStringList>("shownButtons");

    QTest::newRow("3P,OT1") << QByteArray("3P,OT1\r\n") << true << QStringList{"Button7"};
    QTest::newRow("CR2") << QByteArray("CR2\r\n") << false << QStringList{"Button5"};
    QTest::newRow("all") << QByteArray("CR2,OT1,3P\r\n") << true
                         << QStringList{"Button5", "Button7"};
    QTest::newRow("none") << QByteArray("\r\n") << false << QStringList{};
    QTest::newRow("case-sensitive") << QByteArray("3p,cr2,ot1\r\n") << false << QStringList{};
    // Only the first 83 characters are searched.
    QTest::newRow("3P ending at 83") << QByteArray(81, 'x') + "3P\r\n" << true << QStringList{};
    // 81 characters plus "3P" end exactly at character 83 and are found. Here 82 plus "3P" end at
    // 84, so neither option is seen.
    QTest::newRow("3P beyond 83") << QByteArray(82, 'x') + "3P,CR2\r\n" << false
                                  << QStringList{};
}

void TestReplyHandler::options() {
    QFETCH(QByteArray, line);
    QFETCH(bool, threePhase);
    QFETCH(QStringList, shownButtons);

    Panel panel;
    panel.reply(32, line);

    // The stored options are the trimmed line, stored even when no option in it is recognised.
    QCOMPARE(panel.state.identity.options, QString::fromLatin1(line.trimmed()));
    PollState& poll = panel.state.poll;
    QCOMPARE(poll.measEnd, threePhase ? 23 : 9);
    QCOMPARE(poll.readbackEnd, threePhase ? 58 : 43);
    QCOMPARE(panel.model.visible(C::Label28), threePhase);
    QCOMPARE(panel.model.visible(C::Label1), !threePhase);
    QCOMPARE(panel.model.enabled(C::Edit24), threePhase);
    QCOMPARE(panel.model.enabled(C::Edit52), threePhase);

    QStringList shown;
    for (Control c : {C::Button5, C::Button6, C::Button7, C::Button8})
        if (panel.model.visible(c))
            shown.append(QLatin1String(controlName(c)));
    QCOMPARE(shown, shownButtons);
}

// A later option reply without "3P" narrows the poll ranges and disables the upper phases again.
// It neither clears their texts nor hides the option buttons an earlier reply showed.
void TestReplyHandler::optionReplyWithoutThreePhaseAfterThreePhase() {
    Panel panel;
    panel.reply(32, "3P,CR2,OT1\r\n");
    panel.model.setText(C::Edit24, QStringLiteral("229.9"));
    QCOMPARE(panel.state.poll.measEnd, 23);

    // The next connection's source reports no options: single phase again; the upper phases
    // are greyed out but keep their texts; a pair once shown stays as it is.
    panel.reply(32, "\r\n");
    QCOMPARE(panel.state.poll.measEnd, 9);
    QCOMPARE(panel.state.poll.readbackEnd, 43);
    QVERIFY(!panel.model.enabled(C::Edit24));
    QCOMPARE(panel.model.text(C::Edit24), QStringLiteral("229.9"));
    QVERIFY(panel.model.visible(C::Button5));
    QVERIFY(panel.model.visible(C::Button7));
}

// Runs with a core application and no widgets, since the tests work only on the model and state.
QTEST_GUILESS_MAIN(TestReplyHandler)
#include "tst_replyhandler.moc"
