#pragma once

#include "testrun/ReportTable.h"

#include <QAbstractTableModel>
#include <QColor>

namespace ktr {

// The report grid StringGrid2 over the report table: its report rows 1 ... rowCount() - 1, the
// titles of row 0 as column headers. Nothing is copied: a report of a million rows costs the
// grid no more than one of ten. sync() brings the shown row count up to the table's; the window
// calls it at most a few times a second, so a fast run does not lay out the grid for every row.
class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A failed row (one with a mark): dark red text on a light red ground.
    static constexpr QRgb kFailedText = 0xb00000;
    static constexpr QRgb kFailedBackground = 0xffd8d8;
    // Report row `reportRow` (from 1) has a mark: a limit failed.
    bool failed(int reportRow) const;

    explicit ReportTableModel(const ReportTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows the table as it stands now: rows added at the end are inserted, anything else
    // (fewer rows, rewritten titles, rows read from a file) shows the whole table anew.
    void sync();

private:
    const ReportTable& table_;
    int shownRows_ = 0;
};

} // namespace ktr
