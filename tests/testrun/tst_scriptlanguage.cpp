/*
 * Table-driven tests of the Command-cell script rules. They cover how a cell is classified in
 * serial or GPIB mode, variable keywords and @VARnn substitution, @COM and @GPIB addressing, the
 * integer and real readers, dwell ticks, padding and serial-number increments. Most slots pair a
 * _data function that lists rows with a test that fetches one row and compares a single call's
 * result. The real reader is checked three ways: fixed rows, bit-for-bit rows at both ends of the
 * double range, and 20000 random texts. The random texts are compared with a correctly rounded
 * reference built on std::from_chars and strtod_l in the "C" locale.
 */
#include "testrun/NumberReader.h"
#include "testrun/PadText.h"
#include "testrun/ScriptLanguage.h"
#include "testrun/SerialNumber.h"
#include "testrun/StepTime.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

using namespace ktr;
using Script::Keyword;
using Script::Kind;

// Registering the enums lets QTest::addColumn and QFETCH carry them in data rows.
Q_DECLARE_METATYPE(Script::Kind)
Q_DECLARE_METATYPE(Script::Keyword)

// The script language of the "Command" cells, the number readers and the small text helpers.
class TestScriptLanguage : public QObject {
    Q_OBJECT
private slots:
    void classification_data();
    void classification();
    void variableKeywords_data();
    void variableKeywords();
    void substitution_data();
    void substitution();
    void addressing_data();
    void addressing();
    void integers_data();
    void integers();
    void reals_data();
    void reals();
    void longReals_data();
    void longReals();
    void realsMatchCorrectRounding();
    void realsIgnoreLocale();
    void dwellTicks_data();
    void dwellTicks();
    void padding();
    void serialNumber_data();
    void serialNumber();
};

// A keyword counts only when written exactly, in upper case and without blanks; a blank or lower
// case turns the cell into a Device command. "@SETVAR10" is a keyword but "@SETVAR11" is not. A
// meter word is recognised only when serialMode is true.
void TestScriptLanguage::classification_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("serialMode");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("GOTO") << "GOTO" << true << Kind::Keyword;
    QTest::newRow("GOTO with a blank") << "GOTO " << true << Kind::Device;
    QTest::newRow("goto lower case") << "goto" << true << Kind::Device;
    QTest::newRow("blank before END") << " END" << true << Kind::Device;
    QTest::newRow("SEND") << "SEND" << true << Kind::Keyword;
    QTest::newRow("PAUSE") << "PAUSE" << false << Kind::Keyword;
    QTest::newRow("@SYSTIME") << "@SYSTIME" << true << Kind::Keyword;
    QTest::newRow("@SETVAR10") << "@SETVAR10" << true << Kind::Keyword;
    QTest::newRow("@SETVAR11") << "@SETVAR11" << true << Kind::Device;
    QTest::newRow("@COM") << "@COM05 READ?" << false << Kind::ComCommand;
    QTest::newRow("@GPIB") << "@GPIB12 MEAS:VOLT:DC?" << true << Kind::GpibCommand;
    QTest::newRow("@gpib lower case") << "@gpib12 X" << true << Kind::Device;
    QTest::newRow("meter word on serial") << "EXTMEAS?" << true << Kind::ExternalMeter;
    QTest::newRow("meter word on GPIB") << "EXTMEAS?" << false << Kind::Device;
    QTest::newRow("meter word with blank") << "EXTVDC " << true << Kind::Device;
    QTest::newRow("empty") << "" << true << Kind::Device;
    QTest::newRow("query") << "meas:volt?" << true << Kind::Device;
}

void TestScriptLanguage::classification() {
    QFETCH(QString, cell);
    QFETCH(bool, serialMode);
    QFETCH(Kind, kind);
    QCOMPARE(Script::classify(cell, serialMode), kind);
}

