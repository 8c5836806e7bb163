/*
 * Holds one test window's session: the runner works over the table, the given header and
 * variables, the link adapter and the clock. Its Auto Save goes through whatever writer was set.
 * The runner's new-report and written-row signals mark the report changed, and a save clears that.
 * open and close pair up through open_, so each acts once until the other runs.
 */
#include "testrun/TestSession.h"

#include "link/InstrumentLink.h"
#include "link/KtrError.h"

namespace ktr {

TestSession::TestSession(InstrumentLink& link, ReportHeader& header, TestVariables& variables,
                         QObject* parent)
    : QObject(parent), link_(link), adapter_(link),
      runner_(table_, header, variables, adapter_, clock_) {
    // With no writer set, the throw leaves reportChanged_ as it was. After a write, the flag is
    // cleared before the path is announced.
    runner_.setAutoSave([this](const ReportHeader& h) {
        if (!autoSaveWriter_)
            throw KtrError(QStringLiteral("Auto Save: this program has no report writer"));
        const QString path = autoSaveWriter_(h);
        reportChanged_ = false;
        emit reportSaved(path);
    });
    connect(&runner_, &TestRunner::reportRowWritten, this, [this] { reportChanged_ = true; });
    connect(&runner_, &TestRunner::reportStarted, this, [this] { reportChanged_ = true; });
}

// Releases the device and ports even when the window never called close.
TestSession::~TestSession() { close(); }

QStringList TestSession::open() {
    if (open_)
        return {};
    open_ = true;
    runner_.auxPorts().assign();
    if (!link_.serialMode())
        link_.openGpibDevice(link_.settings().gpibAddress, link_.settings().ioType);
    return {};
}

void TestSession::close() {
    if (!open_)
        return;
    open_ = false;
    if (!link_.serialMode())
        link_.releaseGpibDevice();
    runner_.auxPorts().closeAll();
}

} // namespace ktr
