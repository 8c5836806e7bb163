#include "sequence/SequenceEditor.h"

#include "link/DeviceText.h"
#include "link/InstrumentLink.h"
#include "link/KtrError.h"
#include "sequence/SequenceFile.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace ktr {

SequenceEditor::SequenceEditor(InstrumentLink& link, Report report, QObject* parent)
    : QObject(parent), link_(link), report_(std::move(report)),
      transfer_(
          table_, [this] { return count_; },
          [this](const QByteArray& command) { return sendQuietly(command); }) {
    // The transfer has ended before its failure is shown.
    connect(&transfer_, &SequenceTransfer::failed, this,
            [this](const QString& message) { report_(message); });
}

SequenceEditor::~SequenceEditor() { transfer_.stop(); }

void SequenceEditor::open() {
    if (open_)
        return;
    open_ = true;
    if (!link_.serialMode())
        link_.openGpibDevice(link_.settings().gpibAddress, link_.settings().ioType);
}

void SequenceEditor::close() {
    if (!open_)
        return;
    open_ = false;
    transfer_.stop();
    link_.releaseGpibDevice();
}

QString SequenceEditor::sendQuietly(const QByteArray& command) {
    try {
        link_.sendToSource(command);
        return QString();
    } catch (const KtrError& e) {
        return e.message();
    }
}

bool SequenceEditor::sourceReady() {
    if (!link_.serialMode() || link_.sourcePort().isOpen())
        return true;
    // The source's port was lost and may be back: open it as Connect does, so the operator
    // need not leave the window (and the table in it) to get it again.
    try {
        link_.openSourcePort();
        return true;
    } catch (const KtrError& e) {
        report_(InstrumentLink::sourcePortAdvice(e.message(), link_.settings().serialPort));
        return false;
    }
}

bool SequenceEditor::send(const QByteArray& command) {
    // While one send error is on the screen, the transfer's later commands fail quietly instead
    // of stacking one message box on top of the other.
    if (reporting_) {
        try {
            link_.sendToSource(command);
            return true;
        } catch (const KtrError&) {
            return false;
        }
    }
    try {
        link_.sendToSource(command);
        return true;
    } catch (const KtrError& e) {
        reporting_ = true;
        const auto done = qScopeGuard([this] { reporting_ = false; });
        report_(e.message());
        return false;
    }
}

void SequenceEditor::setCaption(const QString& caption) {
    if (caption_ == caption)
        return;
    caption_ = caption;
    emit captionChanged(caption_);
}

void SequenceEditor::openFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Read into a copy first: a file that is not a sequence file (a text, a report, a picture)
    // leaves the table, the caption and the changes as they were, with one message instead of
    // one box per line.
    SequenceTable read = table_;
    const SequenceFile::ReadReport report = SequenceFile::read(path, read);
    if (const QString why = SequenceFile::notASequenceFile(report); !why.isEmpty())
        throw KtrError(path + QStringLiteral(" is not a sequence file (") + why + QLatin1Char(')'));
    setCaption(QStringLiteral("Sequenz ") + path);
    table_ = read;
    modified_ = false;
    emit tableReplaced();
    for (int i = 0; i < report.badLines; ++i)
        report_(QString::fromLatin1(kReadErrorTime));
}

void SequenceEditor::saveFile(const QString& path) {
    if (path.isEmpty())
        return;
    setCaption(QStringLiteral("Sequenz ") + path);
    SequenceFile::write(path, table_, LinkAtTarget::Follow); // chosen in the file dialog
    modified_ = false;
}

void SequenceEditor::Button3Click() {
    if (transfer_.buttonEnabled() && sourceReady())
        transfer_.start();
}

void SequenceEditor::Button5Click() {
    if (sourceReady())
        send("SEQ:GO," + toDevice(count_) + "\n");
}

void SequenceEditor::Button6Click() {
    // The serial line takes the stop command with a comma, GPIB without.
    if (sourceReady())
        send(link_.serialMode() ? QByteArrayLiteral("SEQ:STOP,\n")
                                : QByteArrayLiteral("SEQ:STOP\n"));
}

void SequenceEditor::Button7Click() {
    if (sourceReady())
        send("SEQ:LOAD," + toDevice(sequenceNumber_) + "\n");
}

void SequenceEditor::Button8Click() {
    if (sourceReady())
        send("SEQ:STORE," + toDevice(sequenceNumber_) + "\n");
}

} // namespace ktr
