/*
 * Turns each reply line from the source into what the panel shows, chosen by the poll-table marker
 * of the query it answers. handleReply() logs the line, counts it when its trimmed text is not
 * empty, then looks the marker up in kDispatch and branches by reply kind. A status word sets six
 * indicators and clears the pending-status flag; readings and angles are cut to a fixed length;
 * switch states show one of a pair of controls; identity and options replies fill AppState and
 * pick the panel layout. The parsing helpers are static and work only on the trimmed text they are
 * given.
 */
#include "panel/ReplyHandler.h"

#include "link/DeviceText.h"
#include "panel/PanelLayout.h"

#include <QStringView>
#include <array>

namespace ktr {

namespace {

using C = Control;

enum class Reply {
    Status,   // the status word: six flag indicators
    Field,    // a reading or setting: the first eight characters into `shown`
    Angle,    // a phase angle: the first five characters and "°" into `shown`
    Switch,   // a switch state: `shown` when on, `other` when off
    Identity, // "*idn?"
    Options,  // "*opt?"
};

// shown is the control that takes the text, or the one shown when the switch is on; other is the
// one shown when it is off. Control::Count marks a slot the reply kind does not use.
struct DispatchRow {
    int marker;
    Reply reply;
    Control shown = C::Count;
    Control other = C::Count;
};

// What the reply to each query of the poll table means. Markers not listed (0, 24 to 30) are
// left alone.
constexpr DispatchRow kDispatch[] = {
    {1, Reply::Status},
    {2, Reply::Field, C::Edit1},
    {3, Reply::Field, C::Edit2},
    {4, Reply::Field, C::Edit5},
    {5, Reply::Field, C::Edit6},
    {6, Reply::Field, C::Edit7},
    {7, Reply::Field, C::Edit8},
    {8, Reply::Field, C::Edit9},
    {9, Reply::Switch, C::BitBtn2, C::BitBtn1},
    {10, Reply::Field, C::Edit24},
    {11, Reply::Field, C::Edit25},
    {12, Reply::Field, C::Edit26},
    {13, Reply::Field, C::Edit27},
    {14, Reply::Field, C::Edit28},
    {15, Reply::Field, C::Edit29},
    {16, Reply::Field, C::Edit30},
    {17, Reply::Field, C::Edit31},
    {18, Reply::Field, C::Edit32},
    {19, Reply::Field, C::Edit33},
    {20, Reply::Field, C::Edit34},
    {21, Reply::Field, C::Edit35},
    {22, Reply::Field, C::Edit36},
    {23, Reply::Field, C::Edit37},
    {31, Reply::Identity},
    {32, Reply::Options},
    {33, Reply::Field, C::Edit14},
    {34, Reply::Field, C::Edit18},
    {35, Reply::Field, C::Edit15},
    {36, Reply::Field, C::Edit17},
    {37, Reply::Angle, C::Edit22},
    {38, Reply::Field, C::Edit16},
    {39, Reply::Switch, C::BitBtn2, C::BitBtn1},
    {40, Reply::Switch, C::BitBtn5, C::BitBtn6},
    {41, Reply::Switch, C::BitBtn3, C::BitBtn4},
    {42, Reply::Field, C::Edit21},
    {43, Reply::Field, C::Edit23},
    {44, Reply::Field, C::Edit38},
    {45, Reply::Field, C::Edit39},
    {46, Reply::Field, C::Edit40},
    {47, Reply::Field, C::Edit41},
    {48, Reply::Field, C::Edit42},
    {49, Reply::Field, C::Edit43},
    {50, Reply::Field, C::Edit44},
    {51, Reply::Field, C::Edit45},
    {52, Reply::Field, C::Edit46},
    {53, Reply::Field, C::Edit47},
    {54, Reply::Field, C::Edit48},
    {55, Reply::Field, C::Edit49},
    {56, Reply::Angle, C::Edit50},
    {57, Reply::Angle, C::Edit51},
    {58, Reply::Angle, C::Edit52},
};

// Linear search of kDispatch. A null result means the marker is unlisted, so handleReply() stops
// after logging and counting.
const DispatchRow* findRow(int marker) {
    for (const DispatchRow& row : kDispatch)
        if (row.marker == marker)
            return &row;
    return nullptr;
}

struct FlagRow {
    qint32 bit;
    Control indicator;
};

// Each status bit paired with the indicator it makes visible when set; an indicator whose bit is
// clear is hidden.
constexpr FlagRow kStatusFlags[] = {
    {ReplyHandler::OverloadPhase1, C::BitBtn14},
    {ReplyHandler::OverloadPhase2, C::BitBtn15},
    {ReplyHandler::OverloadPhase3, C::BitBtn16},
    {ReplyHandler::ConstantCurrentPhase1, C::BitBtn11},
    {ReplyHandler::ConstantCurrentPhase2, C::BitBtn12},
    {ReplyHandler::ConstantCurrentPhase3, C::BitBtn13},
};

// The first marker of the readings of phase 1, 2, 3; each phase has seven in a row.
constexpr std::array<int, 3> kFirstReadingMarker{2, 10, 17};
// A reading's phase and index come from its marker. Marker 12 gives 12 - 2 = 10, which is too
// large for phase 1, then 12 - 10 = 2, so phase index 1, reading 2. Marker 17 gives 0 against 17,
// so phase index 2, reading 0.
constexpr int kReadingsPerPhase = 7;

constexpr std::array<const char*, 4> kLegacyRevisions{"V1.21", "V1.22", "V1.23", "V1.23E"};

// Characters a to b of t, counted from 1; empty when b < a, clamped to the text.
QString chars(const QString& t, qsizetype a, qsizetype b) {
    // Example: chars("ABCDEF", 2, 4) takes mid(1, 3), which is "BCD". A b of 0 or less, as from a
    // missing comma, yields an empty string.
    a = qMax<qsizetype>(a, 1);
    b = qMin(b, t.size());
    return b < a ? QString() : t.mid(a - 1, b - a + 1);
}

int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= '0' && u <= '9')
        v = u - '0';
    else if (u >= 'a' && u <= 'f')
        v = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        v = u - 'A' + 10;
    // A letter beyond the base counts as no digit. For example, 'b' in base 10 gives 11, which
    // becomes -1 and ends parsing.
    return v < base ? v : -1;
}

} // namespace

