#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ktr {

// Asks the operator for a file to write: caption, filter ("CSV files (*.csv)") and the suffix
// added when none is typed. Empty when cancelled. Windows reach it through a SaveFileChooser, so
// tests can answer in its place.
QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& suffix);

using SaveFileChooser = std::function<QString(QWidget* parent, const QString& caption,
                                              const QString& filter, const QString& suffix)>;

} // namespace ktr
