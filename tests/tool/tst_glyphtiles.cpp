// Texts put together from pre-drawn character tiles: they look like ordinary drawing of the same
// text, stay inside the space given, and characters without a tile are left to general drawing.
#include "tool/GlyphTiles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTest>

using ktr::GlyphTiles;

namespace {

const QColor kText(0x00, 0xff, 0x00);
const QColor kGround(0x40, 0x40, 0x40);
const QRgb kUntouched = qRgb(0x12, 0x34, 0x56);

QFont readingFont() {
    QFont font;
    font.setPixelSize(24);
    font.setBold(true);
    return font;
}

// The columns of `image` that hold anything but the ground, as a mask over x.
QList<bool> inkColumns(const QImage& image) {
    QList<bool> ink(image.width(), false);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != kGround.rgb())
                ink[x] = true;
    return ink;
}

} // namespace

class TestGlyphTiles : public QObject {
    Q_OBJECT
private slots:
    void composesLikeOrdinaryDrawing_data();
    void composesLikeOrdinaryDrawing();
    void keepsWithinTheSpaceGiven();
    void leavesOtherCharactersToGeneralDrawing();
    void sharedByFontAndColours();
};

void TestGlyphTiles::composesLikeOrdinaryDrawing_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("a reading") << QStringLiteral("230.0005");
    QTest::newRow("negative, exponent") << QStringLiteral("-1.5E-3");
    QTest::newRow("a word") << QStringLiteral("OFF");
}

// The same text drawn the ordinary way covers the same columns, give or take a pixel of
// rounding at each edge, and in the text's own colour.
void TestGlyphTiles::composesLikeOrdinaryDrawing() {
    QFETCH(QString, text);
    const QFont font = readingFont();
    GlyphTiles tiles(font);
    tiles.setColours(kText, kGround);
    const int width = QFontMetrics(font).horizontalAdvance(text) + 10;
    QImage composed(width, tiles.lineHeight(), QImage::Format_RGB32);
    composed.fill(kGround);
    QVERIFY(tiles.compose(composed, 0, 0, width, text));

    QImage drawn(composed.size(), QImage::Format_RGB32);
    drawn.fill(kGround);
    {
        QPainter painter(&drawn);
        painter.setFont(font);
        painter.setPen(kText);
        painter.drawText(QPointF(0, QFontMetrics(font).ascent()), text);
    }
    const QList<bool> a = inkColumns(composed);
    const QList<bool> b = inkColumns(drawn);
    const int firstA = int(a.indexOf(true)), lastA = int(a.lastIndexOf(true));
    const int firstB = int(b.indexOf(true)), lastB = int(b.lastIndexOf(true));
    QVERIFY(firstA >= 0);
    QVERIFY2(std::abs(firstA - firstB) <= 1 && std::abs(lastA - lastB) <= 2,
             qPrintable(QStringLiteral("tiles %1..%2, drawn %3..%4")
                            .arg(firstA).arg(lastA).arg(firstB).arg(lastB)));
    bool fullColour = false;
    for (int y = 0; y < composed.height(); ++y)
        for (int x = 0; x < composed.width(); ++x)
            fullColour = fullColour || composed.pixel(x, y) == kText.rgb();
    QVERIFY(fullColour);
}

void TestGlyphTiles::keepsWithinTheSpaceGiven() {
    GlyphTiles tiles(readingFont());
    tiles.setColours(kText, kGround);
    QImage image(60, tiles.lineHeight() + 4, QImage::Format_RGB32);
    image.fill(kUntouched);
    QVERIFY(tiles.compose(image, 5, 2, 40, QStringLiteral("8888.888")));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= 5 && x < 40 && y >= 2 && y < 2 + tiles.lineHeight();
            if (!inside)
                QCOMPARE(image.pixel(x, y), kUntouched);
        }
    // A line that does not fit in height is refused as a whole.
    QVERIFY(!tiles.compose(image, 0, 6, 60, QStringLiteral("1")));
}

void TestGlyphTiles::leavesOtherCharactersToGeneralDrawing() {
    GlyphTiles tiles(readingFont());
    tiles.setColours(kText, kGround);
    QImage image(200, tiles.lineHeight(), QImage::Format_RGB32);
    image.fill(kUntouched);
    const QImage before = image;
    QVERIFY(!tiles.compose(image, 0, 0, 200, QStringLiteral("1.5 \u0416")));
    QCOMPARE(image, before);
    QVERIFY(!tiles.compose(image, 0, 0, 200, QStringLiteral("1\t5"))); // not printable
    QImage other(200, tiles.lineHeight(), QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!tiles.compose(other, 0, 0, 200, QStringLiteral("1")));
}

void TestGlyphTiles::sharedByFontAndColours() {
    const QFont font = readingFont();
    const auto a = GlyphTiles::shared(font, kText, kGround);
    QCOMPARE(GlyphTiles::shared(font, kText, kGround), a);
    QVERIFY(GlyphTiles::shared(font, Qt::gray, kGround) != a); // the greyed-out look
    QFont larger = font;
    larger.setPixelSize(30);
    const auto b = GlyphTiles::shared(larger, kText, kGround);
    QVERIFY(b != a);
    QVERIFY(b->lineHeight() > a->lineHeight());
}

QTEST_MAIN(TestGlyphTiles)
#include "tst_glyphtiles.moc"
