#pragma once

#include <QAbstractListModel>

namespace ktr {

class CommLog;

// The communication log as a list model: one row a line, read straight from the CommLog, so a
// view shows a log of any length while holding only the rows on screen.
class CommLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CommLogModel(const CommLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void onLineAppended();
    void onLinesDropped(int count);

    const CommLog& log_;
    int rows_ = 0; // the rows the views know of; the log may be a step ahead inside a signal
};

} // namespace ktr
