// Interpreter benchmark: the cost of one test step without windows. A 200-row table (commands for
// the source with and without a variable, queries, variable keywords, a meter command) loops
// through a GOTO on its last row; tick() is called directly, against a link that only counts what
// it is given, so the figure is the interpreter's own work per step.
//
// Two runs: without report rows ("Show" = "0" everywhere) and with a report row for every
// command that is not a query, so the report grows by one row for most steps; for that run the
// growth of resident memory per report row is printed too.
//
//   bench_interpreter [steps]      (default 1000000)

#include "ProcessFigures.h"
#include "testrun/TestRunner.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// A link that takes everything and answers nothing.
class CountingLink : public ktr::RunnerLink {
public:
    qint64 sends = 0;
    bool serialMode() const override { return true; }
    QString sourceSerialPort() const override { return QStringLiteral("2"); }
    QStringList foundPorts() const override { return {}; }
    int ioType() const override { return 0; }
    int gpibAddress() const override { return 0; }
    void setGpibAddress(int) override {}
    bool sourcePortOpen() const override { return true; }
    void openSourcePort() override {}
    void sendToSourcePort(const QByteArray&) override { ++sends; }
    int auxPortNumber(int slot) const override { return slot == 0 ? 5 : 3; }
    void setAuxPortNumber(int, int) override {}
    bool auxPortOpen(int slot) const override { return slot == 0; }
    void openAuxPort(int) override {}
    void closeAuxPort(int) override {}
    void sendToAuxPort(int, const QByteArray&) override { ++sends; }
    bool linkBusy() const override { return false; }
    void setLinkBusy(bool) override {}
    void dropGpibDevice() override {}
    void openGpibDevice(int, int) override {}
    void sendCommand(const QByteArray&) override { ++sends; }
    QByteArray readReply() override { return {}; }
    void logLine(const QString&) override {}
};

void fillTable(ktr::TestTable& table, bool report) {
    using C = ktr::TestTable::Column;
    const QStringList commands = {"SOUR:VOLTAC,@VAR01", "meas:volt?",   "OUTP ON",
                                  "@ADDVAR01",          "@COM05 READ?", "SOUR:FREQ,50"};
    for (int r = 1; r < 200; ++r) {
        const QString& command = commands[(r - 1) % commands.size()];
        table.setCell(r, C::Command, command);
        table.setCell(r, C::Value1, QStringLiteral("0.5"));
        table.setCell(r, C::LowerLimit, QStringLiteral("220"));
        table.setCell(r, C::UpperLimit, QStringLiteral("240"));
        table.setCell(r, C::Comment, QStringLiteral("Step comment"));
        table.setCell(r, C::Show, report ? QStringLiteral("1") : QStringLiteral("0"));
    }
    table.setCell(200, C::Command, QStringLiteral("GOTO"));
    table.setCell(200, C::Value1, QStringLiteral("1"));
    table.setCell(200, C::Value3, QStringLiteral("2000000000"));
}

void run(const char* name, bool report, qint64 steps) {
    ktr::TestTable table;
    ktr::ReportHeader header;
    ktr::TestVariables variables;
    CountingLink link;
    ktr::SystemRunClock clock;
    ktr::TestRunner runner(table, header, variables, link, clock);
    fillTable(table, report);

    const long kbBefore = bench::residentKb();
    runner.start();
    const qint64 t0 = bench::monotonicNs();
    for (qint64 i = 0; i < steps; ++i)
        runner.tick();
    const qint64 t1 = bench::monotonicNs();
    const long kbAfter = bench::residentKb();

    const int rows = runner.reportTable().rowCount() - 1;
    std::printf("%s: %lld steps in %.3f s: %.1f ns per step; %lld sends; %d report rows", name,
                static_cast<long long>(steps), double(t1 - t0) / 1e9,
                double(t1 - t0) / double(steps), static_cast<long long>(link.sends), rows);
    if (report && rows > 1)
        std::printf("; resident memory +%ld kB, %.0f bytes per report row", kbAfter - kbBefore,
                    double(kbAfter - kbBefore) * 1024.0 / rows);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 steps = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    run("without report rows", false, steps);
    run("with report rows", true, steps);
    return 0;
}
