/*
 * Turns the arguments of ktrcon-run into a RunOptions and checks each value as it is read. Any
 * fault throws KtrError through bad() with a message that names the argument. Small helpers read
 * bounded integers, reals in the form the operator types, and "NN=VALUE" pairs. parse() walks the
 * list once, then checks the options that exclude one another; usage() is the matching help text.
 */
#include "headless/RunOptions.h"

#include "link/KtrError.h"
#include "link/NumberText.h"
#include "testrun/TestVariables.h"

#include <charconv>
#include <optional>

namespace ktr {

namespace {

// Every parse fault ends here; being noreturn, callers go on as if the value were good.
[[noreturn]] void bad(const QString& message) {
    throw KtrError(message);
}

// A whole decimal integer within first ... last, or nothing.
std::optional<int> integerIn(const QString& text, int first, int last) {
    // Text with characters outside Latin-1 becomes '?' here and so fails the read below.
    const QByteArray bytes = text.trimmed().toLatin1();
    int value = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto [at, error] = std::from_chars(bytes.constData(), end, value);
    // from_chars must use up every byte, so "12a", "1.0" and "+5" are refused and a number too big
    // for int fails as out of range; "07" with range 1 to 10 gives 7.
    if (bytes.isEmpty() || error != std::errc() || at != end || value < first || value > last)
        return std::nullopt;
    return value;
}

// A whole real as the operator types it ("." as the decimal point), or nothing.
std::optional<double> realNumber(const QString& text) {
    // The text is checked in the typed form before it is read, so the reader only sees text it
    // accepts.
    if (!isTypedNumber(text, TypedForm::Real))
        return std::nullopt;
    return readTypedNumber(text, TypedForm::Real);
}

// "NN=VALUE" with NN from 1 to 10 ("1" and "01" alike).
std::pair<int, QString> numbered(const QString& option, const QString& text) {
    // The split is at the first '=', and eq > 0 wants something before it: "=5" and "5" are
    // refused, "03=230" gives {3, "230"}, and "3=a=b" keeps "a=b" whole for the caller to check.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const std::optional<int> nn =
        eq > 0 ? integerIn(text.left(eq), 1, TestVariables::kCount) : std::nullopt;
    if (!nn)
        bad(QStringLiteral("%1 wants NN=VALUE with NN from 1 to %2, not '%3'")
                .arg(option)
                .arg(TestVariables::kCount)
                .arg(text));
    return {*nn, text.mid(eq + 1)};
}

} // namespace

RunOptions RunOptions::parse(const QStringList& arguments) {
    RunOptions o;
    // Counts every link option, repeats included, so "--port 1 --port 2" is refused just like
    // "--port 1 --gpib-address 5".
    int linkOptions = 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // "--name=value" and "--name value" alike.
        QString name = arg;
        QString inlineValue;
        bool hasInline = false;
        // Only "--" names are split at '=', so "-h=x" keeps its whole text as the name and falls
        // through to the unknown-option branch.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            name = arg.left(eq);
            inlineValue = arg.mid(eq + 1);
            hasInline = true;
        }
        // Without an inline value this takes the next argument by moving i on, so that argument is
        // not read again as an option, even when it starts with '-' (as in "--serial -5").
        const auto value = [&]() -> QString {
            if (hasInline)
                return inlineValue;
            if (i + 1 >= arguments.size())
                bad(QStringLiteral("%1 needs a value").arg(name));
            return arguments[++i];
        };
        // Flags refuse an inline value ("--help=yes"); a following argument is still read as the
        // next option or the test file.
        const auto flag = [&] {
            if (hasInline)
                bad(QStringLiteral("%1 takes no value").arg(name));
        };

        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            flag();
            o.help = true;
        } else if (name == QLatin1String("--port")) {
            const QString v = value();
            // COM numbers are 1 to 256; anything else stops the parse before the link is changed.
            const std::optional<int> n = integerIn(v, 1, 256);
            if (!n)
                bad(QStringLiteral("--port wants a COM number from 1 to 256, not '%1'").arg(v));
            o.link = Link::SerialPort;
            o.serialPort = *n;
            ++linkOptions;
        } else if (name == QLatin1String("--gpib-address")) {
            const QString v = value();
            const std::optional<int> a = integerIn(v, 0, 30);
            if (!a)
                bad(QStringLiteral("--gpib-address wants an address from 0 to 30, not '%1'").arg(v));
            o.link = Link::GpibAddress;
            o.gpibAddress = *a;
            ++linkOptions;
        } else if (name == QLatin1String("--gpib-name")) {
            // Only a blank name is refused; the name is kept as given, untrimmed.
            o.gpibName = value();
            if (o.gpibName.trimmed().isEmpty())
                bad(QStringLiteral("--gpib-name wants a device name"));
            o.link = Link::GpibName;
            ++linkOptions;
        } else if (name == QLatin1String("--report")) {
            // Output paths are taken unchecked; "--report=" leaves the path empty, which means no
            // such file.
            o.reportFile = value();
        } else if (name == QLatin1String("--text")) {
            o.textFile = value();
        } else if (name == QLatin1String("--junit")) {
            o.junitFile = value();
        } else if (name == QLatin1String("--log")) {
            o.logFile = value();
        } else if (name == QLatin1String("--results")) {
            o.resultsTarget = value();
            if (o.resultsTarget.trimmed().isEmpty())
                bad(QStringLiteral("--results wants a SQLite file or a PostgreSQL connection"));
        } else if (name == QLatin1String("--no-results")) {
            flag();
            o.noResults = true;
        } else if (name == QLatin1String("--serial")) {
            o.serialNumber = value();
            // Kept apart from the text, so "--serial=" still replaces the test file's serial
            // number with an empty one.
            o.serialNumberGiven = true;
        } else if (name == QLatin1String("--serial-plus-one")) {
            flag();
            o.serialPlusOne = true;
        } else if (name == QLatin1String("--stop-at-error")) {
            flag();
            o.stopAtError = true;
        } else if (name == QLatin1String("--answer")) {
            // Checked here as the dialog checks what the operator types: a typo must not run
            // the test with another value.
            const auto [nn, text] = numbered(name, value());
            if (!realNumber(text))
                bad(QStringLiteral("--answer %1 wants a number such as 230 or -1.5, not '%2'")
                        .arg(nn)
                        .arg(text));
            // The text as typed is stored, not the number read from it; a later --answer for the
            // same nn replaces the earlier one.
            o.answers[nn] = text;
        } else if (name == QLatin1String("--var")) {
            const auto [nn, text] = numbered(name, value());
            const std::optional<double> v = realNumber(text);
            if (!v)
                bad(QStringLiteral("--var %1 wants a number such as 230 or -1.5, not '%2'")
                        .arg(nn)
                        .arg(text));
            // Unlike answers, variables keep the number already read.
            o.variables[nn] = *v;
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            bad(QStringLiteral("unknown option '%1'").arg(arg));
        } else if (o.testFile.isEmpty()) {
            o.testFile = arg;
        } else {
            bad(QStringLiteral("one test file only, but '%1' follows '%2'").arg(arg, o.testFile));
        }
    }
    // With --help the checks below are skipped, but faults in the values above have already
    // thrown.
    if (o.help)
        return o;
    if (linkOptions > 1)
        bad(QStringLiteral("--port, --gpib-address and --gpib-name exclude one another"));
    if (o.noResults && !o.resultsTarget.isEmpty())
        bad(QStringLiteral("--results and --no-results exclude one another"));
    // A name made only of blanks counts as no test file.
    if (o.testFile.trimmed().isEmpty())
        bad(QStringLiteral("no test file given"));
    return o;
}

