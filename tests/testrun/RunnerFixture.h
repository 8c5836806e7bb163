#pragma once

#include "FakeRunnerLink.h"
#include "testrun/TestRunner.h"

#include <QStringList>

// A test runner over a fresh test table and a recording link, with no window and no timer: the
// test calls tick() itself.
struct RunnerFixture {
    ktr::TestTable table;
    ktr::ReportHeader header;
    ktr::TestVariables variables;
    FakeRunnerLink link;
    ManualClock clock;
    ktr::TestRunner runner{table, header, variables, link, clock};

    // Row r: time, command, Value 1, Value 3, lower and upper limit, comment, show.
    void setRow(int r, const QString& time, const QString& command, const QString& v1 = "0",
                const QString& v3 = "0", const QString& lower = QString(),
                const QString& upper = QString(), const QString& comment = QString(),
                const QString& show = "1") {
        using C = ktr::TestTable::Column;
        table.setCell(r, C::Time, time);
        table.setCell(r, C::Command, command);
        table.setCell(r, C::Value1, v1);
        table.setCell(r, C::Value3, v3);
        table.setCell(r, C::LowerLimit, lower);
        table.setCell(r, C::UpperLimit, upper);
        table.setCell(r, C::Comment, comment);
        table.setCell(r, C::Show, show);
    }
    // A step of the shortest time.
    void setCommand(int r, const QString& command, const QString& v1 = "0",
                    const QString& v3 = "0") {
        setRow(r, "00.00.00.000", command, v1, v3);
    }

    // Ticks while the timer is on, at most `limit` times; returns the ticks taken.
    int runToStop(int limit = 10000) {
        int n = 0;
        while (runner.timerOn() && n < limit) {
            runner.tick();
            ++n;
        }
        return n;
    }

    // What each tick sent to the source, one entry per tick ("" for a tick that sent nothing).
    QStringList sentPerTick(int ticks) {
        QStringList perTick;
        for (int i = 0; i < ticks && runner.timerOn(); ++i) {
            runner.tick();
            perTick.append(link.take()
                               .join(QLatin1Char('|'))
                               .remove(QStringLiteral("source "))
                               .remove(QLatin1Char('\n')));
        }
        return perTick;
    }

    // The report rows 1 ... rowCount - 1, cells joined by ";".
    QStringList reportRows() const {
        QStringList rows;
        const ktr::ReportTable& t = runner.reportTable();
        for (int r = 1; r < t.rowCount(); ++r)
            rows.append(t.row(r).join(QLatin1Char(';')));
        return rows;
    }
};
