#pragma once

#include <QByteArray>

namespace ktr::sim {

// What a simulated source is: its identity, its phases and options, and the load wired to it.
// The options text is what "*opt?" answers; a three-phase unit normally carries "3P" in it, but
// the two are kept apart so that tests can build odd combinations.
struct SourceConfig {
    int phases = 1; // 1 or 3
    QByteArray options;
    QByteArray manufacturer = "Zelbor Electronic GmbH";
    QByteArray model = "KTR-1600-PS";
    QByteArray serial = "100234";
    QByteArray revision = "V2.00";
    double loadOhms = 50.0; // resistive load on every phase

    // The options a unit with this many phases carries when none are given.
    static QByteArray defaultOptions(int phases) {
        return phases == 3 ? QByteArray("3P") : QByteArray();
    }
};

} // namespace ktr::sim
