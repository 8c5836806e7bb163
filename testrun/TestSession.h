#pragma once

#include "testrun/LinkRunnerAdapter.h"
#include "testrun/Stopwatch.h"
#include "testrun/TestRunner.h"
#include "testrun/TestTable.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace ktr {

class InstrumentLink;

// One opening of the test window without its widgets: the test table, the runner over the real
// link, the auxiliary ports and the GPIB device opened for the window's lifetime, and whether the
// table or the report changed since they were last saved or opened (so that closing can ask).
class TestSession : public QObject {
    Q_OBJECT
public:
    TestSession(InstrumentLink& link, ReportHeader& header, TestVariables& variables,
                QObject* parent = nullptr);
    ~TestSession() override;

    // What the window's creation does with the link: the auxiliary ports are given their found
    // ports (the runner opens those the table uses when a run starts), then (on a GPIB link) the
    // GPIB device is opened. Returns the messages of what could not be opened; the rest of the
    // set-up goes ahead.
    QStringList open();
    // What the window's closing does: on a GPIB link the device is released (device clear and
    // go-to-local), then the auxiliary ports are closed. Runs once; later calls do nothing.
    void close();
    bool isOpen() const { return open_; }

    TestTable& table() { return table_; }
    TestRunner& runner() { return runner_; }
    InstrumentLink& link() { return link_; }

    // A line received on any port while the window exists (after the reply handler had it).
    void evaluateReply(const QByteArray& line) { runner_.evaluateReply(line); }

    // Changes since the last save or open. The window marks the table changed on every edit;
    // every report row and every new report marks the report changed.
    bool tableChanged() const { return tableChanged_; }
    bool reportChanged() const { return reportChanged_; }
    void setTableChanged(bool changed) { tableChanged_ = changed; }
    void setReportChanged(bool changed) { reportChanged_ = changed; }

    // The report writer the Auto Save of a run calls with the report header; it returns the
    // path it wrote and throws KtrError when it cannot write. Without one, an Auto Save reports
    // that no writer is there.
    using ReportWriter = std::function<QString(const ReportHeader&)>;
    void setAutoSaveWriter(ReportWriter writer) { autoSaveWriter_ = std::move(writer); }

signals:
    // The Auto Save of a run wrote the report to `path`.
    void reportSaved(const QString& path);

private:
    InstrumentLink& link_;
    LinkRunnerAdapter adapter_;
    SystemRunClock clock_;
    TestTable table_;
    TestRunner runner_;
    ReportWriter autoSaveWriter_;
    bool open_ = false;
    bool tableChanged_ = false;
    bool reportChanged_ = false;
};

} // namespace ktr
