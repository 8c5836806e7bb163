#pragma once

#include "export/ExportSettings.h"

#include <QDialog>
#include <functional>

class QLineEdit;

namespace ktr {

// "Excel Export": the workbook the exports open and the row and column where the test report
// goes. It loads the options file when it is created and fills its fields from the options;
// only "Close" takes the fields back and saves them (a failure is shown and the dialog stays
// open), while the close box keeps nothing.
class ExportOptionsDialog : public QDialog {
    Q_OBJECT
public:
    // Asks the operator for a workbook file: (parent, caption, filters) -> chosen path or empty.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
    using ShowError = std::function<void(const QString&)>;

    // The file types offered, the spreadsheets the office opens first.
    static QString fileFilters();

    ExportOptionsDialog(ExportSettings& settings, QString settingsPath, ShowError showError,
                        QWidget* parent = nullptr);

    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // "..." and "Close".
    void Button1Click();
    void Button2Click();

private:
    ExportSettings& settings_;
    QString settingsPath_;
    ShowError showError_;
    FileChooser chooseFile_;
    QLineEdit* row_ = nullptr;
    QLineEdit* column_ = nullptr;
    QLineEdit* workbook_ = nullptr;
};

} // namespace ktr
