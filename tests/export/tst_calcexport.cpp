#include "OfficeFixture.h"

#include "export/ExportActions.h"
#include "export/ExportCells.h"
#include "export/ExportSettings.h"
#include "tables/StepTable.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <csignal>

using ktr::CalcOffice;
using ktr::CellList;
using ktr::ExportActions;
using Kind = ktr::CalcOffice::CellKind;

// Both exports into real workbooks of a real office, read back cell by cell; and the failures
// that must end in the message with the program still responsive.
class TestCalcExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void exportsIntoRealWorkbooks_data();
    void exportsIntoRealWorkbooks();
    void failuresGiveTheMessage_data();
    void failuresGiveTheMessage();
    void killedOfficeGivesTheMessageAndNextExportWorks();
    void hungOfficeIsEndedByTheWatchdog();

private:
    QString workbook(const QString& name, const char* filter);
    void runExport(bool sequence);
    void checkCell(qint64 row, qint64 column, const QString& text, Kind kind);

    std::unique_ptr<OfficeFixture> office_;
    ktr::ExportSettings settings_;
    QString programFolder_;
    QStringList messages_;
    std::unique_ptr<ExportActions> actions_;
    ktr::StepTable sequence_{ktr::StepTableLayout::sequence()};
    ktr::ReportTable report_;
    int ticksDuringExport_ = 0;
};

void TestCalcExport::initTestCase() {
    office_ = std::make_unique<OfficeFixture>();
    if (const QString why = office_->missing(); !why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("LibreOffice Calc with its SDK is not installed, so the "
                                        "spreadsheet module was not built: ") + why));
    QVERIFY2(office_->start(), "the office did not start");
    programFolder_ = office_->dir.path() + QLatin1Char('/');
    actions_ = std::make_unique<ExportActions>(
        settings_, programFolder_, [this](const QString& m) { messages_ << m; }, *office_->exporter);

    sequence_.setCell(1, 1, QStringLiteral("00.00.05.000"));
    sequence_.setCell(1, 2, QStringLiteral("UAC"));
    sequence_.setCell(1, 3, QStringLiteral("230"));
    sequence_.setCell(1, 4, QStringLiteral("50"));
    sequence_.setCell(2, 2, QStringLiteral("RUAC2"));
    sequence_.setCell(2, 3, QStringLiteral("100"));
    sequence_.setCell(2, 5, QStringLiteral("120"));
    report_.setRow(1, {" 3", "Output voltage", "229", "230.1", "231", ""});
    report_.setRow(2, {" 4", "=HYPERLINK(\"x\")", "0.9", "-1.5", "1.2", "FAIL"});
}

void TestCalcExport::cleanupTestCase() {
    office_.reset();
}

void TestCalcExport::init() {
    messages_.clear();
}

QString TestCalcExport::workbook(const QString& name, const char* filter) {
    const QString path = QDir(office_->dir.path()).filePath(name);
    office_->readBack->createWorkbook(office_->url(path), filter);
    return path;
}

void TestCalcExport::runExport(bool sequence) {
    // The program stays responsive: its timers run while the office works.
    ticksDuringExport_ = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [this] { ++ticksDuringExport_; });
    ticker.start(5);
    if (sequence)
        actions_->sendSequence(nullptr, sequence_);
    else
        actions_->sendTestReport(nullptr, report_, {"Meier", "PSU-3", "SN 42"}, "14.12.26");
}

void TestCalcExport::checkCell(qint64 row, qint64 column, const QString& text, Kind kind) {
    const QString actual = QString::fromStdString(office_->readBack->cellText(row, column));
    QVERIFY2(actual == text, qPrintable(QStringLiteral("(%1, %2) holds '%3', expected '%4'")
                                            .arg(row).arg(column).arg(actual, text)));
    QCOMPARE(office_->readBack->cellKind(row, column), kind);
}

void TestCalcExport::exportsIntoRealWorkbooks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("column");
    QTest::newRow("sequence into .ods") << "seq.ods" << QByteArray("calc8") << true << "1" << "1";
    QTest::newRow("sequence into .xlsx") << "seq.xlsx" << QByteArray("Calc MS Excel 2007 XML") << true
                                         << "1" << "1";
    QTest::newRow("report into .ods at A1") << "rep.ods" << QByteArray("calc8") << false << "1" << "1";
    QTest::newRow("report into .xlsx at D10")
        << "rep.xlsx" << QByteArray("Calc MS Excel 2007 XML") << false << "10" << "4";
}

