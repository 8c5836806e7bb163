/*
 * Turns a run's collected results into JUnit XML. format writes a testsuites element around a
 * single testsuite with the properties, one testcase per case and the log as system-out and
 * system-err; each case may hold a failure or an error child. Both elements repeat the counts that
 * failures and errors take from the cases. Every text goes through xmlSafe before it is written,
 * and write replaces the target file and follows a link there.
 */
#include "headless/JUnitReport.h"

#include "link/FileReplace.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace ktr {

namespace {

QString secondsText(double s) {
    // Negative times become zero and three decimals are kept, so 1.23456 gives "1.235" and -0.2
    // gives "0.000".
    return QString::number(std::max(s, 0.0), 'f', 3);
}

QString joinedLines(const QStringList& lines) {
    // Every line, the last included, ends with '\n'; an empty list gives an empty text.
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

} // namespace

int JUnitReport::failures() const {
    return int(std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.failed; }));
}

int JUnitReport::errors() const {
    return int(std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.error; }));
}

QString JUnitReport::xmlSafe(const QString& text) {
    QString out = text;
    // The first pass replaces each code unit outside the characters XML 1.0 allows with U+FFFD,
    // but leaves surrogates for the second pass.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || out[i].isSurrogate();
        if (!allowed)
            out[i] = QChar(0xFFFD);
    }
    // A lone surrogate cannot be written either.
    for (qsizetype i = 0; i < out.size(); ++i) {
        // A high surrogate followed by a low one is kept as a pair and skipped together; a low one
        // alone or a high one at the end becomes U+FFFD.
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (out[i].isSurrogate())
            out[i] = QChar(0xFFFD);
    }
    return out;
}

QByteArray JUnitReport::format() const {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();

    // The same counts go on testsuites and on testsuite, and skipped is always 0.
    const QString tests = QString::number(cases.size());
    const QString failed = QString::number(failures());
    const QString stopped = QString::number(errors());
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), xmlSafe(suiteName));
    xml.writeAttribute(QStringLiteral("tests"), tests);
    xml.writeAttribute(QStringLiteral("failures"), failed);
    xml.writeAttribute(QStringLiteral("errors"), stopped);
    xml.writeAttribute(QStringLiteral("time"), secondsText(seconds));

    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), xmlSafe(suiteName));
    xml.writeAttribute(QStringLiteral("tests"), tests);
    xml.writeAttribute(QStringLiteral("failures"), failed);
    xml.writeAttribute(QStringLiteral("errors"), stopped);
    xml.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("time"), secondsText(seconds));
    xml.writeAttribute(QStringLiteral("timestamp"), started.toString(Qt::ISODate));

    xml.writeStartElement(QStringLiteral("properties"));
    for (const auto& [name, value] : properties) {
        xml.writeEmptyElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), xmlSafe(name));
        xml.writeAttribute(QStringLiteral("value"), xmlSafe(value));
    }
    xml.writeEndElement();

    for (const Case& c : cases) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("name"), xmlSafe(c.name));
        xml.writeAttribute(QStringLiteral("classname"), xmlSafe(suiteName));
        xml.writeAttribute(QStringLiteral("time"), secondsText(c.seconds));
        if (c.failed || c.error) {
            // A case marked both error and failed is written as an error.
            xml.writeStartElement(c.error ? QStringLiteral("error") : QStringLiteral("failure"));
            xml.writeAttribute(QStringLiteral("message"), xmlSafe(c.message));
            xml.writeAttribute(QStringLiteral("type"),
                               c.error ? QStringLiteral("RunError") : QStringLiteral("Error!"));
            xml.writeCharacters(xmlSafe(c.details));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    // writeTextElement escapes the text, and xmlSafe has already removed the characters XML cannot
    // hold.
    xml.writeTextElement(QStringLiteral("system-out"), xmlSafe(joinedLines(systemOut)));
    xml.writeTextElement(QStringLiteral("system-err"), xmlSafe(joinedLines(systemErr)));
    xml.writeEndElement(); // testsuite
    xml.writeEndElement(); // testsuites
    xml.writeEndDocument();
    return bytes;
}

void JUnitReport::write(const QString& path) const {
    replaceFile(path, format(), LinkAtTarget::Follow); // named on the command line
}

} // namespace ktr
