#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

namespace ktr::sim {

// One command as an instrument received it, with the time it arrived (milliseconds of a
// monotonic clock).
struct ReceivedCommand {
    qint64 atMs = 0;
    QByteArray text;
};

// One reply line and the command it answered, as the transport sent it out.
struct AnsweredQuery {
    QByteArray query;
    QByteArray reply; // with its line end
};

// A simulated instrument on the bench: it takes one command line at a time and answers with
// reply lines. It records every command it receives, so tests can check what a program sent
// and when. The fault switches (silent, late, burst, noise) belong to the instrument; the
// transport that serves it (a pseudo-terminal or the simulated GPIB bus) honours them.
class Instrument {
public:
    virtual ~Instrument() = default;

    // Takes one received command line (without its "\n") and returns the reply lines, each
    // ending "\r\n"; an empty list for a command without reply or while silent.
    virtual QList<QByteArray> handle(const QByteArray& line, qint64 nowMs) = 0;

    const std::vector<ReceivedCommand>& received() const { return received_; }
    void clearReceived() {
        received_.clear();
        answered_.clear();
    }
    // Every reply line sent, with the command it answered, in the order they went out: a program
    // that shows a reply can be checked against what the reply was for.
    const std::vector<AnsweredQuery>& answered() const { return answered_; }
    void recordAnswer(const QByteArray& query, const QByteArray& reply) {
        answered_.push_back({query, reply});
    }

    // Commands the instrument did not understand or could not apply.
    int errorCount() const { return errorCount_; }

    // Stops answering (commands are still received and applied).
    void setSilent(bool on) { silent_ = on; }
    bool silent() const { return silent_; }
    // Answers late, by this many milliseconds.
    void setReplyDelayMs(int ms) { replyDelayMs_ = qMax(0, ms); }
    int replyDelayMs() const { return replyDelayMs_; }
    // Each reply's delay varies by up to this many milliseconds either way (never below 0),
    // like a source whose firmware or adapter is busy now and then. Replies keep their order.
    void setJitterMs(int ms) { jitterMs_ = qMax(0, ms); }
    int jitterMs() const { return jitterMs_; }
    // Holds one reply back and sends it together with the next one in one write.
    void setBurst(bool on) { burst_ = on; }
    bool burst() const { return burst_; }
    // Puts noise on the line: control bytes before each reply and, after every third reply,
    // a line of garbage.
    void setNoise(bool on) { noise_ = on; }
    bool noise() const { return noise_; }
    // Answers `query` (compared without case and without surrounding blanks) with exactly these
    // bytes in place of the model's reply: an error text, an empty line, noise without a line end.
    void setFixedReply(const QByteArray& query, const QByteArray& bytes) {
        fixedReplies_[query.trimmed().toLower()] = bytes;
    }

protected:
    Instrument() = default;
    Instrument(const Instrument&) = default;
    Instrument& operator=(const Instrument&) = default;

    void record(const QByteArray& line, qint64 nowMs) { received_.push_back({nowMs, line}); }
    void countError() { ++errorCount_; }
    // The replies as the line carries them: nothing while silent, noise added when asked for.
    QList<QByteArray> deliver(QList<QByteArray> replies);
    // The fixed reply set for this command line, if any.
    std::optional<QByteArray> fixedReply(const QByteArray& line) const {
        const auto it = fixedReplies_.find(line.trimmed().toLower());
        return it == fixedReplies_.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }

private:
    std::vector<ReceivedCommand> received_;
    std::vector<AnsweredQuery> answered_;
    int errorCount_ = 0;
    int jitterMs_ = 0;
    bool silent_ = false;
    int replyDelayMs_ = 0;
    bool burst_ = false;
    bool noise_ = false;
    int noiseCounter_ = 0;
    std::map<QByteArray, QByteArray> fixedReplies_;
};

} // namespace ktr::sim
