#pragma once

#include "link/IoSettings.h"
#include "tables/BlockSelection.h"
#include "testrun/ReportHeader.h"
#include "testrun/TestVariables.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace ktr {

// What the source reported about itself: "*idn?" and "*opt?" replies.
struct DeviceIdentity {
    QString manufacturer;
    QString model;
    QString deviceSerial;
    QString revision;
    QString options;

    void setAll(const QString& value) {
        manufacturer = model = deviceSerial = revision = options = value;
    }
};

// The state of the cyclic poll of the source.
struct PollState {
    static constexpr int kTableSize = 59;
    static constexpr int kAutoCommandIndex = 28;
    static constexpr int kUserCommandIndex = 29;
    static constexpr int kConnectIndex = 30;
    static constexpr int kSinglePhaseMeasEnd = 9;
    static constexpr int kThreePhaseMeasEnd = 23;
    static constexpr int kSinglePhaseReadbackEnd = 43;
    static constexpr int kThreePhaseReadbackEnd = 58;

    std::array<QByteArray, kTableSize> pollTable{};
    int pollIndex = 1;
    int queryMarker = 0;
    int measEnd = kSinglePhaseMeasEnd;
    int readbackEnd = kSinglePhaseReadbackEnd;
    bool legacyFirmware = false;
    bool statusReplyPending = false;
    QByteArray autoCommand;
    bool autoCommandPending = false;
    QByteArray userCommand;
    bool userCommandPending = false;
    qint32 statusWord = 0;
    QString threePhaseMarker = QStringLiteral("3P");
};

// The program-wide records: created once at start and handed down explicitly.
struct AppState {
    IoSettings io;
    DeviceIdentity identity;
    QString connectionStatus = QStringLiteral("Disconnected");
    QString programFolder; // with trailing separator
    QString startDate;     // the start day in the user's short date format
    PollState poll;
    ReportHeader reportHeader;
    TestVariables testVariables;
    // The block marked in the sequence table: kept while the sequence window is closed.
    BlockSelection sequenceSelection;
};

} // namespace ktr
