#pragma once

#include "results/ResultsSettings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace ktr {

// "Results database": where the test runs are recorded, and whether they are. The text is
// checked as the recorder reads it before it is saved; a bad one (a password above all) is
// refused with the reason and the dialog stays open.
class ResultsSettingsDialog : public QDialog {
    Q_OBJECT
public:
    ResultsSettingsDialog(const ResultsSettings& current,
                          std::function<void(const QString&)> errorReport,
                          QWidget* parent = nullptr);

    // The setting as saved when the dialog was accepted.
    const ResultsSettings& settings() const { return settings_; }

    void accept() override;

private:
    ResultsSettings settings_;
    std::function<void(const QString&)> errorReport_;
    QLineEdit* database_ = nullptr;
    QCheckBox* enabled_ = nullptr;
};

} // namespace ktr
