#pragma once

#include "testrun/TestVariables.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace ktr {

// The little language of the test table's "Command" cells: which texts are keywords, which
// address an instrument on an auxiliary serial port or on the GPIB bus, the words for the
// external meter, and the variable reference in a command for the source.
namespace Script {

enum class Keyword {
    None,
    Goto,      // "GOTO": Value 1 = target row, Value 3 = repeat count
    Pause,     // "PAUSE"
    End,       // "END"
    Send,      // "SEND": same as "END"
    StartTime, // "@STARTTIME"
    ReadTime,  // "@READTIME"
    SysTime,   // "@SYSTIME"
    MsgVar,    // "@MSGVAR01" ... "@MSGVAR10": ask the operator for variable nn
    SetVar,    // "@SETVAR01" ... "@SETVAR10"
    AddVar,    // "@ADDVAR01" ... "@ADDVAR10"
    SubVar,    // "@SUBVAR01" ... "@SUBVAR10"
};

struct KeywordMatch {
    Keyword keyword = Keyword::None;
    int variable = 0; // 1 ... 10 for the variable keywords, else 0
};

// A keyword only when the whole cell equals it exactly: "GOTO " and "goto" are not keywords.
KeywordMatch keyword(const QString& cell);

// What a "Command" cell is, in the order of precedence.
enum class Kind {
    Keyword,       // one of the keywords above; never sends anything
    ComCommand,    // starts with "@COM": an instrument on an auxiliary serial port
    GpibCommand,   // starts with "@GPIB": an instrument on the GPIB bus
    ExternalMeter, // one of the five external-meter words, only on a serial link
    Device,        // anything else: a command for the power source, sent as typed
};
Kind classify(const QString& cell, bool serialMode);

bool isComCommand(QStringView cell);  // starts with "@COM"
bool isGpibCommand(QStringView cell); // starts with "@GPIB"

// "@COMnn x<text>": nn (characters 5-6) read as an integer and held within 1 ... 30.
int comPortNumber(QStringView cell);
// The instrument text of a "@COM" cell: the cell from character 8 on.
QString comText(const QString& cell);
// "@GPIBnn x<text>": nn (characters 6-7) read as an integer and held within 1 ... 30.
int gpibAddress(QStringView cell);
// The instrument text of a "@GPIB" cell: the cell from character 9 on.
QString gpibText(const QString& cell);

constexpr int kMinAddress = 1;
constexpr int kMaxAddress = 30;

// The fixed text that an external-meter word sends to the first auxiliary port ("EXTMEAS?" sends
// "READ?\n", ...); empty when `cell` is not exactly one of the five words.
QByteArray externalMeterText(QStringView cell);

// A command whose last character is "?" is a query: its reply is the step's reading.
bool isQuery(QStringView command);

// The command text for the source: when the first "@" of `command` starts "@VAR01" ... "@VAR10",
// the text before that "@" followed by the variable's value with one decimal ("5.0", "230.0",
// "-1.5"); whatever follows the six-character reference is dropped. Otherwise `command` unchanged.
QString substituteVariable(const QString& command, const TestVariables& variables);

// A real as the variable reference writes it: fixed-point with one decimal.
QString variableText(double value);
// A reading or limit as the report writes it: fixed-point with three decimals.
QString reportNumber(double value);

} // namespace Script

} // namespace ktr
