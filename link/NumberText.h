#pragma once

#include <QString>
#include <QtGlobal>

namespace ktr {

// Integer texts as the operator and the settings file give them: an optional sign and decimal
// digits, read without regard to the user's locale. Throws KtrError
// "'<text>' is not a valid integer value" for anything else, or when the value does not fit.
qint32 toInt32(const QString& text);

// Numbers the operator types (a setting of the source, the answer to a question of a test): the
// whole text must be one number, blanks around it aside: ASCII digits with at most one "." as
// the decimal point and at least one digit. Nothing else: no decimal comma, no group separator,
// no unit, no empty text. Unlike the lenient readers of file and device texts, which take the
// number in front of the first stray character, a typo here must not become another value.
enum class TypedForm {
    Unsigned, // digits and "." only (a setting the source takes without a sign)
    Signed,   // an optional leading "+" or "-" as well
    Real,     // signed, and an optional exponent ("E" or "e", optional sign, digits)
};

// The value, or a KtrError whose message names the text and says what is expected.
double readTypedNumber(const QString& text, TypedForm form);
// Whether readTypedNumber takes the text.
bool isTypedNumber(const QString& text, TypedForm form);
// The message readTypedNumber throws for a text it refuses.
QString typedNumberMessage(const QString& text, TypedForm form);

} // namespace ktr