QString RunOptions::usage() {
    return QStringLiteral(
        "Usage: ktrcon-run TEST.tst [options]\n"
        "\n"
        "Runs a test file without a window and writes its report.\n"
        "\n"
        "Link (without one, KTRCON.cfg in the working directory says where the source is):\n"
        "  --port N               the source on serial port COM N\n"
        "  --gpib-address A       the source at GPIB primary address A (0 to 30)\n"
        "  --gpib-name NAME       the source as GPIB device NAME\n"
        "\n"
        "Output:\n"
        "  --report FILE.rpt      the report file\n"
        "  --text FILE.txt        the report as a text file for other programs\n"
        "  --junit FILE.xml       JUnit XML: one test case per report row\n"
        "  --log FILE             the communication log\n"
        "  --results TARGET       record the run in this results database: a SQLite\n"
        "                         file, or PostgreSQL as postgresql://..., key=value\n"
        "                         or service=NAME (without it: the setting \"Results\n"
        "                         database\" of the program)\n"
        "  --no-results           record nothing in a results database\n"
        "\n"
        "Run:\n"
        "  --serial TEXT          the serial number for the report header\n"
        "  --serial-plus-one      add one to the serial number before the run\n"
        "  --stop-at-error        end the run at the first reading outside its limits\n"
        "  --answer NN=VALUE      the answer to the operator question @MSGVARnn\n"
        "                         (without one, the question's default stands)\n"
        "  --var NN=VALUE         variable nn before the run (repeatable)\n"
        "  -h, --help             this text\n"
        "\n"
        "A PAUSE step continues at once. One line per step goes to standard error.\n"
        "\n"
        "Exit status: 0 every report row passed, 1 a row is marked \"Error!\",\n"
        "2 the run could not start or was stopped by an error (bad arguments,\n"
        "unreadable test file, no device, no reply, a file that cannot be written).\n");
}

} // namespace ktr
