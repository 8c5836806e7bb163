/*
 * Shows the results recording settings for editing and saves them only when they pass the check.
 * The constructor fills a checkbox and a database field from the current settings; accept reads
 * both back, lets ResultsSettings::checked validate the text, saves the result and keeps it for
 * settings(). A KtrError from the check or the save goes to errorReport_ and leaves the dialog
 * open with the field focused.
 */
#include "results/window/ResultsSettingsDialog.h"

#include "link/KtrError.h"
#include "results/ResultsTarget.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ktr {

ResultsSettingsDialog::ResultsSettingsDialog(const ResultsSettings& current,
                                             std::function<void(const QString&)> errorReport,
                                             QWidget* parent)
    : QDialog(parent), settings_(current), errorReport_(std::move(errorReport)) {
    setObjectName(QStringLiteral("ResultsSettingsDialog"));
    setWindowTitle(QStringLiteral("Results database"));
    auto* outer = new QVBoxLayout(this);
    enabled_ = new QCheckBox(QStringLiteral("&Record every test run"), this);
    enabled_->setObjectName(QStringLiteral("ResultsEnabled"));
    enabled_->setChecked(current.enabled);
    outer->addWidget(enabled_);
    auto* form = new QFormLayout;
    database_ = new QLineEdit(current.database, this);
    database_->setObjectName(QStringLiteral("ResultsDatabase"));
    // The grey placeholder is the default database path in the platform's separators, shown while
    // the field is empty.
    database_->setPlaceholderText(QDir::toNativeSeparators(ResultsTarget::defaultPath()));
    database_->setMinimumWidth(420);
    database_->setClearButtonEnabled(true);
    form->addRow(QStringLiteral("Results &database"), database_);
    outer->addLayout(form);
    auto* help = new QLabel(
        QStringLiteral(
            "Empty: the SQLite file shown in grey. Otherwise the path of a SQLite file, or a "
            "PostgreSQL server as a URI (postgresql://host/db), as key=value pairs "
            "(host=db1 dbname=results user=line3) or as service=NAME of the PostgreSQL service "
            "file (~/.pg_service.conf).\n"
            "No password here: put it into the PostgreSQL password file (~/.pgpass, mode 0600) "
            "or the service file."),
        this);
    help->setObjectName(QStringLiteral("ResultsHelp"));
    help->setWordWrap(true);
    outer->addWidget(help);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("ResultsButtons"));
    // Accepted goes to this class's accept, so OK always passes through the check; Cancel closes
    // at once through QDialog::reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &ResultsSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    database_->setFocus();
}

void ResultsSettingsDialog::accept() {
    try {
        ResultsSettings chosen = ResultsSettings::checked(database_->text(), enabled_->isChecked());
        chosen.save();
        // settings_ changes only after the save succeeded; a refused text leaves the previous
        // settings in place.
        settings_ = chosen;
    } catch (const KtrError& e) {
        // Without an error callback the refusal is silent, but the dialog still stays open.
        if (errorReport_)
            errorReport_(e.message());
        database_->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace ktr
