#pragma once

#include <QString>

namespace ktr::sim {

// The port map folder in which the simulator registers its ports as "com<n>" links:
// $XDG_CONFIG_HOME/ktrcon/ports, by default ~/.config/ktrcon/ports. Created when missing.
QString portMapFolder();

} // namespace ktr::sim
