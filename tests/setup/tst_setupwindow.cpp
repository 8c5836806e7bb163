// The window "Setup": its controls, the folder it shows, and that every text fits.
#include "SetupHome.h"

#include "setup/SetupWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

class TestSetupWindow : public QObject {
    Q_OBJECT

private slots:
    void showsTheFolderAndEveryTextFits();
};

void TestSetupWindow::showsTheFolderAndEveryTextFits() {
    SetupHome home;
    const auto l = home.locations();
    ktrsetup::SetupWindow window(l);
    // The window is sized to the larger of its minimum size hint and its minimum size, which is
    // the smallest it may be. The fit checks below therefore test the tightest layout.
    window.resize(window.minimumSizeHint().expandedTo(window.minimumSize()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Setup"));
    QVERIFY(window.width() >= 524 && window.height() >= 312);

    auto* edit3 = window.findChild<QLineEdit*>(QStringLiteral("Edit3"));
    QVERIFY(edit3);
    QVERIFY(!edit3->isEnabled());
    QCOMPARE(edit3->text(), l.installFolder);
    // Edit3 only displays the install folder and cannot be edited. It must be wider than the
    // path's pixel width so that the whole path is visible.
    QVERIFY(edit3->width() > edit3->fontMetrics().horizontalAdvance(edit3->text()));

    const QList<std::pair<QString, QString>> buttons = {
        {QStringLiteral("Button7"), QStringLiteral("KTR Control Manual")},
        {QStringLiteral("Button6"), QStringLiteral("KTR Manual")},
        {QStringLiteral("Button5"), QStringLiteral("Install")},
        {QStringLiteral("Button4"), QStringLiteral("Close")},
    };
    for (const auto& [name, caption] : buttons) {
        auto* b = window.findChild<QAbstractButton*>(name);
        QVERIFY2(b, qPrintable(name));
        QCOMPARE(b->text(), caption);
        // Each button must be strictly wider than its caption. A label only needs to be at least
        // as wide as its text, and empty labels are skipped because they have nothing to fit.
        QVERIFY2(b->width() > b->fontMetrics().horizontalAdvance(caption), qPrintable(caption));
    }
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                 qPrintable(label->text()));
    }
}

QTEST_MAIN(TestSetupWindow)
#include "tst_setupwindow.moc"
