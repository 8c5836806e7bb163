#include "tool/ToolWindow.h"

#include "link/CommLog.h"
#include "link/InstrumentLink.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ktr {

ToolWindow::ToolWindow(CommLog& log, InstrumentLink& link, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), log_(log), link_(link) {
    setObjectName(QStringLiteral("ToolWindow"));
    setWindowTitle(QStringLiteral("Tool"));
    resize(511, 651);
    auto* layout = new QVBoxLayout(this);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setMaximumBlockCount(log_.maxLines());
    layout->addWidget(memo_);
    for (const QString& line : log_.lines())
        memo_->appendPlainText(line);
    connect(&log_, &CommLog::lineAppended, memo_, &QPlainTextEdit::appendPlainText);
}

void ToolWindow::showCentredOn(QWidget* anchor) {
    if (!placed_ && anchor) {
        move(anchor->geometry().center() - rect().center());
        placed_ = true;
    }
    show();
    raise();
}

} // namespace ktr
