#pragma once

#include "link/CommLog.h"
#include "panel/AppState.h"
#include "panel/PanelModel.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace ktr {

// Puts every line received from the source (or read over GPIB by the poll) where it belongs: it
// logs the line, then dispatches it by the query marker of the poll, the index of the last query
// sent. Readings and settings go into their fields, the status word into the six flag
// indicators, switch states into the visible button of their pair, and the identity and option
// replies into the device identity and the layout.
class ReplyHandler {
public:
    // Only this many characters of the option reply are searched for option markers, like the
    // source's own short option list; markers further out are ignored.
    static constexpr int kOptionSearchLength = 83;
    // The revision never reaches past this character of the identity reply.
    static constexpr int kRevisionLastChar = 49;
    // Readings and settings are cut to this many characters, phase angles to kAngleLength
    // followed by the degree sign.
    static constexpr int kFieldLength = 8;
    static constexpr int kAngleLength = 5;
    static constexpr int kStatusLength = 8;

    // Bits of the status word.
    enum StatusBit : qint32 {
        OverloadPhase1 = 1,
        OverloadPhase2 = 2,
        OverloadPhase3 = 4,
        ConstantCurrentPhase1 = 8,
        ConstantCurrentPhase2 = 16,
        ConstantCurrentPhase3 = 32,
    };

    struct OptionFlags {
        bool threePhase = false;
        bool rangeSwitch = false; // "CR2": the x10 current range
        bool ot1 = false;         // "OT1"
    };

    // Told of each reading of a phase as it is dispatched: the phase (0 to 2), the reading's
    // place in the phase's run of measurement queries (0 voltage ... 6 crest factor) and the
    // whole trimmed reply.
    using ReadingObserver = std::function<void(int phase, int reading, const QString& text)>;

    ReplyHandler(AppState& state, PanelModel& model, CommLog& log);

    void setReadingObserver(ReadingObserver observer) { readingObserver_ = std::move(observer); }

    // HandleReply: logs the line, then dispatches its trimmed text by the query marker.
    void handleReply(const QByteArray& line);
    // The same for a line known to answer the poll query with index `marker`.
    void handleReply(const QByteArray& line, int marker);
    // A line that answers no poll query (a console query's reply, a line nobody asked for):
    // logged, and counted as a sign of life, but put in no field.
    void logReply(const QByteArray& line);
    // How many lines with something in them handleReply has taken (the status bar's "last
    // reply" follows it).
    quint64 repliesHandled() const { return repliesHandled_; }

    // The pure parts, each of them on the trimmed reply text.
    // The first eight characters: a reading or setting as the field shows it.
    static QString fieldText(const QString& t);
    // The first five characters and "°": a phase angle as the field shows it.
    static QString angleText(const QString& t);
    // The first eight characters read as an integer: optional sign, decimal digits, or hex digits
    // after "$" or "0x"; reading stops at the first other character; no digits give 0.
    static qint32 parseStatusWord(const QString& t);
    // A switch reply means "on" only when its first eight characters are exactly "1".
    static bool switchIsOn(const QString& t);
    // manufacturer,model,serial,revision split at the first three commas (options left empty).
    static DeviceIdentity parseIdentity(const QString& t);
    // The firmware revisions that know no status query.
    static bool isLegacyRevision(const QString& revision);
    static OptionFlags parseOptions(const QString& t, const QString& threePhaseMarker);

private:
    void showStatus(const QString& t);
    void showIdentity(const QString& t);
    void showOptions(const QString& t);
    void notifyReading(int marker, const QString& t);

    AppState& state_;
    PanelModel& model_;
    CommLog& log_;
    ReadingObserver readingObserver_;
    quint64 repliesHandled_ = 0;
};

} // namespace ktr
