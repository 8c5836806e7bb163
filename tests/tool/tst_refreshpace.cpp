// When often-changing displays are painted: at once after a quiet spell, gathered while changes
// come close together, and the last change of a burst never left unpainted.
#include "tool/RefreshPace.h"

#include <QTest>

using ktr::RefreshPace;
using namespace std::chrono_literals;

class TestRefreshPace : public QObject {
    Q_OBJECT
private slots:
    void refreshesAtTheRightChanges_data();
    void refreshesAtTheRightChanges();
    void changesOfOnePassShowTogether();
    void theLastChangeOfABurstIsShown();
};

void TestRefreshPace::refreshesAtTheRightChanges_data() {
    QTest::addColumn<QList<int>>("changes");   // ms
    QTest::addColumn<QList<int>>("refreshes"); // the changes whose refresh is due at once
    QTest::newRow("the 60 ms poll: about four a second")
        << QList<int>{0, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600}
        << QList<int>{0, 240, 480};
    QTest::newRow("quiet spells between: every change") << QList<int>{0, 250, 900, 1100}
                                                        << QList<int>{0, 250, 900, 1100};
    QTest::newRow("a burst: the first only") << QList<int>{0, 1, 2, 50, 199}
                                             << QList<int>{0};
    QTest::newRow("a late poll tick keeps the pace") << QList<int>{0, 60, 130, 210, 260}
                                                     << QList<int>{0, 210};
}

void TestRefreshPace::refreshesAtTheRightChanges() {
    QFETCH(QList<int>, changes);
    QFETCH(QList<int>, refreshes);
    RefreshPace pace([] {});
    const auto start = RefreshPace::Clock::now();
    QList<int> refreshed;
    for (int ms : changes) {
        const auto now = start + std::chrono::milliseconds(ms);
        if (pace.changedAt(now)) {
            refreshed.append(ms);
            pace.refreshAt(now); // as the event loop would right after
        } else {
            QVERIFY(pace.pending());
            QVERIFY(pace.deadline() <= now + RefreshPace::kMaxDelay);
        }
    }
    QCOMPARE(refreshed, refreshes);
}

// Changes made one after another before the program returns to its event loop (all readings
// cleared at once) show in one refresh, not the first at once and the rest a moment later.
void TestRefreshPace::changesOfOnePassShowTogether() {
    int calls = 0;
    RefreshPace pace([&calls] { ++calls; });
    for (int i = 0; i < 20; ++i)
        pace.changed();
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 1);
    QVERIFY(!pace.pending());
    QTest::qWait(int(RefreshPace::kMaxDelay.count()) * 2);
    QCOMPARE(calls, 1);
}

void TestRefreshPace::theLastChangeOfABurstIsShown() {
    int calls = 0;
    RefreshPace pace([&calls] { ++calls; });
    pace.changed();
    QTRY_COMPARE(calls, 1);
    pace.changed();
    QVERIFY(pace.pending());
    QTRY_COMPARE_WITH_TIMEOUT(calls, 2, int(RefreshPace::kMaxDelay.count()) * 3);
    QVERIFY(!pace.pending());
    // Nothing more waits: no further refresh comes.
    QTest::qWait(int(RefreshPace::kMaxDelay.count()) * 2);
    QCOMPARE(calls, 2);
}

QTEST_MAIN(TestRefreshPace)
#include "tst_refreshpace.moc"
