#pragma once

#include "testrun/FileDialogs.h"
#include "testrun/TestWindowSide.h"

#include <QPrinter>
#include <QStringList>
#include <functional>

// The test window as the file operations see it, with plain members to look at.
class FakeTestWindow : public ktr::TestWindowSide {
public:
    ktr::ReportHeader fields{"Zelbor-Electronic", "KTR Power Source", "0505000120"};
    QString date;
    QString caption = QStringLiteral("Test");
    bool tableEnabled = true;
    QList<bool> enabledChanges;
    QList<QPair<int, int>> testRowsChanged;
    QList<int> reportSelections;
    QStringList textReport;
    bool bold = false;
    int testsReplaced = 0;

    ktr::ReportHeader headerFields() const override { return fields; }
    void setHeaderFields(const ktr::ReportHeader& header) override { fields = header; }
    void setDateField(const QString& d) override { date = d; }
    void setCaption(const QString& c) override { caption = c; }
    void setTestTableEnabled(bool enabled) override {
        tableEnabled = enabled;
        enabledChanges.append(enabled);
    }
    void testTableRowsChanged(int first, int last) override { testRowsChanged.append({first, last}); }
    void reportTableChanged(int selectedRow) override { reportSelections.append(selectedRow); }
    void testReplaced() override { ++testsReplaced; }
    void replaceTextReport(const QStringList& lines) override {
        textReport = lines;
        bold = true;
    }
    bool reportBold() const override { return bold; }
};

// Dialogs that answer with prepared names and record what they were asked and shown.
class FakeDialogs : public ktr::FileDialogs {
public:
    QString answer;    // the file name chosen; empty = cancel
    QStringList answers; // chosen in turn before `answer`, one per dialog
    QString pdfPath;   // print to this PDF file; empty = cancel
    QList<ktr::FileDialogRequest> requests;
    QStringList errors;
    QStringList warnings;
    std::function<void()> onError; // runs inside showError, while the box would be up

    QString openFileName(const ktr::FileDialogRequest& request) override {
        requests.append(request);
        return answers.isEmpty() ? answer : answers.takeFirst();
    }
    QString saveFileName(const ktr::FileDialogRequest& request) override {
        requests.append(request);
        return answers.isEmpty() ? answer : answers.takeFirst();
    }
    bool setUpPrinter(QPrinter& printer) override {
        if (pdfPath.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        return true;
    }
    void showError(const QString& message) override {
        errors.append(message);
        if (onError)
            onError();
    }
    void showWarning(const QString& message) override { warnings.append(message); }
};
