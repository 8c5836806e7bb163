#pragma once

#include <QString>
#include <QStringList>
#include <map>

namespace ktr {

// What one call of ktrcon-run asks for, read from its arguments. Plain data: the run itself
// lives in HeadlessRun.
struct RunOptions {
    // Where the source is. FromSettings reads "KTRCON.cfg" in the working directory, as the
    // windowed program does.
    enum class Link { FromSettings, SerialPort, GpibAddress, GpibName };

    QString testFile;
    Link link = Link::FromSettings;
    int serialPort = 0;  // COM number with Link::SerialPort
    int gpibAddress = 0; // primary address with Link::GpibAddress
    QString gpibName;    // device name with Link::GpibName

    QString reportFile; // ".rpt", empty for none
    QString textFile;   // ".txt"
    QString junitFile;  // JUnit XML
    QString logFile;    // the communication log

    bool serialNumberGiven = false;
    QString serialNumber; // replaces the test file's serial number when given
    bool serialPlusOne = false;
    bool stopAtError = false;
    std::map<int, QString> answers; // question nn (1 ... 10) -> the text typed in
    std::map<int, double> variables; // variable nn (1 ... 10) -> its value before the run

    QString resultsTarget; // --results: SQLite path or PostgreSQL connection; empty: the setting
    bool noResults = false; // --no-results

    bool help = false;

    // Reads the arguments (without the program name). Throws KtrError with a message that says
    // which argument is wrong.
    static RunOptions parse(const QStringList& arguments);
    // The text of --help.
    static QString usage();
};

} // namespace ktr
