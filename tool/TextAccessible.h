#pragma once

#include <QAccessibleWidget>

namespace ktr {

// What accessibility tools (screen readers, desktop test tools) see of a widget we paint
// ourselves that shows a text: its name (the accessible name set on it, else its tool tip's first
// line, else its object name) and, as its value, its "text" property, read-only; as the standard
// text fields it replaces offered.
class TextAccessible : public QAccessibleWidget {
public:
    TextAccessible(QWidget* widget, QAccessible::Role role);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    // Makes the toolkit hand out a TextAccessible for the reading fields and the log view; done
    // once per program, by their constructors.
    static void install();
    // Tells accessibility tools that the widget's text changed (nothing when none listens).
    static void textChanged(QWidget* widget);
};

} // namespace ktr
