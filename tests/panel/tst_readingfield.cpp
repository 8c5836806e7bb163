// The reading field as the operator sees it: a new value leaves nothing of the old one behind,
// greyed and normal look, characters without tiles, and a paced field that waits for its refresh.
#include "panel/ReadingField.h"
#include "tool/RefreshPace.h"

#include <QAccessible>
#include <QTest>

using ktr::ReadingField;

namespace {

const QColor kEnabled(0x00, 0xff, 0x00);
const QColor kDisabled(0x4d, 0x80, 0x4d);

// A field of the main window's kind.
void dress(ReadingField& field) {
    QFont font = field.font();
    font.setPixelSize(24);
    font.setBold(true);
    field.setFont(font);
    field.setColours(kEnabled, kDisabled);
    field.fitText(QStringLiteral("8888.888"));
}

QImage shown(ReadingField& field) {
    return field.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool hasColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                return true;
    return false;
}

} // namespace

class TestReadingField : public QObject {
    Q_OBJECT
private slots:
    void aNewValueLeavesNothingOfTheOld_data();
    void aNewValueLeavesNothingOfTheOld();
    void greyedWhileDisabled();
    void charactersWithoutTilesAreStillDrawn();
    void aPacedFieldWaitsForItsRefresh();
    void accessibilityToolsReadTheText();
};

void TestReadingField::aNewValueLeavesNothingOfTheOld_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("shorter") << QStringLiteral("8888.888") << QStringLiteral("1");
    QTest::newRow("same length") << QStringLiteral("230.0005") << QStringLiteral("229.9998");
    QTest::newRow("to empty") << QStringLiteral("12.5") << QString();
    QTest::newRow("from a character without a tile") << QStringLiteral("1.5 \u03a9")
                                                      << QStringLiteral("1.5");
}

// The field after a change looks exactly like a fresh field that showed the new value first.
void TestReadingField::aNewValueLeavesNothingOfTheOld() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    ReadingField changed;
    dress(changed);
    changed.setText(before);
    shown(changed);
    changed.setText(after);
    ReadingField fresh;
    dress(fresh);
    fresh.setText(after);
    QCOMPARE(shown(changed), shown(fresh));
}

void TestReadingField::greyedWhileDisabled() {
    ReadingField field;
    dress(field);
    field.setText(QStringLiteral("230.0000"));
    QVERIFY(hasColour(shown(field), kEnabled));
    field.setEnabled(false);
    const QImage greyed = shown(field);
    QVERIFY(hasColour(greyed, kDisabled));
    QVERIFY(!hasColour(greyed, kEnabled));
    field.setEnabled(true);
    QVERIFY(hasColour(shown(field), kEnabled));
}

void TestReadingField::charactersWithoutTilesAreStillDrawn() {
    ReadingField field;
    dress(field);
    field.setText(QStringLiteral("\u03a9"));
    const QImage image = shown(field);
    ReadingField empty;
    dress(empty);
    QVERIFY(image != shown(empty));
}

void TestReadingField::aPacedFieldWaitsForItsRefresh() {
    ReadingField field;
    dress(field);
    int refreshes = 0;
    ktr::RefreshPace pace([&] {
        ++refreshes;
        field.showWaiting();
    });
    field.setPace(&pace);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setText(QStringLiteral("1.0000")); // the first change after a quiet spell: at once
    QTRY_COMPARE(refreshes, 1);
    field.setText(QStringLiteral("2.0000")); // right after it: waits
    QTest::qWait(50);
    QCOMPARE(refreshes, 1);
    QCOMPARE(field.text(), QStringLiteral("2.0000"));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes, 2, int(ktr::RefreshPace::kMaxDelay.count()) * 3);
}

// As the standard field it replaced: a "text" property, an accessible name and the text as value.
void TestReadingField::accessibilityToolsReadTheText() {
    ktr::ReadingField field;
    field.setObjectName(QStringLiteral("Edit14"));
    field.setText(QStringLiteral("230.0"));
    QCOMPARE(field.property("text").toString(), QStringLiteral("230.0"));
    QVERIFY(field.setProperty("text", QStringLiteral("231.5")));
    QCOMPARE(field.text(), QStringLiteral("231.5"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&field);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Edit14")); // no tool tip: its name
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("231.5"));
    field.setToolTip(QStringLiteral("U 1: AC voltage of phase 1, V\nread from the source"));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("U 1: AC voltage of phase 1, V"));
    field.setAccessibleName(QStringLiteral("Voltage"));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Voltage"));
}

QTEST_MAIN(TestReadingField)
#include "tst_readingfield.moc"
