#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ktr {

// Builds the bytes of a single-byte text file, one CR LF line at a time. Characters a single byte
// cannot hold are written as "?" and noted, so the caller can tell the operator.
class TextFileBuilder {
public:
    void line(const QString& text);
    void line(const QStringList& cells, QChar separator = QLatin1Char(';')) {
        line(cells.join(separator));
    }

    const QByteArray& bytes() const { return bytes_; }
    // True when some character had to be written as "?".
    bool lossy() const { return lossy_; }

    // The message shown after a file was written with such characters.
    static QString lossyMessage(const QString& path);

private:
    QByteArray bytes_;
    bool lossy_ = false;
};

} // namespace ktr
