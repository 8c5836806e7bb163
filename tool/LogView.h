#pragma once

#include <QListView>
#include <QString>

namespace ktr {

class CommLog;
class CommLogModel;

// The view of the communication log in the Tool window: it follows the newest line while the
// operator is at the end, lets lines be selected and copied (Ctrl+C, or the context menu), and
// lays out only the rows on screen, so a week of polling costs no more than a minute of it.
class LogView : public QListView {
    Q_OBJECT
public:
    explicit LogView(const CommLog& log, QWidget* parent = nullptr);

    int lineCount() const;
    QString line(int row) const;
    // All lines, joined by line feeds.
    QString toPlainText() const;
    // Copies the selected lines (all lines when none is selected) to the clipboard.
    void copySelection() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CommLogModel* model_;
    bool atEnd_ = true;
};

} // namespace ktr