// A variable keyword needs exactly two digits from 01 to 10. Zero, one digit, three digits or
// lower case give Keyword::None with variable 0.
void TestScriptLanguage::variableKeywords_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<Keyword>("keyword");
    QTest::addColumn<int>("variable");

    QTest::newRow("MSGVAR01") << "@MSGVAR01" << Keyword::MsgVar << 1;
    QTest::newRow("SETVAR10") << "@SETVAR10" << Keyword::SetVar << 10;
    QTest::newRow("ADDVAR05") << "@ADDVAR05" << Keyword::AddVar << 5;
    QTest::newRow("SUBVAR09") << "@SUBVAR09" << Keyword::SubVar << 9;
    QTest::newRow("SUBVAR00") << "@SUBVAR00" << Keyword::None << 0;
    QTest::newRow("SETVAR1") << "@SETVAR1" << Keyword::None << 0;
    QTest::newRow("SETVAR010") << "@SETVAR010" << Keyword::None << 0;
    QTest::newRow("setvar01") << "@setvar01" << Keyword::None << 0;
    QTest::newRow("STARTTIME") << "@STARTTIME" << Keyword::StartTime << 0;
}

void TestScriptLanguage::variableKeywords() {
    QFETCH(QString, cell);
    QFETCH(Keyword, keyword);
    QFETCH(int, variable);
    const Script::KeywordMatch m = Script::keyword(cell);
    QCOMPARE(m.keyword, keyword);
    QCOMPARE(m.variable, variable);
}

void TestScriptLanguage::substitution_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("variable");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("sent");

    // Everything from the @ on is replaced, so the ",1" after @VAR01 is dropped. A whole number
    // keeps one decimal, for example 115 gives "115.0".
    QTest::newRow("whole number") << "SOUR:VOLTAC,@VAR03" << 3 << 115.0 << "SOUR:VOLTAC,115.0";
    QTest::newRow("rest dropped") << "SOUR:VOLTAC,@VAR01,1" << 1 << 12.5 << "SOUR:VOLTAC,12.5";
    QTest::newRow("5 gives 5.0") << "X@VAR10" << 10 << 5.0 << "X5.0";
    QTest::newRow("0") << "X@VAR02" << 2 << 0.0 << "X0.0";
    QTest::newRow("negative") << "V@VAR04" << 4 << -1.5 << "V-1.5";
    QTest::newRow("large") << "V@VAR04" << 4 << 1e12 << "V1000000000000.0";
    // A value is sent as the operator gave it, not rounded to one decimal: 0.25 A must not
    // become 0.3 A.
    QTest::newRow("two decimals") << "SOUR:VOLTAC,@VAR01" << 1 << 231.25 << "SOUR:VOLTAC,231.25";
    QTest::newRow("small current") << "SOUR:CURR,@VAR01" << 1 << 0.05 << "SOUR:CURR,0.05";
    // 0.1 + 0.2 is not exactly 0.3 as a double. Printing at most six decimals with trailing zeros
    // dropped still gives "0.3", and 2.0000004 rounds to "2.0".
    QTest::newRow("sum of tenths") << "V@VAR01" << 1 << 0.1 + 0.2 << "V0.3";
    QTest::newRow("six decimals") << "V@VAR01" << 1 << -0.123456 << "V-0.123456";
    QTest::newRow("rounded at six") << "V@VAR01" << 1 << 2.0000004 << "V2.0";
    // Only the first @ is looked at. Here it is followed by "Y", and in the @COM05 row it is the
    // address, so neither text is changed.
    QTest::newRow("first @ only") << "X@Y@VAR01" << 1 << 7.0 << "X@Y@VAR01";
    QTest::newRow("@VAR11") << "X@VAR11" << 1 << 7.0 << "X@VAR11";
    QTest::newRow("@VAR00") << "X@VAR00" << 1 << 7.0 << "X@VAR00";
    QTest::newRow("cut short") << "X@VAR0" << 1 << 7.0 << "X@VAR0";
    QTest::newRow("lower case") << "X@var01" << 1 << 7.0 << "X@var01";
    QTest::newRow("no @") << "SOUR:VOLTAC,230" << 1 << 7.0 << "SOUR:VOLTAC,230";
    QTest::newRow("addressed never") << "@COM05 @VAR01" << 1 << 7.0 << "@COM05 @VAR01";
}

