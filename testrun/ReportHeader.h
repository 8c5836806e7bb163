#pragma once

#include <QString>

namespace ktr {

// The three texts that head every test report. Program-wide: they outlive the test window.
struct ReportHeader {
    QString reporter;
    QString unit;
    QString serialNumber;
};

} // namespace ktr