ReplyHandler::ReplyHandler(AppState& state, PanelModel& model, CommLog& log)
    : state_(state), model_(model), log_(log) {}

// Takes the marker from state_.poll.queryMarker, for callers that do not pass one.
void ReplyHandler::handleReply(const QByteArray& line) {
    handleReply(line, state_.poll.queryMarker);
}

// Logs and counts like handleReply() but changes no field or state.
void ReplyHandler::logReply(const QByteArray& line) {
    log_.logLine(line);
    if (!trimControl(fromDevice(line)).isEmpty())
        ++repliesHandled_;
}

// Counting happens before the lookup, so replies to unlisted markers still add to repliesHandled_.
void ReplyHandler::handleReply(const QByteArray& line, int marker) {
    log_.logLine(line);
    const QString t = trimControl(fromDevice(line));
    if (!t.isEmpty())
        ++repliesHandled_;
    const DispatchRow* row = findRow(marker);
    if (!row)
        return;
    switch (row->reply) {
    case Reply::Status:
        showStatus(t);
        break;
    case Reply::Field:
        model_.setText(row->shown, fieldText(t));
        notifyReading(row->marker, t);
        break;
    case Reply::Angle:
        model_.setText(row->shown, angleText(t));
        break;
    // Only a reply whose first kFieldLength characters are exactly "1" counts as on; anything
    // else, empty included, shows other.
    case Reply::Switch:
        if (switchIsOn(t))
            model_.showOneOf(row->shown, row->other);
        else
            model_.showOneOf(row->other, row->shown);
        break;
    case Reply::Identity:
        showIdentity(t);
        break;
    case Reply::Options:
        showOptions(t);
        break;
    }
}

QString ReplyHandler::fieldText(const QString& t) {
    return t.left(kFieldLength);
}

QString ReplyHandler::angleText(const QString& t) {
    return t.left(kAngleLength) + QChar(0x00B0);
}

// Example: "+$1F" reads as sign +, then hex because of '$', so 31; "-12" reads as -12. Parsing
// stops at the first non-digit, so text without digits gives 0. Only the first kStatusLength
// characters are read.
qint32 ReplyHandler::parseStatusWord(const QString& text) {
    const QString t = text.left(kStatusLength);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < t.size() && t[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // At most eight characters: the value fits in 32 bits (eight hex digits need no sign or
    // prefix, so never more than seven follow one).
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const int d = digitValue(t[i], base);
        if (d < 0)
            break;
        value = value * base + d;
    }
    return static_cast<qint32>(negative ? -value : value);
}