void TestScriptLanguage::substitution() {
    QFETCH(QString, command);
    QFETCH(int, variable);
    QFETCH(double, value);
    QFETCH(QString, sent);
    TestVariables vars;
    // values is zero-based while variables count from 1, so variable 3 is stored at index 2.
    vars.values[std::size_t(variable - 1)] = value;
    QCOMPARE(Script::substituteVariable(command, vars), sent);
}

// The number after the prefix is clamped to 1..30, and one that cannot be read gives 1. The text
// starts at a fixed place after two digits and a blank.
void TestScriptLanguage::addressing_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("@COM05") << "@COM05 READ?" << 5 << "READ?";
    QTest::newRow("@COM00 clamped") << "@COM00 READ?" << 1 << "READ?";
    QTest::newRow("@COM99 clamped") << "@COM99 READ?" << 30 << "READ?";
    QTest::newRow("@COM-5 clamped") << "@COM-5 READ?" << 1 << "READ?";
    QTest::newRow("@COM letters") << "@COMxx READ?" << 1 << "READ?";
    // With one digit the fixed offset lands one character late. "@COM5 READ?" holds "E" at index
    // 7, so the text is "EAD?".
    QTest::newRow("@COM5 one digit") << "@COM5 READ?" << 5 << "EAD?";
    QTest::newRow("@COM05 nothing after") << "@COM05" << 5 << "";
    QTest::newRow("@GPIB12") << "@GPIB12 MEAS:VOLT:DC?" << 12 << "MEAS:VOLT:DC?";
    QTest::newRow("@GPIB31 clamped") << "@GPIB31 X" << 30 << "X";
    QTest::newRow("@GPIB short") << "@GPIB" << 1 << "";
}

void TestScriptLanguage::addressing() {
    QFETCH(QString, cell);
    QFETCH(int, number);
    QFETCH(QString, text);
    // Each row is routed by isGpibCommand, so one table covers both prefixes.
    if (Script::isGpibCommand(cell)) {
        QCOMPARE(Script::gpibAddress(cell), number);
        QCOMPARE(Script::gpibText(cell), text);
    } else {
        QCOMPARE(Script::comPortNumber(cell), number);
        QCOMPARE(Script::comText(cell), text);
    }
}

// Blanks but not tabs are skipped, and then one sign. Reading stops at the first non-digit, no
// digit gives 0, and values past the int range saturate at its limits.
void TestScriptLanguage::integers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("plain") << "12" << 12;
    QTest::newRow("blanks and sign") << "  -7" << -7;
    QTest::newRow("plus") << "+3" << 3;
    QTest::newRow("stops at a letter") << "12AB" << 12;
    QTest::newRow("NEXT") << "NEXT" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("sign only") << "-" << 0;
    QTest::newRow("tab is not a blank") << "\t5" << 0;
    QTest::newRow("decimal") << "3.9" << 3;
    QTest::newRow("too large") << "99999999999999999999" << std::numeric_limits<int>::max();
    QTest::newRow("too small") << "-99999999999999999999" << std::numeric_limits<int>::min();
}

void TestScriptLanguage::integers() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(NumberReader::readInteger(text), value);
}

// The longest valid prefix is read. An exponent with no digits is left out ("1e" gives 1), a comma
// ends the number, "inf" is not accepted and underflow gives 0.
void TestScriptLanguage::reals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << "230.1" << 230.1;
    QTest::newRow("blanks, sign") << "  -0.5" << -0.5;
    QTest::newRow("exponent") << "+1.234500E+00" << 1.2345;
    QTest::newRow("small e") << "5e-3" << 0.005;
    QTest::newRow("no leading digit") << ".5" << 0.5;
    QTest::newRow("no fraction digits") << "5." << 5.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("NEXT") << "NEXT" << 0.0;
    QTest::newRow("unit after") << "230.1V" << 230.1;
    QTest::newRow("second point") << "1.2.3" << 1.2;
    QTest::newRow("exponent without digits") << "1e" << 1.0;
    QTest::newRow("comma is no separator") << "1,5" << 1.0;
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("inf is no number") << "inf" << 0.0;
    QTest::newRow("underflow") << "1e-999" << 0.0;
}

void TestScriptLanguage::reals() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(NumberReader::readReal(text), value);
}

