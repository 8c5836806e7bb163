/*
 * Carries out text commands on the simulated power source, its pseudo-terminal server and the
 * meters registered under their COM numbers. execute() splits a line into a lower-cased word and
 * the trimmed rest, and returns the reply lines. A reply is "ok", an "error" line with a reason, a
 * listing ended by "end", or nothing for an empty line or "quit". Commands taking an optional port
 * act on the source when the port is left out.
 */
#include "sim/BenchControl.h"

#include "sim/MeterModel.h"
#include "sim/PtyServer.h"
#include "sim/SimText.h"
#include "sim/SourceModel.h"
#include "sim/TcpBridge.h"

namespace ktr::sim {

namespace {
const QByteArray kOk("ok");

// Only "1", "on", "0" and "off" are accepted, and case matters, so "On" gives no value and the
// caller reports an error.
std::optional<bool> flag(const QByteArray& arg) {
    if (arg == "1" || arg == "on")
        return true;
    if (arg == "0" || arg == "off")
        return false;
    return std::nullopt;
}
} // namespace

BenchControl::BenchControl(SourceModel& source, PtyServer& sourceServer, QString portMapFolder,
                           qint64 originMs)
    : source_(source), sourceServer_(sourceServer), portMapFolder_(std::move(portMapFolder)),
      sourceCom_(sourceServer.comNumber()), originMs_(originMs) {}

void BenchControl::addMeter(int comNumber, MeterModel& meter, PtyServer& server) {
    // A second meter added under the same COM number replaces the first.
    meters_[comNumber] = {&meter, &server};
}

QList<QByteArray> BenchControl::execute(const QByteArray& line) {
    const QByteArray t = text::trimmed(line);
    const qsizetype blank = t.indexOf(' ');
    // Only the word is lower-cased; the argument keeps its case, so "options" and "model" store it
    // as typed.
    const QByteArray word = (blank < 0 ? t : t.left(blank)).toLower();
    const QByteArray arg = blank < 0 ? QByteArray() : text::trimmed(t.mid(blank + 1));
    const auto bad = [&](const char* why) { return QList<QByteArray>{QByteArray("error ") + why}; };

    if (word.isEmpty())
        return {};
    if (word == "quit") {
        quit_ = true;
        return {};
    }
    if (word == "received" || word == "clear") {
        Instrument* instrument = &source_;
        if (!arg.isEmpty()) {
            // toInt yields 0 for a non-numeric argument, so "received x" looks for a meter on COM
            // 0.
            const auto it = meters_.find(arg.toInt());
            if (it == meters_.end())
                return bad("no such port");
            instrument = it->second.meter;
        }
        if (word == "clear") {
            instrument->clearReceived();
            return {kOk};
        }
        QList<QByteArray> out;
        for (const ReceivedCommand& c : instrument->received())
            out.append("R " + QByteArray::number(c.atMs - originMs_) + ' ' + c.text);
        out.append("end");
        return out;
    }
    if (word == "silent" || word == "burst" || word == "noise") {
        const std::optional<bool> on = flag(arg);
        if (!on)
            return bad("expected 0 or 1");
        if (word == "silent")
            source_.setSilent(*on);
        else if (word == "burst")
            source_.setBurst(*on);
        else
            source_.setNoise(*on);
        return {kOk};
    }
    if (word == "delay" || word == "jitter") {
        bool ok = false;
        const int ms = arg.toInt(&ok);
        if (!ok || ms < 0)
            return bad("expected milliseconds");
        if (word == "delay")
            source_.setReplyDelayMs(ms);
        else
            source_.setJitterMs(ms);
        return {kOk};
    }
    if (word == "unplug") {
        if (arg.isEmpty()) {
            sourceServer_.unplug();
            return {kOk};
        }
        const auto it = meters_.find(arg.toInt());
        if (it == meters_.end())
            return bad("no such port");
        it->second.server->unplug();
        return {kOk};
    }
    if (word == "plug") {
        if (sourceServer_.isRunning())
            return bad("already plugged");
        // The port is reopened under the COM number read at construction, so the source keeps its
        // number across unplug and plug.
        if (!sourceServer_.start(portMapFolder_, sourceCom_))
            return bad("cannot open a pseudo-terminal");
        // The port map entry is written again only when a bridge is attached.
        if (sourceBridge_ && !sourceBridge_->registerEntry())
            return bad("cannot write the port map entry");
        return {"COM" + QByteArray::number(sourceCom_) + ' ' +
                    sourceServer_.slavePath().toLocal8Bit(),
                kOk};
    }
    if (word == "termios") {
        PtyServer* server = &sourceServer_;
        if (!arg.isEmpty()) {
            const auto it = meters_.find(arg.toInt());
            if (it == meters_.end())
                return bad("no such port");
            server = it->second.server;
        }
        const QByteArray settings = server->terminalSettings();
        if (settings.isEmpty())
            return bad("unplugged");
        return {"COM" + QByteArray::number(server->comNumber()) + ' ' + settings};
    }
    if (word == "options") {
        source_.setOptions(arg);
        return {kOk};
    }
    if (word == "phases") {
        if (arg != "1" && arg != "3")
            return bad("expected 1 or 3");
        source_.setPhases(arg.toInt());
        return {kOk};
    }
    if (word == "revision" || word == "model") {
        SourceConfig c = source_.config();
        (word == "revision" ? c.revision : c.model) = arg;
        source_.setConfig(c);
        return {kOk};
    }
    if (word == "load") {
        const std::optional<double> ohms = text::number(arg);
        if (!ohms || *ohms <= 0.0)
            return bad("expected ohms");
        source_.setLoadOhms(*ohms);
        return {kOk};
    }
    if (word == "meter") {
        // simplified() folds runs of blanks, so "meter  3   12.5" splits into exactly two parts;
        // any other count is an error.
        const QList<QByteArray> parts = arg.simplified().split(' ');
        const auto it = meters_.find(parts.value(0).toInt());
        if (it == meters_.end() || parts.size() != 2)
            return bad("expected: meter N VALUE|probe");
        // "probe" clears the meter's value instead of setting one.
        if (parts[1] == "probe") {
            it->second.meter->clearValue();
            return {kOk};
        }
        const std::optional<double> v = text::number(parts[1]);
        if (!v)
            return bad("expected a number");
        it->second.meter->setValue(*v);
        return {kOk};
    }
    return bad("unknown command");
}

} // namespace ktr::sim