bool ReplyHandler::switchIsOn(const QString& t) {
    return t.left(kFieldLength) == u"1";
}

// Example: "MAKER,X1,123,V1.22" has commas at 6, 9 and 13, giving manufacturer "MAKER", model
// "X1", serial "123" and revision from character 14. Without commas, all three positions stay 0,
// so the first three parts are empty and the revision takes the text's start.
DeviceIdentity ReplyHandler::parseIdentity(const QString& t) {
    // Positions of the first three commas, counted from 1; 0 when missing.
    std::array<qsizetype, 3> comma{0, 0, 0};
    qsizetype from = 0;
    for (qsizetype& c : comma) {
        const qsizetype at = t.indexOf(u',', from);
        if (at < 0)
            break;
        c = at + 1;
        from = at + 1;
    }
    DeviceIdentity id;
    id.manufacturer = chars(t, 1, comma[0] - 1);
    id.model = chars(t, comma[0] + 1, comma[1] - 1);
    id.deviceSerial = chars(t, comma[1] + 1, comma[2] - 1);
    id.revision = chars(t, comma[2] + 1, kRevisionLastChar);
    return id;
}

bool ReplyHandler::isLegacyRevision(const QString& revision) {
    for (const char* legacy : kLegacyRevisions)
        if (revision.contains(QLatin1String(legacy)))
            return true;
    return false;
}

// The three-phase marker comes from the caller, so PollState decides what to look for. The other
// two options use fixed codes, and only the first kOptionSearchLength characters are searched.
ReplyHandler::OptionFlags ReplyHandler::parseOptions(const QString& t,
                                                     const QString& threePhaseMarker) {
    const QString searched = t.left(kOptionSearchLength);
    OptionFlags flags;
    flags.threePhase = searched.contains(threePhaseMarker);
    flags.rangeSwitch = searched.contains(u"CR2");
    flags.ot1 = searched.contains(u"OT1");
    return flags;
}

// Only Field replies reach here. Markers outside the three runs of seven, such as 33 to 55, notify
// nothing.
void ReplyHandler::notifyReading(int marker, const QString& t) {
    if (!readingObserver_)
        return;
    for (int phase = 0; phase < int(kFirstReadingMarker.size()); ++phase) {
        const int reading = marker - kFirstReadingMarker[phase];
        if (reading >= 0 && reading < kReadingsPerPhase) {
            readingObserver_(phase, reading, t);
            return;
        }
    }
}

void ReplyHandler::showStatus(const QString& t) {
    PollState& poll = state_.poll;
    poll.statusWord = parseStatusWord(t);
    for (const FlagRow& flag : kStatusFlags)
        model_.setVisible(flag.indicator, (poll.statusWord & flag.bit) != 0);
    // Clearing the flag marks the status query as answered; it is cleared even when the text held
    // no digits.
    poll.statusReplyPending = false;
}

// The full reply is kept as the connection status. The four parts are copied one by one so that
// the other members of state_.identity, such as options, stay as they were.
void ReplyHandler::showIdentity(const QString& t) {
    state_.connectionStatus = t;
    const DeviceIdentity id = parseIdentity(t);
    DeviceIdentity& identity = state_.identity;
    identity.manufacturer = id.manufacturer;
    identity.model = id.model;
    identity.deviceSerial = id.deviceSerial;
    identity.revision = id.revision;
    model_.setText(Control::Label15, identity.model);
    state_.poll.legacyFirmware = isLegacyRevision(identity.revision);
}

// The raw options text is stored first. The layout is then switched to three-phase or single-phase
// on every options reply.
void ReplyHandler::showOptions(const QString& t) {
    state_.identity.options = t;
    const OptionFlags flags = parseOptions(t, state_.poll.threePhaseMarker);
    if (flags.threePhase)
        PanelLayout::showThreePhaseLayout(model_, state_.poll);
    else
        PanelLayout::showSinglePhaseLayout(model_, state_.poll);
    // An option that is absent leaves its pair as it is (hidden since start).
    if (flags.rangeSwitch)
        model_.showOneOf(Control::Button5, Control::Button6);
    if (flags.ot1)
        model_.showOneOf(Control::Button7, Control::Button8);
}

} // namespace ktr