namespace {

QString zeros(int n) {
    return QString(n, QLatin1Char('0'));
}

// The correctly rounded value of a plain ASCII number text, as the C library reads it in the
// "C" locale: from_chars where the value is in range, strtod (infinity or 0 with a range error)
// where it is not.
double correctlyRounded(const std::string& text) {
    // from_chars accepts a leading "-" but not a "+", so either sign is stepped over here and the
    // minus is put back at the end. That keeps -0.0 for a negative text that rounds to zero.
    double value = 0;
    const char* first = text.data();
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        ++first;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // In this case from_chars leaves value untouched. strtod_l reads the same unsigned text in the
    // "C" locale, so the decimal point does not depend on the process locale.
    if (error == std::errc::result_out_of_range) {
        const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        value = std::abs(strtod_l(first, nullptr, c));
        freelocale(c);
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return negative ? -value : value;
}

} // namespace

void TestScriptLanguage::longReals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    constexpr double kInf = std::numeric_limits<double>::infinity();

    // Many digits before a negative exponent: far beyond the double range, or just inside it.
    const QString e399 = QStringLiteral("1") + zeros(400) + QStringLiteral("e-1");
    const QString e299 = QStringLiteral("1") + zeros(300) + QStringLiteral("e-1");
    QTest::newRow("1e399 as digits and e-1") << e399 << kInf;
    QTest::newRow("+1e399 as digits and e-1") << QStringLiteral("+") + e399 << kInf;
    QTest::newRow("-1e399 as digits and e-1") << QStringLiteral("-") + e399 << -kInf;
    QTest::newRow("1e299 as digits and e-1") << e299 << 1e299;
    QTest::newRow("-1e299 as digits and e-1") << QStringLiteral("-") + e299 << -1e299;
    // Many fraction digits below the smallest double.
    const QString tiny = QStringLiteral("0.") + zeros(399) + QStringLiteral("1");
    QTest::newRow("1e-400 as fraction digits") << tiny << 0.0;
    QTest::newRow("+1e-400 as fraction digits") << QStringLiteral("+") + tiny << 0.0;
    QTest::newRow("-1e-400 as fraction digits") << QStringLiteral("-") + tiny << -0.0;
    QTest::newRow("1e-400 with a unit after") << tiny + QStringLiteral("V") << 0.0;
    // Each end of the range, written out and with an exponent.
    QTest::newRow("1e308 in digits") << QStringLiteral("1") + zeros(308) << 1e308;
    QTest::newRow("1e308") << "1e308" << 1e308;
    QTest::newRow("1e309 in digits") << QStringLiteral("1") + zeros(309) << kInf;
    QTest::newRow("-1e309 in digits") << QStringLiteral("-1") + zeros(309) << -kInf;
    QTest::newRow("1e309") << "1e309" << kInf;
    // 10^-320 is a subnormal, so these rows check that the reader keeps it and does not flush it
    // to zero.
    QTest::newRow("1e-320 in digits") << QStringLiteral("0.") + zeros(319) + QStringLiteral("1")
                                      << 1e-320;
    QTest::newRow("1e-320") << "1e-320" << 1e-320;
    QTest::newRow("1e-400") << "1e-400" << 0.0;
    QTest::newRow("0.1e-399 is 1e-400") << "0.1e-399" << 0.0;
    QTest::newRow("100e306 is 1e308") << "100e306" << 1e308;
    QTest::newRow("0.001e311 is 1e308") << "0.001e311" << 1e308;
    // An exponent far past the int range must saturate, not wrap: 30 nines give infinity, and 30
    // nines after a minus give 0. A zero mantissa stays zero whatever its exponent.
    QTest::newRow("exponent with 30 digits") << "1e" + QString(30, QLatin1Char('9')) << kInf;
    QTest::newRow("negative exponent with 30 digits")
        << "1e-" + QString(30, QLatin1Char('9')) << 0.0;
    QTest::newRow("zero with a huge exponent") << "0e999999" << 0.0;
    // Leading zeros carry no weight.
    QTest::newRow("400 zeros before 7") << zeros(400) + QStringLiteral("7") << 7.0;
    QTest::newRow("400 zeros before -42") << QStringLiteral("-") + zeros(400) + QStringLiteral("42")
                                          << -42.0;
    QTest::newRow("400 zeros before 1.5e2") << zeros(400) + QStringLiteral("1.5e2") << 150.0;
    // Many digits that round: a third written with 500 digits.
    QTest::newRow("a third in 500 digits") << QStringLiteral("0.") + QString(500, QLatin1Char('3'))
                                                 << 1.0 / 3.0;
}

