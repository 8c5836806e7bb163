#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>

namespace ktr {

// Resolves a serial port number n ("COM" + n for the operator) to a device path:
//  1. an entry "com<n>" in the port map folder (a symbolic link to the device);
//  2. otherwise automatic numbering: <dev>/ttyS0, ttyS1, ... then ttyUSB0, ... then ttyACM0, ...
//     (each run from 0 up to its first missing node) take the numbers 1, 2, 3, ... in that
//     order, skipping numbers that the port map folder already gives.
// Tests point both folders at temporary folders, so no real device is ever touched.
class PortMap {
public:
    // The port map folder is $XDG_CONFIG_HOME/ktrcon/ports (default ~/.config/ktrcon/ports),
    // the device folder /dev.
    PortMap();
    PortMap(QString mapFolder, QString deviceFolder);

    static QString defaultMapFolder();
    const QString& mapFolder() const { return mapFolder_; }
    const QString& deviceFolder() const { return deviceFolder_; }

    // The device path of port n; an empty text when the number resolves to nothing. A map entry
    // that is a symbolic link gives its target, even when the target is missing.
    QString devicePath(int n) const;
    // Opens each number from `first` to `last` for exclusive read and write and closes it again;
    // returns the numbers that opened, as decimal texts, in ascending order.
    QStringList enumerate(int first = 1, int last = 256) const;

    // Opens the device for exclusive use and closes it again; false when it is missing, is not a
    // terminal, or is held: marked for exclusive use by its holder, or locked through a
    // "LCK..<name>" lock file of a live process (the convention QSerialPort follows).
    static bool canOpenExclusive(const QString& devicePath);
    // Why canOpenExclusive says no, in words for the operator ("held by another program", "not
    // a terminal", or the system's reason the device did not open); empty when it says yes.
    static QString openProblem(const QString& devicePath);

private:
    // The path that the entry "com<n>" stands for; empty when there is no such entry.
    QString mapEntryPath(int n) const;
    // The numbers that the port map folder gives.
    QSet<int> mappedNumbers() const;
    QStringList automaticNodes() const;
    // Automatic numbering up to `last`.
    std::map<int, QString> automaticPaths(int last) const;
    // Every number from 1 to `last` that resolves to something, with its path.
    std::map<int, QString> resolveAll(int last) const;

    QString mapFolder_;
    QString deviceFolder_;
};

} // namespace ktr
