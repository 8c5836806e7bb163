#pragma once

#include "tables/StepTable.h"

#include <QAbstractTableModel>

namespace ktr {

// Shows a step table's shown rows to a grid: view row r is table row r + 1, the columns are the
// table's columns with the titles of row 0 as header; the spare row is never shown. The "Nr."
// column is read-only and cannot be selected; the data columns are edited in place. An edit by
// the operator is stored as typed and announced through edited().
class StepTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StepTableModel(StepTable& table, QObject* parent = nullptr);

    StepTable& table() { return table_; }
    // View row of a table row and back.
    static int viewRow(int tableRow) { return tableRow - 1; }
    static int tableRow(int viewRow) { return viewRow + 1; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The table changed behind the model's back (file read, block operation, defaults): show
    // every cell again.
    void refresh();

    // The row a test run stands at, shown with the background `background` (a colour or brush
    // of the grid's choosing); row 0 marks none.
    int markedRow() const { return markedRow_; }
    void setMarkedRow(int tableRow, const QVariant& background = {});

signals:
    // The operator changed a cell.
    void edited(int tableRow, int column);

private:
    void rowChanged(int tableRow);

    StepTable& table_;
    int markedRow_ = 0;
    QVariant markedBackground_;
};

} // namespace ktr