void TestScriptLanguage::longReals() {
    QFETCH(QString, text);
    QFETCH(double, value);
    const double read = NumberReader::readReal(text);
    // Bit for bit (QCOMPARE on doubles allows a tolerance, and 0 and -0 differ only in the sign).
    QVERIFY2(read == value && std::signbit(read) == std::signbit(value),
             qPrintable(QStringLiteral("read %1, want %2").arg(read, 0, 'g', 17).arg(value, 0, 'g', 17)));
}

// Random texts of up to 1000 characters, mostly digits with a point, an exponent and a sign in
// random places, read like the correctly rounded conversion reads the same valid prefix.
void TestScriptLanguage::realsMatchCorrectRounding() {
    // The valid prefix by the reader's rule, written out once more as a pattern: blanks, a sign,
    // digits with an optional "." and digits (at least one digit), an exponent only with digits.
    static const QRegularExpression prefix(
        QStringLiteral("^ *([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)"));
    // The seed is printed on failure, so a failing text can be rebuilt by seeding the generator
    // with it.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const auto digits = [&](int count) {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QLatin1Char(char('0' + random.bounded(10)));
        return s;
    };
    const auto oneOf = [&](std::initializer_list<const char*> texts) {
        return QString::fromLatin1(texts.begin()[random.bounded(int(texts.size()))]);
    };
    for (int round = 0; round < 20000; ++round) {
        // A number-like text built from parts, so that both ends of the range come up often.
        QString text = oneOf({"", "", " ", "  "}) + oneOf({"", "", "+", "-"});
        // Runs of up to 399 zeros and up to 449 digits push values past both ends of the range.
        // The short digit runs keep ordinary values common.
        if (random.bounded(3) == 0)
            text += zeros(random.bounded(400));
        text += digits(random.bounded(4) == 0 ? random.bounded(450) : random.bounded(6));
        if (random.bounded(2) == 0) {
            text += QLatin1Char('.');
            if (random.bounded(3) == 0)
                text += zeros(random.bounded(400));
            text += digits(random.bounded(4) == 0 ? random.bounded(450) : random.bounded(6));
        }
        if (random.bounded(2) == 0)
            text += oneOf({"e", "E"}) + oneOf({"", "+", "-"}) + digits(random.bounded(5));
        // These tails are text the reader has to stop at, such as a unit, a second point, a bare
        // exponent or a comma.
        text += oneOf({"", "", "V", ".", "e", "1.2", ",5", "e+", " 3"});
        if (random.bounded(10) == 0) // and now and then plain noise of the same characters
            for (int n = random.bounded(1000); n > 0; --n)
                text += QLatin1Char("0123456789.eE+- x"[random.bounded(17)]);
        // The cut can fall inside a number. The pattern is matched on the cut text, so the
        // expected value follows the cut.
        text.truncate(1000);

        const QRegularExpressionMatch m = prefix.match(text);
        // With no match there is no digit in the prefix, and the reader must then give positive
        // 0.0.
        const double want = m.hasMatch() ? correctlyRounded(m.captured(1).toStdString()) : 0.0;
        const double read = NumberReader::readReal(text);
        if (!(read == want && std::signbit(read) == std::signbit(want)))
            QFAIL(qPrintable(QStringLiteral("seed %1: '%2' read as %3, want %4")
                                 .arg(seed)
                                 .arg(text)
                                 .arg(read, 0, 'g', 17)
                                 .arg(want, 0, 'g', 17)));
    }
}

