#pragma once

#include <QString>

namespace ktr {

class ControlPanel;
class PortMap;

// What the "I/O Configuration" dialog does, without its widgets: the IO type, the source's port,
// the GPIB address and device name, and OK. Each operation that can fail throws KtrError; the
// dialog shows it and stays open.
class IoConfigController {
public:
    struct Enabled {
        bool portList;
        bool address;
        bool deviceName;
    };

    explicit IoConfigController(ControlPanel& panel);

    // Which of the three inputs an IO type enables (an unknown type enables all three).
    static Enabled enabledFor(int ioType);
    // The port number of a list entry: the text after "COM", without the address that a
    // network entry shows after it ("COM7 (tcp://10.0.0.9:5025)").
    static QString portNumberOf(const QString& entry);
    // The list entry of a port number: "COM" + number, and for an instrument on the network
    // its address in brackets, so the operator sees where it is.
    static QString entryOf(const PortMap& map, const QString& number);
    // The primary addresses a GPIB bus has.
    static constexpr qint32 kLowestGpibAddress = 0;
    static constexpr qint32 kHighestGpibAddress = 30;
    // The integer of an address text; throws KtrError "'<text>' is not a valid integer value",
    // or one that names the range for an address outside it.
    static qint32 parseAddress(const QString& text);

    // The radio group: IoType and SerialMode change at once.
    void selectIoType(int index);
    // A port chosen in the list: the poll stops, port 1 is closed and opened on the new number.
    void selectPort(const QString& entry);
    // Enter in the address field / device name field.
    void enterAddress(const QString& text);
    void enterDeviceName(const QString& text);
    // "OK": apply, drop the GPIB device, save. Throws on failure (the dialog then stays open).
    void accept(const QString& addressText, const QString& deviceNameText,
                const QString& settingsPath);

private:
    ControlPanel& panel_;
};

} // namespace ktr
