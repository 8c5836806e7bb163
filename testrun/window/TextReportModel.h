#pragma once

#include "testrun/TextReport.h"

#include <QAbstractListModel>

namespace ktr {

// The text report's lines for the hidden memo Memo2, made on demand from the report.
class TextReportModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TextReportModel(const TextReport& report, QObject* parent = nullptr)
        : QAbstractListModel(parent), report_(report) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : shown_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        return report_.line(index.row());
    }
    // Shows the lines as they stand now.
    void sync() {
        beginResetModel();
        shown_ = report_.lineCount();
        endResetModel();
    }

private:
    const TextReport& report_;
    int shown_ = 0;
};

} // namespace ktr
