#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace ktr {

// A test run as JUnit XML, the shape that CI servers read: <testsuites> around one <testsuite>
// with its properties, one <testcase> per report row (a <failure> for a row outside its limits,
// an <error> for what stopped the run) and the communication log as <system-out>.
class JUnitReport {
public:
    struct Case {
        QString name;
        double seconds = 0;
        bool failed = false;
        bool error = false;   // the run stopped here
        QString message;      // of the failure or the error
        QString details;      // the text inside <failure>/<error>
    };

    QString suiteName;
    QDateTime started;
    double seconds = 0;
    std::vector<std::pair<QString, QString>> properties;
    std::vector<Case> cases;
    QStringList systemOut;
    QStringList systemErr;

    int failures() const;
    int errors() const;

    // UTF-8 XML. Characters that XML 1.0 cannot carry (control bytes from a noisy line) are
    // written as U+FFFD, so the file always parses.
    QByteArray format() const;
    // Replaces the file as a whole; throws KtrError when it cannot.
    void write(const QString& path) const;

    // `text` with every character that XML 1.0 cannot carry replaced by U+FFFD.
    static QString xmlSafe(const QString& text);
};

} // namespace ktr
