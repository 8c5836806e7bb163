/*
 * Whole-file read and write helpers for tests: a read that cannot open yields "<missing>", and a
 * write counts only if every byte is written and flushed.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Small file helpers for the test-runner tests.
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush();
}
