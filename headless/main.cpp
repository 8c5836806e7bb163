// ktrcon-run: runs a test file without a window. See RunOptions::usage() and the README.

#include "headless/HeadlessRun.h"
#include "headless/RunOptions.h"
#include "link/KtrError.h"
#include "link/PortMap.h"
#include "link/TerminationSignals.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void printLine(FILE* to, const QString& line) {
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
    std::fflush(to);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ktrcon-run"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KTR_PROGRAM_VERSION));

    ktr::RunOptions options;
    try {
        options = ktr::RunOptions::parse(QCoreApplication::arguments().mid(1));
    } catch (const ktr::KtrError& e) {
        printLine(stderr, QStringLiteral("ktrcon-run: ") + e.message());
        printLine(stderr, QStringLiteral("Try 'ktrcon-run --help'."));
        return ktr::HeadlessRun::Stopped;
    }
    if (options.help) {
        std::fputs(qPrintable(ktr::RunOptions::usage()), stdout);
        return 0;
    }

    // Where automatic port numbering looks for serial devices; tests point it at an empty
    // folder so that only the port map folder counts.
    const QString deviceFolder = qEnvironmentVariable("KTRCON_DEVICE_DIR");
    const ktr::PortMap portMap = deviceFolder.isEmpty()
                                     ? ktr::PortMap()
                                     : ktr::PortMap(ktr::PortMap::defaultMapFolder(), deviceFolder);
    ktr::HeadlessRun run(std::move(options), portMap,
                         [](const QString& line) { printLine(stderr, line); });
    // Ctrl+C or a termination request ends the run the orderly way: the ports are closed and what
    // there is of the report is written.
    ktr::onTerminationSignals(run, [&run] { run.interrupt(QStringLiteral("interrupted")); });
    return run.exec();
}
