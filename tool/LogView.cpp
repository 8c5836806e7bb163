#include "tool/LogView.h"

#include "tool/CommLogModel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>

namespace ktr {

LogView::LogView(const CommLog& log, QWidget* parent)
    : QListView(parent), model_(new CommLogModel(log, this)) {
    setModel(model_);
    setUniformItemSizes(true);
    // Laid out in batches: a single pass would lay out every line again for each new one, which
    // grows with the log (milliseconds a line at 100 000 lines).
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Follow the newest line unless the operator has scrolled back to read.
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = verticalScrollBar();
        atEnd_ = bar->value() >= bar->maximum();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        // A hidden view does no layout work for new lines; it goes to the end when shown.
        if (atEnd_ && isVisible())
            scrollToBottom();
    });
}

void LogView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (atEnd_)
        scrollToBottom();
}

int LogView::lineCount() const { return model_->rowCount(); }

QString LogView::line(int row) const { return model_->index(row).data().toString(); }

QString LogView::toPlainText() const {
    QStringList lines;
    for (int row = 0; row < lineCount(); ++row)
        lines.append(line(row));
    return lines.join(QLatin1Char('\n'));
}

void LogView::copySelection() const {
    QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        QApplication::clipboard()->setText(toPlainText());
        return;
    }
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& index : selected)
        lines.append(index.data().toString());
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    QListView::keyPressEvent(event);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("Copy"), this, &LogView::copySelection);
    menu.addAction(tr("Select All"), this, &QAbstractItemView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace ktr
