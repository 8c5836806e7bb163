#pragma once

#include <QString>
#include <QStringList>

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

    // The device path of port n; an empty text when the number resolves to nothing.
    QString devicePath(int n) const;
    // Opens each number from `first` to `last` for exclusive read and write and closes it again;
    // returns the numbers that opened, as decimal texts, in ascending order.
    QStringList enumerate(int first = 1, int last = 256) const;

    // Opens the device for exclusive use and closes it again; false when it is missing or held.
    static bool canOpenExclusive(const QString& devicePath);

private:
    QStringList automaticNodes() const;

    QString mapFolder_;
    QString deviceFolder_;
};

} // namespace ktr
