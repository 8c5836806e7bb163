/*
 * Gives ReadingField and LogView widgets accessible interfaces that report them as read-only text.
 * The factory picks the role from the class name; the name comes from the accessible name, else
 * the tooltip's first line, else the object name; the value comes from the widget's text property.
 * While accessibility is active, textChanged sends that value as a value-change event.
 */
#include "tool/TextAccessible.h"

#include <QVariant>
#include <QWidget>

namespace ktr {

namespace {

QAccessibleInterface* create(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("ktr::ReadingField"))
        return new TextAccessible(widget, QAccessible::StaticText);
    if (className == QLatin1String("ktr::LogView"))
        return new TextAccessible(widget, QAccessible::EditableText);
    return nullptr;
}

} // namespace

TextAccessible::TextAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

QString TextAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name: {
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        const QString tip = widget()->toolTip().section(QLatin1Char('\n'), 0, 0);
        return tip.isEmpty() ? widget()->objectName() : tip;
    }
    case QAccessible::Value:
        return widget()->property("text").toString();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State TextAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
}

void TextAccessible::install() {
    // The function-local static runs this lambda once, so every view may call install and the
    // factory is added only once.
    static const bool installed = [] {
        QAccessible::installFactory(&create);
        return true;
    }();
    (void)installed;
}

void TextAccessible::textChanged(QWidget* widget) {
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(widget, widget->property("text"));
    QAccessible::updateAccessibility(&event);
}

} // namespace ktr
