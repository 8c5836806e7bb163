/*
 * Sorts the text of a test table's "Command" cell into a keyword, an auxiliary-port or GPIB
 * command, an external-meter word or a command for the source, and takes addresses and texts out
 * of those cells. keyword() looks for the fixed keywords first, then for the variable keywords as
 * a prefix followed by a two-digit number. classify() tries these kinds in a fixed order, and the
 * first that matches wins. substituteVariable() replaces an "@VARnn" reference with the variable's
 * value as formatted by variableText().
 */
#include "testrun/ScriptLanguage.h"

#include "testrun/NumberReader.h"

#include <algorithm>

namespace ktr::Script {

namespace {

// The most decimals a variable's value is sent with.
constexpr int kVariableDecimals = 6;

// Pairs an exact cell text with its keyword; the tables are scanned in order and the first match
// is returned.
struct FixedKeyword {
    const char* text;
    Keyword keyword;
};

constexpr FixedKeyword kFixedKeywords[] = {
    {"GOTO", Keyword::Goto},
    {"PAUSE", Keyword::Pause},
    {"END", Keyword::End},
    {"SEND", Keyword::Send},
    {"@STARTTIME", Keyword::StartTime},
    {"@READTIME", Keyword::ReadTime},
    {"@SYSTIME", Keyword::SysTime},
};

// The variable keywords: the prefix followed by "01" ... "10".
constexpr FixedKeyword kVariableKeywords[] = {
    {"@MSGVAR", Keyword::MsgVar},
    {"@SETVAR", Keyword::SetVar},
    {"@ADDVAR", Keyword::AddVar},
    {"@SUBVAR", Keyword::SubVar},
};

struct MeterWord {
    const char* word;
    const char* text;
};

// Each entry matches only a whole cell, case included, and gives the fixed bytes that word sends.
constexpr MeterWord kMeterWords[] = {
    {"EXTMEAS?", "READ?\n"},
    {"EXTVDC", ":SENS:FUNC 'VOLT:DC'\n"},
    {"EXTVAC", ":SENS:FUNC 'VOLT:AC'\n"},
    {"EXTMVDC?", "MEAS:VOLT:DC?\n"},
    {"EXTMVAC?", "MEAS:VOLT:AC?\n"},
};

// "01" ... "10" as a number, else 0.
int variableNumber(QStringView two) {
    // "07" gives 7 and "10" gives 10, while "00", "11" and "1 " give 0, so 0 also means "no
    // number".
    if (two.size() != 2)
        return 0;
    const QChar a = two[0], b = two[1];
    if (a == QLatin1Char('0') && b >= QLatin1Char('1') && b <= QLatin1Char('9'))
        return b.unicode() - '0';
    if (a == QLatin1Char('1') && b == QLatin1Char('0'))
        return 10;
    return 0;
}

int clampAddress(int n) {
    return std::clamp(n, kMinAddress, kMaxAddress);
}

const QString kComPrefix = QStringLiteral("@COM");
const QString kGpibPrefix = QStringLiteral("@GPIB");
const QString kVarPrefix = QStringLiteral("@VAR");

} // namespace

KeywordMatch keyword(const QString& cell) {
    for (const FixedKeyword& k : kFixedKeywords) {
        if (cell == QLatin1StringView(k.text))
            return {k.keyword, 0};
    }
    for (const FixedKeyword& k : kVariableKeywords) {
        const QLatin1StringView prefix(k.text);
        // The size check requires exactly two characters after the prefix, so "@SETVAR1" and
        // "@SETVAR011" are not keywords.
        if (cell.size() == prefix.size() + 2 && cell.startsWith(prefix)) {
            if (const int n = variableNumber(QStringView(cell).mid(prefix.size())))
                return {k.keyword, n};
        }
    }
    return {};
}

Kind classify(const QString& cell, bool serialMode) {
    // Keywords come first, so a keyword text is never taken for a command.
    if (keyword(cell).keyword != Keyword::None)
        return Kind::Keyword;
    if (isComCommand(cell))
        return Kind::ComCommand;
    if (isGpibCommand(cell))
        return Kind::GpibCommand;
    // The meter words are only checked on a serial link; on any other link "EXTMEAS?" falls
    // through to Device and goes to the source.
    if (serialMode && !externalMeterText(cell).isEmpty())
        return Kind::ExternalMeter;
    return Kind::Device;
}

bool isComCommand(QStringView cell) {
    return cell.startsWith(kComPrefix);
}

bool isGpibCommand(QStringView cell) {
    return cell.startsWith(kGpibPrefix);
}

int comPortNumber(QStringView cell) {
    // Reads characters at indices 4 and 5, so "@COM03 X" gives 3; the clamp turns a result of 0
    // into 1 and 45 into 30.
    return clampAddress(NumberReader::readInteger(cell.mid(4, 2)));
}

QString comText(const QString& cell) {
    // Skips "@COMnn" and the one character after it; a cell of seven characters or fewer gives an
    // empty text.
    return cell.mid(7);
}

int gpibAddress(QStringView cell) {
    return clampAddress(NumberReader::readInteger(cell.mid(5, 2)));
}

QString gpibText(const QString& cell) {
    // Skips "@GPIBnn" and the one character after it, in the same way as comText().
    return cell.mid(8);
}

QByteArray externalMeterText(QStringView cell) {
    for (const MeterWord& w : kMeterWords) {
        if (cell == QLatin1StringView(w.word))
            return QByteArray(w.text);
    }
    return {};
}

bool isQuery(QStringView command) {
    return command.endsWith(QLatin1Char('?'));
}

QString substituteVariable(const QString& command, const TestVariables& variables) {
    const qsizetype at = command.indexOf(QLatin1Char('@'));
    if (at < 0)
        return command;
    // Near the end of the text mid() returns fewer than six characters, so a cut-off "@VA" is left
    // as it stands.
    const QStringView reference = QStringView(command).mid(at, 6);
    if (reference.size() != 6 || !reference.startsWith(kVarPrefix))
        return command;
    const int n = variableNumber(reference.mid(4));
    if (n == 0)
        return command;
    // With variable 3 holding 230, "VOLT @VAR03 X" becomes "VOLT 230.0"; the values are indexed
    // from n - 1.
    return command.left(at) + variableText(variables.values[std::size_t(n - 1)]);
}

QString variableText(double value) {
    // Fixed-point with at least one decimal (230 is sent as 230.0) and as many more as the value
    // has, up to a millionth: rounding to one decimal would send 0.3 for 0.25.
    QString text = QString::number(value, 'f', kVariableDecimals);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // The text has no point for a value that is not finite, such as infinity, and is returned as
    // it is.
    if (point < 0)
        return text;
    qsizetype end = text.size();
    // Trailing zeros are trimmed but one decimal is kept: 12.125 gives "12.125000" and then
    // "12.125".
    while (end > point + 2 && text.at(end - 1) == QLatin1Char('0'))
        --end;
    text.truncate(end);
    return text;
}

QString reportNumber(double value) {
    // Rounds to three decimals, so 1.23456 is reported as "1.235".
    return QString::number(value, 'f', 3);
}

} // namespace ktr::Script