void TestCalcExport::exportsIntoRealWorkbooks() {
    QFETCH(QString, name);
    QFETCH(QByteArray, filter);
    QFETCH(bool, sequence);
    QFETCH(QString, row);
    QFETCH(QString, column);
    const QString path = workbook(name, filter.constData());
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {row, column, path});

    runExport(sequence);
    QCOMPARE(messages_, QStringList());
    QVERIFY(ticksDuringExport_ > 0);

    office_->readBack->openWorkbook(office_->url(path)); // the workbook the export left open
    if (sequence) {
        checkCell(15, 15, "Test", Kind::Text);
        checkCell(15, 16, "Test1", Kind::Text);
        checkCell(25, 3, "Date:", Kind::Text);
        checkCell(27, 3, "Nr.", Kind::Text);
        checkCell(27, 6, "Frequency(F/Hz)", Kind::Text);
        checkCell(27, 7, "", Kind::Empty);
        checkCell(28, 3, "1", Kind::Value); // " 1" typed into a cell is the number 1
        checkCell(28, 5, "230", Kind::Value);
        checkCell(29, 4, "00.00.05.000", Kind::Text);
        checkCell(30, 8, "100", Kind::Value); // RUAC2: value 1, then value 2, in H
        checkCell(31, 8, "120", Kind::Value);
        checkCell(31, 5, "", Kind::Empty);
        checkCell(32, 3, "", Kind::Empty);
    } else {
        const qint64 r = row.toInt();
        const qint64 c = column.toInt();
        checkCell(r, c, "Test-Report:", Kind::Text);
        checkCell(r, c + 1, "", Kind::Empty);
        checkCell(r + 1, c + 1, "Meier", Kind::Text);
        checkCell(r + 3, c, "Serial #:", Kind::Text);
        checkCell(r + 3, c + 1, "SN 42", Kind::Text);
        checkCell(r + 6, c + 3, "Test Result", Kind::Text);
        checkCell(r + 7, c + 1, "Output voltage", Kind::Text);
        checkCell(r + 7, c + 3, "230.1", Kind::Value);
        checkCell(r + 8, c + 1, "=HYPERLINK(\"x\")", Kind::Text); // never a formula
        checkCell(r + 8, c + 3, "-1.5", Kind::Value);
        checkCell(r + 8, c + 5, "FAIL", Kind::Text);
        checkCell(r + 9, c, "", Kind::Empty);
    }
    office_->readBack->closeWorkbook();
}

void TestCalcExport::failuresGiveTheMessage_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("text file named .xls") << "text" << ExportActions::kOfficeFailed;
    QTest::newRow("locked by another user") << "locked" << ExportActions::kOfficeFailed;
    QTest::newRow("row outside the sheet") << "outside" << ExportActions::kOfficeFailed;
    QTest::newRow("no such workbook") << "missing" << ExportActions::kNoWorkbook;
}

void TestCalcExport::failuresGiveTheMessage() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString path = QDir(office_->dir.path()).filePath(kind + QStringLiteral(".xls"));
    QString row = QStringLiteral("1");
    if (kind == QLatin1String("text")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Just a note,\nnot a workbook.\n");
    } else if (kind == QLatin1String("locked")) {
        path = workbook(QStringLiteral("locked.ods"), "calc8");
        QFile lock(QDir(office_->dir.path()).filePath(QStringLiteral(".~lock.locked.ods#")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("Other User,otherhost,other,14.12.2026 09:00,file:///home/other/.config/;");
    } else if (kind == QLatin1String("outside")) {
        path = workbook(QStringLiteral("outside.ods"), "calc8");
        row = QStringLiteral("-5");
    }
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {row, "1", path});

    runExport(false);
    QCOMPARE(messages_, QStringList{message});
    if (kind == QLatin1String("outside"))
        office_->readBack->openWorkbook(office_->url(path)), office_->readBack->closeWorkbook();
}

void TestCalcExport::killedOfficeGivesTheMessageAndNextExportWorks() {
    const QString path = workbook(QStringLiteral("killed.ods"), "calc8");
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {"1", "1", path});
    const int group = office_->exporter->process().pid();
    QVERIFY(group > 0);
    office_->readBack.reset();
    office_->exporter->setCellHook([group](int done) {
        if (done == 5)
            ::kill(-group, SIGKILL);
    });
    runExport(false);
    office_->exporter->setCellHook({});
    QCOMPARE(messages_, QStringList{ExportActions::kOfficeFailed});
    QVERIFY(ticksDuringExport_ > 0);

    // The next export starts a new office and succeeds.
    messages_.clear();
    runExport(false);
    QCOMPARE(messages_, QStringList());
    office_->readBack = office_->module.createOffice();
    QVERIFY(office_->readBack->connect(office_->options.pipeName.toStdString()));
    office_->readBack->openWorkbook(office_->url(path));
    checkCell(1, 1, "Test-Report:", Kind::Text);
}

void TestCalcExport::hungOfficeIsEndedByTheWatchdog() {
    const QString path = workbook(QStringLiteral("hung.ods"), "calc8");
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {"1", "1", path});
    office_->readBack.reset();
    const int group = office_->exporter->process().pid();
    QVERIFY(group > 0);
    ktr::OfficeOptions impatient = office_->options;
    impatient.callDeadline = std::chrono::seconds(3);
    office_->exporter->setOptions(impatient);
    office_->exporter->setCellHook([group](int done) {
        if (done == 5)
            ::kill(-group, SIGSTOP); // the office stops answering mid-export
    });
    runExport(false);
    office_->exporter->setCellHook({});
    office_->exporter->setOptions(office_->options);
    QCOMPARE(messages_, QStringList{ExportActions::kOfficeFailed});
    QVERIFY(ticksDuringExport_ > 0);
    // The watchdog ended the stopped office.
    QTRY_VERIFY_WITH_TIMEOUT(!office_->exporter->process().running(), 30000);
}

QTEST_MAIN(TestCalcExport)
#include "tst_calcexport.moc"
