#pragma once

// What every writer of a file must survive in the folder it writes to, as one table of cases that
// each writer's test runs through its own entry point: a symbolic link at the file's name or at
// its temporary file's name pointing out of the folder, a temporary file left by a killed save,
// names of 200 to 255 bytes, and a file whose mode forbids writing. The checks: nothing outside
// the folder changes, the old file stays when the write is refused, a refusal names its reason,
// and no temporary file is left behind.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <functional>
#include <sys/stat.h>

namespace writercases {

enum class Kind { LinkAtTarget, LinkAtTemp, StaleTemp, LongName, WriteProtected };

// What a writer does with a link at the file's name.
enum class LinkRule {
    Refuse,  // a file the program names by itself
    Follow,  // a file the operator chose: the file the link names is written
    Replace, // the link gives way to the new file (the setup program's copy)
};

inline const QByteArray kOld = "old content\r\n";
inline const QByteArray kOutside = "outside the folder\r\n";

// Every case, handed to row(what, kind, nameBytes) one after the other: for tables whose rows
// carry more columns than addRows() makes. nameBytes is the file name's length in bytes (0 for
// the writer's usual name). Writers whose file name is fixed leave out the long names; writers
// that write no protected file leave out that case.
template <typename Row>
void forEachCase(Row row, bool longNames = true, bool writeProtected = true) {
    row("link at the target", Kind::LinkAtTarget, 0);
    row("link at the temporary's name", Kind::LinkAtTemp, 0);
    row("stale temporary file", Kind::StaleTemp, 0);
    if (longNames) {
        for (const int n : {200, 247, 248, 250, 255}) {
            const QByteArray name = "name of " + QByteArray::number(n) + " bytes";
            row(name.constData(), Kind::LongName, n);
        }
    }
    if (writeProtected)
        row("write-protected file", Kind::WriteProtected, 0);
}

// The rows: columns "kind" (int) and "nameBytes", one row per case of forEachCase().
inline void addRows(bool longNames = true, bool writeProtected = true) {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("nameBytes");
    forEachCase(
        [](const char* what, Kind kind, int bytes) { QTest::newRow(what) << int(kind) << bytes; },
        longNames, writeProtected);
}

// A file name of exactly `bytes` bytes ending in `suffix` (e.g. ".rpt").
inline QString nameOfBytes(int bytes, const QString& suffix) {
    return QString(bytes - int(QFile::encodeName(suffix).size()), QLatin1Char('n')) + suffix;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One row of the table set up in `folder` (created here), with a file outside it that no
// write may change. `fileName` is the name the writer writes; `tempOf` gives the writer's
// temporary file for a path.
class Situation {
public:
    Situation(const QString& home, const QString& fileName, int kind,
              std::function<QString(const QString&)> tempOf)
        : folder_(home + QStringLiteral("/work")),
          outside_(home + QStringLiteral("/outside/victim")),
          target_(folder_ + QLatin1Char('/') + fileName), kind_(Kind(kind)),
          tempOf_(std::move(tempOf)) {
        QDir().mkpath(folder_);
        QDir().mkpath(QFileInfo(outside_).absolutePath());
        writeAll(outside_, kOutside);
        switch (kind_) {
        case Kind::LinkAtTarget:
            QFile::link(outside_, target_);
            break;
        case Kind::LinkAtTemp:
            writeAll(target_, kOld);
            QFile::link(outside_, tempOf_(target_));
            break;
        case Kind::StaleTemp:
            writeAll(target_, kOld);
            writeAll(tempOf_(target_), "half of a killed sa");
            break;
        case Kind::LongName:
            writeAll(target_, kOld);
            break;
        case Kind::WriteProtected:
            writeAll(target_, kOld);
            ::chmod(QFile::encodeName(target_).constData(), 0444);
            break;
        }
    }
    ~Situation() { ::chmod(QFile::encodeName(target_).constData(), 0644); }

    const QString& target() const { return target_; }
    const QString& folder() const { return folder_; }
    const QString& outside() const { return outside_; }

    // Checks the outcome of the write: `error` is the writer's message, empty when it wrote.
    // `written` tells whether the bytes at a path are what the writer writes. Leaves the result
    // in QTest's failure state; call QVERIFY(!QTest::currentTestFailed()) or return after it.
    void verify(const QString& error, LinkRule rule,
                const std::function<bool(const QByteArray&)>& written) const {
        const QString temp = tempOf_(target_);
        QVERIFY2(QFileInfo(temp).fileName().toLocal8Bit().size() <= 255, qPrintable(temp));
        QVERIFY2(!QFileInfo::exists(temp) && !QFileInfo(temp).isSymLink(),
                 qPrintable(QStringLiteral("a temporary file was left: ") + temp));
        if (kind_ == Kind::WriteProtected) {
            QVERIFY2(error.contains(QStringLiteral("Permission denied")), qPrintable(error));
            QCOMPARE(readAll(target_), kOld);
        } else if (kind_ == Kind::LinkAtTarget && rule == LinkRule::Refuse) {
            QVERIFY2(error.contains(QStringLiteral("symbolic link")), qPrintable(error));
            QVERIFY(QFileInfo(target_).isSymLink());
        } else if (kind_ == Kind::LinkAtTarget && rule == LinkRule::Follow) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(QFileInfo(target_).isSymLink());
            QVERIFY(written(readAll(outside_)));
            return; // the operator's link: the file outside is the one meant
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(!QFileInfo(target_).isSymLink());
            QVERIFY(written(readAll(target_)));
        }
        QCOMPARE(readAll(outside_), kOutside);
        QCOMPARE(
            QDir(QFileInfo(outside_).absolutePath())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("victim")});
    }

private:
    QString folder_;
    QString outside_;
    QString target_;
    Kind kind_;
    std::function<QString(const QString&)> tempOf_;
};

} // namespace writercases
