#include "tool/WindowPlace.h"

#include <QTest>

using namespace ktr;

// Where the Tool and Trend windows open: beside the main window where the screen has room.
class TestWindowPlace : public QObject {
    Q_OBJECT
private slots:
    void beside_data();
    void beside();
};

void TestWindowPlace::beside_data() {
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("want");

    // A 1920 x 1080 screen; frames take 32 px above and 8 px on the other sides, so the main
    // window's frame at client (100, 100) 800 x 600 spans x 92 ... 907 and y 68 ... 707.
    const QRect anchor(100, 100, 800, 600);
    QTest::newRow("right") << anchor << QSize(600, 400) << QRect(916, 100, 600, 400);
    QTest::newRow("left") << QRect(1000, 100, 800, 600) << QSize(600, 400)
                          << QRect(384, 100, 600, 400);
    QTest::newRow("below") << QRect(100, 40, 1700, 500) << QSize(600, 400)
                           << QRect(100, 580, 600, 400);
    QTest::newRow("right, moved up to fit") << QRect(100, 700, 800, 300) << QSize(600, 500)
                                            << QRect(916, 572, 600, 500);
    // No room anywhere: at the edge of the side with more room, covering little of it.
    QTest::newRow("right edge") << QRect(300, 200, 1300, 700) << QSize(600, 400)
                                << QRect(1312, 200, 600, 400);
    QTest::newRow("left edge") << QRect(320, 200, 1400, 700) << QSize(600, 400)
                               << QRect(8, 200, 600, 400);
    QTest::newRow("too large for the screen") << anchor << QSize(3000, 2000)
                                              << QRect(8, 32, 1904, 1040);
}

void TestWindowPlace::beside() {
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(QRect, want);
    const QRect screen(0, 0, 1920, 1080);
    const QRect got = WindowPlace::beside(anchor, size, screen);
    QCOMPARE(got, want);
    // The frame fits the screen.
    QVERIFY(screen.contains(got.adjusted(-WindowPlace::kBorder, -WindowPlace::kTitleBar,
                                         WindowPlace::kBorder, WindowPlace::kBorder)));
}

QTEST_GUILESS_MAIN(TestWindowPlace)
#include "tst_windowplace.moc"
