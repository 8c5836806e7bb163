#pragma once

#include "panel/IoConfigController.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace ktr {

class ControlPanel;
class ErrorSink;

// "I/O Configuration": serial port, GPIB device name or GPIB address of the source. It fills its
// controls from the settings when it is created; OK applies and saves them.
class IoConfigDialog : public QDialog {
    Q_OBJECT
public:
    IoConfigDialog(ControlPanel& panel, ErrorSink& errors, QString settingsPath,
                   QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyEnabled(int ioType);
    void onOk();

    ControlPanel& panel_;
    ErrorSink& errors_;
    IoConfigController controller_;
    QString settingsPath_;
    QButtonGroup* ioType_ = nullptr;
    QComboBox* port_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* deviceName_ = nullptr;
};

} // namespace ktr
