#pragma once

#include "testrun/TestTable.h"

#include <QAbstractTableModel>

namespace ktr {

// The test table as the grid StringGrid1 shows it: the step rows 1 to 200 (the spare row is never
// shown), the titles of row 0 as column headers. Every cell but "Nr." is edited in place.
class TestTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TestTableModel(TestTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Table row of a model index (model row 0 is table row 1).
    static int tableRow(const QModelIndex& index) { return index.row() + 1; }
    // The table was changed behind the model (a file read, a block operation): show it anew.
    void tableReplaced();

signals:
    // The operator changed a cell.
    void edited(int row, int column);

private:
    TestTable& table_;
};

} // namespace ktr
