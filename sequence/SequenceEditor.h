#pragma once

#include "sequence/SequenceTable.h"
#include "sequence/SequenceTransfer.h"

#include <QObject>
#include <QString>

#include <functional>

namespace ktr {

class InstrumentLink;

// The sequence window's behaviour without its widgets: the table with its defaults, "Count:" and
// "SEQ Nr.:", the sequence files, the transfer and the four memory commands, and whether the
// table holds changes that no file has. Commands go to the source through the link's send rule
// (serial port 1, or GPIB bracketed by LinkBusy and dropped while it is set); an error is shown
// through the general error report. The buttons first open the source's serial port again when
// it was lost, as Connect does; a transfer ends at its first failed command.
class SequenceEditor : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kReadErrorTime = "Read Error Time !";

    // Shows an error message to the operator (the general error report).
    using Report = std::function<void(const QString& message)>;

    SequenceEditor(InstrumentLink& link, Report report, QObject* parent = nullptr);
    ~SequenceEditor() override;

    SequenceTable& table() { return table_; }
    SequenceTransfer& transfer() { return transfer_; }

    const QString& count() const { return count_; }
    void setCount(const QString& text) { count_ = text; }
    const QString& sequenceNumber() const { return sequenceNumber_; }
    void setSequenceNumber(const QString& text) { sequenceNumber_ = text; }

    // "Sequenz", or "Sequenz " and the full name of the file last opened or saved.
    const QString& caption() const { return caption_; }

    // The table holds changes that were not saved (an edit or a block operation since the
    // window opened, the last file read or the last save).
    bool modified() const { return modified_; }
    void markModified() { modified_ = true; }

    // The window opens: in GPIB mode the device is opened.
    void open();
    // The window closes: a transfer ends at once; in GPIB mode the device is released.
    void close();

    // Open sequence file: nothing for an empty name or a file that does not exist (any more);
    // otherwise the caption takes the name and the file is read into rows 1 to 51. A time field
    // that fails the check is reported as "Read Error Time !" once per line. Throws KtrError
    // when the file cannot be read, or is not a sequence file (SequenceFile::notASequenceFile);
    // the table, the caption and the changes then stay as they were.
    void openFile(const QString& path);
    // Save sequence file: nothing for an empty name; otherwise the caption takes the name and
    // rows 1 to 51 are written. Throws KtrError when the file cannot be written.
    void saveFile(const QString& path);

    // The buttons.
    void Button3Click(); // "Transfer SEQ"
    void Button5Click(); // "Go SEQ"
    void Button6Click(); // "Stop SEQ"
    void Button7Click(); // "Load SEQ"
    void Button8Click(); // "Store SEQ"

signals:
    void captionChanged(const QString& caption);
    // The table was read from a file: every cell may have changed.
    void tableReplaced();

private:
    // Sends one command by the link's rule; an error is reported, and false returned.
    bool send(const QByteArray& command);
    // The same without the report: returns the error, or an empty text when the command went.
    QString sendQuietly(const QByteArray& command);
    // On a serial link, opens the source's port when it is closed; reports what to do and
    // returns false when it cannot.
    bool sourceReady();
    void setCaption(const QString& caption);

    InstrumentLink& link_;
    Report report_;
    SequenceTable table_;
    SequenceTransfer transfer_;
    QString count_ = QStringLiteral("1");
    QString sequenceNumber_ = QStringLiteral("0");
    QString caption_ = QStringLiteral("Sequenz");
    bool modified_ = false;
    bool open_ = false;
    bool reporting_ = false;
};

} // namespace ktr
