#pragma once

#include <QPixmap>

namespace ktr {

// The maker's logo: a 35 x 28 picture shown in the main window, the splash and the about box.
QPixmap logoPixmap();

// The application's own title (message boxes); windows keep their own captions.
inline constexpr const char* kApplicationTitle = "KTR Control";
// The program's version text.
inline constexpr const char* kVersionText = "Version 2.056-2";
inline constexpr const char* kMakerText = "Zelbor Electronic GmbH";

} // namespace ktr