void TestScriptLanguage::realsIgnoreLocale() {
    const QLocale before;
    // German uses a decimal comma. The default locale is restored before any comparison, because a
    // failing QCOMPARE returns from the function and would leave the locale set for later tests.
    QLocale::setDefault(QLocale(QLocale::German));
    const double v = NumberReader::readReal(u"12.5");
    const QString text = Script::reportNumber(12.5);
    QLocale::setDefault(before);
    QCOMPARE(v, 12.5);
    QCOMPARE(text, QStringLiteral("12.500"));
    QVERIFY(std::isinf(NumberReader::readReal(u"1e999")));
    QVERIFY(NumberReader::readReal(u"-1e999") < 0);
}

// The hours, minutes, seconds and milliseconds fields are added up and divided into 100 ms ticks,
// with ties going to even. So 150 ms gives 2, 250 ms gives 2, 50 ms gives 0 and 1050 ms gives 10.
void TestScriptLanguage::dwellTicks_data() {
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("ticks");

    QTest::newRow("0") << "00.00.00.000" << 0;
    QTest::newRow("100 ms") << "00.00.00.100" << 1;
    QTest::newRow("150 ms, half to even") << "00.00.00.150" << 2;
    QTest::newRow("250 ms, half to even") << "00.00.00.250" << 2;
    QTest::newRow("50 ms, half to even") << "00.00.00.050" << 0;
    QTest::newRow("1050 ms, fields apart") << "00.00.01.050" << 10;
    QTest::newRow("90 s") << "00.01.30.000" << 900;
    QTest::newRow("one hour") << "01.00.00.000" << 36000;
    // The separators are not checked, so "00x00y01z500" reads as 1500 ms, which is 15 ticks. A
    // text that holds only hours, minutes and seconds, such as "00.00.02", reads as 2 s, which is
    // 20 ticks.
    QTest::newRow("separators not looked at") << "00x00y01z500" << 15;
    QTest::newRow("negative field") << "00.00.-1.000" << 0;
    QTest::newRow("garbage") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("short") << "00.00.02" << 20;
}

void TestScriptLanguage::dwellTicks() {
    QFETCH(QString, time);
    QFETCH(int, ticks);
    QCOMPARE(StepTime::dwellTicks(time), ticks);
}

void TestScriptLanguage::padding() {
    // true pads on the left and false on the right. Text longer than the width is never cut, and
    // padZeros puts its zeros on the left.
    QCOMPARE(padText(QStringLiteral("ab"), 4, true), QStringLiteral("  ab"));
    QCOMPARE(padText(QStringLiteral("ab"), 4, false), QStringLiteral("ab  "));
    QCOMPARE(padText(QStringLiteral("abcdef"), 4, true), QStringLiteral("abcdef"));
    QCOMPARE(padZeros(QStringLiteral("12"), 4), QStringLiteral("0012"));
    QCOMPARE(padZeros(QStringLiteral("12345"), 4), QStringLiteral("12345"));
}

// The digits are read as one number of any length, increased by one, and padded with zeros back to
// the old length. A carry may make the text longer, as "999" gives "1000".
void TestScriptLanguage::serialNumber_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("zeros kept") << "0505000120"
                                << "0505000121";
    QTest::newRow("0999") << "0999"
                          << "1000";
    QTest::newRow("999") << "999"
                         << "1000";
    // Text that does not start with a digit counts as 0, and the result is padded to the old
    // width: "A12" gives "001". "12AB" is read as 12, so it gives "0013".
    QTest::newRow("A12") << "A12"
                         << "001";
    QTest::newRow("empty") << ""
                           << "1";
    QTest::newRow("letters after") << "12AB"
                                   << "0013";
    QTest::newRow("beyond 32 bits") << "99999999999999999999"
                                    << "100000000000000000000";
    QTest::newRow("beyond 64 bits, zeros kept") << "000123456789012345678901234567899"
                                                << "000123456789012345678901234567900";
    // A leading minus is kept as a sign, so "-5" gives "-4". "-1" gives 0, padded to the old width
    // of two.
    QTest::newRow("negative") << "-5"
                              << "-4";
    QTest::newRow("minus one") << "-1"
                               << "00";
}

void TestScriptLanguage::serialNumber() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(incrementSerialNumber(before), after);
}

QTEST_GUILESS_MAIN(TestScriptLanguage)
#include "tst_scriptlanguage.moc"
