#pragma once

#include "link/PortAddress.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>

namespace ktr {

// Resolves a serial port number n ("COM" + n for the operator) to a device path:
//  1. an entry "com<n>" in the port map folder: a symbolic link to the device, or a small text
//     file holding the address of an instrument on the network ("tcp://HOST:PORT",
//     "rfc2217://HOST:PORT"; see PortAddress). A file that holds no valid address makes its
//     number missing; entryProblems() says why;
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

    // What the entry "com<n>" of the port map folder holds.
    struct MapEntry {
        enum class Kind { None, Device, Network, Malformed };
        Kind kind = Kind::None;
        QString path;        // Device: the link's target
        PortAddress address; // Network
        QString problem;     // Malformed: "<file>: <reason>"
    };
    MapEntry mapEntry(int n) const;

    // The device path of port n; an empty text when the number resolves to nothing. A map entry
    // that is a symbolic link gives its target, even when the target is missing; a network entry
    // gives its address ("tcp://127.0.0.1:5025").
    QString devicePath(int n) const;
    // Opens each number from `first` to `last` for exclusive read and write and closes it again;
    // returns the numbers that opened, as decimal texts, in ascending order. A network entry is
    // present without connecting: whether the instrument answers shows when its port is opened.
    QStringList enumerate(int first = 1, int last = 256) const;
    // The entries of the port map folder that are text files without a valid address, each as
    // "<file>: <reason>", in ascending order of their numbers.
    QStringList entryProblems() const;
    // Reads an entry file defensively (at most kMaxEntryBytes, one line) and parses its address.
    static bool readAddressFile(const QString& file, PortAddress& address, QString& reason);

    // An address file is a single short line; anything longer is no address.
    static constexpr qint64 kMaxEntryBytes = 512;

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
